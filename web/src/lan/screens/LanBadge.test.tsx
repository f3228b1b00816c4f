// @vitest-environment jsdom
/**
 * The LAN badge against the real binary, its LAN server on a free port of
 * the file's own standing in for a counter's server. Every ping the badge
 * sends waits at a gate the test opens, one at a time, so the count of
 * failures in a row is exact; a stopped server makes them fail as a lost
 * one does. Covers the three modes' pills, the third failed ping, the
 * reconnect dialog dismissed and re-armed, and disconnecting.
 */
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../../test/database';
import { freePort } from '../../../test/ports';
import { freshCatalogueDatabase } from '../../catalogue/testing';
import { invoke } from '../../host';
import { loadCatalogue } from '../../i18n/catalogues';
import { en } from '../../messages/en';
import { useSettingsStore } from '../../settings/store';
import { ACTIVE_WORKSPACE_KEY, setPageReloader } from '../../workspace/workspaces';
import { setWatchTiming } from '../watch';
import { LanBadge } from './LanBadge';

startFileNativeServer();
silenceConsoleInEachTest();

let port = 0;
let host = '';
let reloads = 0;
/** Pings held at the gate, each released by the test. */
let held: (() => void)[] = [];
let settled = 0;
const realFetch = globalThis.fetch;
const URDU_RECONNECTING_DESC = 'مرکزی کمپیوٹر کے جواب کا انتظار ہے۔ آپ کا کام محفوظ ہے۔';

beforeAll(async () => {
  const quiet = vi.spyOn(console, 'log').mockImplementation(() => undefined);
  try {
    await freshCatalogueDatabase(() => {
      localStorage.removeItem(ACTIVE_WORKSPACE_KEY);
      return 'own';
    });
    await loadCatalogue('ur');
  } finally {
    quiet.mockRestore();
  }
  port = await freePort();
  host = `127.0.0.1:${port}`;
  globalThis.fetch = async (input: string | URL | Request, init?: RequestInit) => {
    const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
    if (url.pathname !== '/api/ping') return realFetch(input, init);
    await new Promise<void>((release) => held.push(release));
    try {
      return await realFetch(input, init);
    } finally {
      settled += 1;
    }
  };
}, 60_000);

afterAll(() => {
  globalThis.fetch = realFetch;
});

beforeEach(async () => {
  held = [];
  settled = 0;
  reloads = 0;
  setPageReloader(() => {
    reloads += 1;
  });
  // The ping's time-out runs while the test holds it at the gate; no case here
  // waits one out, so a slow step of the test must not fail a ping.
  setWatchTiming({ everyMs: 20, timeoutMs: 600_000 });
  localStorage.removeItem(ACTIVE_WORKSPACE_KEY);
  const settings = useSettingsStore.getState();
  settings.setLocale('en');
  settings.setLanMode('standalone');
  settings.setServerHost('');
  await invoke('start_lan_server', { port });
});

afterEach(async () => {
  cleanup();
  for (const release of held.splice(0)) release();
  await invoke('stop_lan_server', {});
  setPageReloader();
  setWatchTiming();
});

function show() {
  return render(
    <MemoryRouter initialEntries={['/']}>
      <Routes>
        <Route path="/" element={<LanBadge />} />
        <Route path="/network" element={<p data-at-network>network</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

const badge = () => document.querySelector<HTMLElement>('[data-lan-badge]');
function pill(): HTMLElement {
  const found = badge();
  if (!found) throw new Error('no badge');
  return found;
}
const dialog = () => document.querySelector<HTMLElement>('[role="alertdialog"]');

/** Lets the next ping through once the badge has sent it, and waits until it is answered or failed. */
async function nextPing(): Promise<void> {
  await waitFor(() => {
    expect(held.length).toBeGreaterThan(0);
  });
  const target = settled + 1;
  await act(async () => {
    held.shift()?.();
    await waitFor(() => {
      expect(settled).toBe(target);
    });
  });
  // The answer's state change is drawn before the test looks.
  await act(() => Promise.resolve());
}

function dialogButton(name: string): HTMLElement {
  const found = [...(dialog()?.querySelectorAll<HTMLElement>('button') ?? [])].find((b) => b.textContent === name);
  if (!found) throw new Error(`no button ${name} in the dialog`);
  return found;
}

function asCounter(): void {
  const settings = useSettingsStore.getState();
  settings.setLanMode('client');
  settings.setServerHost(host);
}

describe('the pill', () => {
  it('shows nothing on a standalone device', () => {
    show();
    expect(badge()).toBeNull();
  });

  it('on a server in its own shop links to the network page', async () => {
    useSettingsStore.getState().setLanMode('server');
    show();
    const pill = badge();
    expect(pill?.tagName).toBe('A');
    const port = await invoke<number>('get_lan_server_port', {});
    await waitFor(() => {
      expect(badge()?.title).toBe(en.layout.serverRunningTip.replace('{port}', String(port)));
    });
    expect(pill?.textContent).toBe(en.settings.network.server);
    if (pill) fireEvent.click(pill);
    await waitFor(() => {
      expect(document.querySelector('[data-at-network]')).not.toBeNull();
    });
  });

  it('on a server working in a branch is no link', () => {
    useSettingsStore.getState().setLanMode('server');
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, 'branch-1');
    show();
    expect(badge()?.tagName).toBe('SPAN');
    expect(badge()?.title).toBe(en.layout.serverFromHeadOfficeTip);
  });

  it('on a counter names its server', () => {
    asCounter();
    show();
    expect(badge()?.textContent).toBe(en.layout.lanBadge);
    expect(badge()?.title).toBe(`${en.layout.clientConnectedPrefix}${host}${en.layout.clientConnectedSuffix}`);
  });

  it('reads in Urdu', async () => {
    asCounter();
    show();
    await waitFor(() => {
      expect(badge()).not.toBeNull();
    });
    await invoke('stop_lan_server', {});
    act(() => {
      useSettingsStore.getState().setLocale('ur');
    });
    for (let i = 0; i < 3; i++) await nextPing();
    expect(badge()?.textContent).toBe('دوبارہ جڑ رہا ہے...');
    expect(dialog()?.textContent).toContain(URDU_RECONNECTING_DESC);
  });
});

describe('watching the server', () => {
  it('turns to "Reconnecting..." at the third failed ping in a row, not before, and back at one answer', async () => {
    asCounter();
    show();
    await nextPing();
    expect(badge()?.getAttribute('data-lan-badge')).toBe('up');
    await invoke('stop_lan_server', {});
    await nextPing();
    await nextPing();
    expect(badge()?.getAttribute('data-lan-badge')).toBe('up');
    expect(dialog()).toBeNull();
    await nextPing();
    expect(badge()?.getAttribute('data-lan-badge')).toBe('down');
    expect(badge()?.textContent).toBe(en.layout.reconnecting);
    expect(badge()?.title).toBe(en.layout.reconnectingTip);
    expect(dialog()?.textContent).toContain(en.layout.reconnectingTitle);
    expect(dialog()?.textContent).toContain(`${host} ${en.layout.reconnectingDesc}`);
    await invoke('start_lan_server', { port });
    await nextPing();
    expect(badge()?.getAttribute('data-lan-badge')).toBe('up');
    expect(dialog()).toBeNull();
  });

  it('an answer between failures starts the count again', async () => {
    asCounter();
    show();
    await invoke('stop_lan_server', {});
    await nextPing();
    await nextPing();
    await invoke('start_lan_server', { port });
    await nextPing();
    await invoke('stop_lan_server', {});
    await nextPing();
    await nextPing();
    expect(badge()?.getAttribute('data-lan-badge')).toBe('up');
    await nextPing();
    expect(badge()?.getAttribute('data-lan-badge')).toBe('down');
  });

  it('"Keep waiting" closes the dialog until the server has answered once; then it can open again', async () => {
    asCounter();
    show();
    await invoke('stop_lan_server', {});
    for (let i = 0; i < 3; i++) await nextPing();
    fireEvent.click(dialogButton(en.layout.keepWaiting));
    await waitFor(() => {
      expect(dialog()).toBeNull();
    });
    await nextPing();
    await nextPing();
    expect(dialog()).toBeNull();
    expect(badge()?.getAttribute('data-lan-badge')).toBe('down');
    await invoke('start_lan_server', { port });
    await nextPing();
    await invoke('stop_lan_server', {});
    for (let i = 0; i < 3; i++) await nextPing();
    await waitFor(() => {
      expect(dialog()?.textContent).toContain(en.layout.reconnectingTitle);
    });
  });

  it('"Use this device on its own" from the reconnect dialog leaves counter mode and reloads', async () => {
    asCounter();
    show();
    await invoke('stop_lan_server', {});
    for (let i = 0; i < 3; i++) await nextPing();
    fireEvent.click(dialogButton(en.layout.switchStandalone));
    await waitFor(() => {
      expect(reloads).toBe(1);
    });
    expect(useSettingsStore.getState().lanMode).toBe('standalone');
    expect(useSettingsStore.getState().serverHost).toBe('');
  });
});

describe('disconnecting', () => {
  it('a click on the pill asks; "Stay connected" keeps the counter, "Disconnect" makes it standalone and reloads', async () => {
    asCounter();
    useSettingsStore.getState().setSessionToken('a-token');
    show();
    fireEvent.click(pill());
    await waitFor(() => {
      expect(dialog()?.textContent).toContain(`${en.layout.clientConnectedPrefix}${host}. ${en.layout.disconnectDesc}`);
    });
    fireEvent.click(dialogButton(en.layout.stayConnected));
    await waitFor(() => {
      expect(dialog()).toBeNull();
    });
    expect(useSettingsStore.getState().lanMode).toBe('client');

    fireEvent.click(pill());
    await waitFor(() => {
      expect(dialog()).not.toBeNull();
    });
    fireEvent.click(dialogButton(en.layout.disconnect));
    await waitFor(() => {
      expect(reloads).toBe(1);
    });
    const settings = useSettingsStore.getState();
    expect(settings.lanMode).toBe('standalone');
    expect(settings.serverHost).toBe('');
    expect(settings.sessionToken).toBeNull();
  });
});
