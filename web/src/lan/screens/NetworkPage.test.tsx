// @vitest-environment jsdom
/**
 * The network page against the real binary: its LAN server runs on a free
 * port of the file's own (never the shop's 7420). Covers the server started
 * on opening and the fallback when it cannot start, the mode switches and
 * their reloads, the stop confirmation's count, the PIN rules, the rows of
 * connected devices (paired over plain HTTP with an event stream open, as a
 * counter is), and the page in Urdu.
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { request as httpRequest, type ClientRequest, type IncomingMessage } from 'node:http';
import { createServer, type Server } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../../test/database';
import { freePort } from '../../../test/ports';
import { useAuthStore } from '../../auth/store';
import { freshCatalogueDatabase } from '../../catalogue/testing';
import { invoke } from '../../host';
import { loadCatalogue } from '../../i18n/catalogues';
import { en } from '../../messages/en';
import { useToastStore } from '../../ui/toasts';
import { useSettingsStore } from '../../settings/store';
import { setPageReloader } from '../../workspace/workspaces';
import { setLanServerPort } from '../modes';
import { NetworkPage } from './NetworkPage';

startFileNativeServer();
silenceConsoleInEachTest();

let port = 0;
let reloads = 0;
const requests: ClientRequest[] = [];

beforeAll(async () => {
  // The migrations' own log lines stay out of the run's output.
  const quiet = vi.spyOn(console, 'log').mockImplementation(() => undefined);
  try {
    await freshCatalogueDatabase(() => {
      localStorage.removeItem('quillmer-active-workspace');
      return 'own';
    });
    await loadCatalogue('ur');
  } finally {
    quiet.mockRestore();
  }
}, 60_000);

beforeEach(async () => {
  port = await freePort();
  setLanServerPort(port);
  reloads = 0;
  setPageReloader(() => {
    reloads += 1;
  });
  useToastStore.setState({ toasts: [] });
  const settings = useSettingsStore.getState();
  settings.setLocale('en');
  settings.setLanMode('standalone');
  settings.setServerHost('');
  settings.setSessionToken(null);
});

afterEach(async () => {
  cleanup();
  for (const r of requests.splice(0)) r.destroy();
  await invoke('stop_lan_server', {});
  setPageReloader();
  setLanServerPort();
});

afterAll(() => {
  setLanServerPort();
});

function el(selector: string): HTMLElement {
  const found = document.querySelector<HTMLElement>(selector);
  if (!found) throw new Error(`nothing matches ${selector}`);
  return found;
}

const toasts = () => useToastStore.getState().toasts.map((t) => t.message);
const running = () => invoke<boolean>('is_lan_server_running', {});
const shownPin = () => el('[data-server-pin]').textContent;

/** One request from a loopback address of its own (the server keeps one session per address). */
function requestFrom(address: string, path: string, method: 'GET' | 'POST', body?: string): Promise<IncomingMessage> {
  return new Promise((resolve, reject) => {
    const req = httpRequest(
      { host: '127.0.0.1', port, path, method, localAddress: address, headers: body ? { 'Content-Type': 'application/json' } : {} },
      resolve,
    );
    req.once('error', reject);
    requests.push(req);
    req.end(body);
  });
}

async function bodyOf(reply: IncomingMessage): Promise<string> {
  let text = '';
  for await (const chunk of reply) text += String(chunk);
  return text;
}

/**
 * Pairs from its own address as a counter would and keeps its event stream
 * open: only such devices count as connected.
 */
async function connectCounter(n: number, deviceId: string, meta: Record<string, string> | null): Promise<void> {
  const address = `127.0.0.${n + 2}`;
  const pin = await invoke<string>('get_server_pin', {});
  const auth = await requestFrom(address, '/api/auth', 'POST', JSON.stringify({ server_pin: pin, device_id: deviceId, device_meta: meta }));
  const { token } = JSON.parse(await bodyOf(auth)) as { token: string };
  const stream = await requestFrom(address, `/api/events?token=${encodeURIComponent(token)}`, 'GET');
  expect(stream.statusCode).toBe(200);
}

describe('a server device', () => {
  it('opening the page with the server stopped starts it and shows the PIN it answers', async () => {
    useSettingsStore.getState().setLanMode('server');
    expect(await running()).toBe(false);
    render(<NetworkPage />);
    await waitFor(async () => {
      expect(await running()).toBe(true);
    });
    const pin = await invoke<string>('get_server_pin', {});
    await waitFor(() => {
      expect(shownPin()).toBe(pin);
    });
    expect(pin).toMatch(/^\d{5}$/);
    const ping = await fetch(`http://127.0.0.1:${port}/api/ping`);
    expect(ping.status).toBe(200);
  });

  it('a server that cannot start is said so and the device falls back to standalone', async () => {
    const blocker: Server = createServer();
    await new Promise<void>((done) => blocker.listen(port, '0.0.0.0', done));
    try {
      useSettingsStore.getState().setLanMode('server');
      render(<NetworkPage />);
      await waitFor(() => {
        expect(useSettingsStore.getState().lanMode).toBe('standalone');
      });
      expect(toasts().some((m) => m.startsWith(en.settings.network.serverStartFailed))).toBe(true);
      await waitFor(() => {
        expect(document.querySelector('[data-network-page="standalone"]')).not.toBeNull();
      });
    } finally {
      await new Promise((done) => blocker.close(done));
    }
  });

  it('a port another program holds is named on the page, and the server then serves on the other port it shows', async () => {
    const blocker: Server = createServer();
    await new Promise<void>((done) => blocker.listen(port, '0.0.0.0', done));
    try {
      render(<NetworkPage />);
      await screen.findByText(en.settings.network.standaloneDesc);
      fireEvent.click(el('[data-network-mode="server"]'));
      await waitFor(() => {
        expect(el('[data-port-taken-text]').textContent).toBe(en.settings.network.portTaken.replace('{port}', String(port)));
      });
      expect(useSettingsStore.getState().lanMode).toBe('standalone');
      const other = await freePort();
      setLanServerPort();
      // Not a port the page serves on: said so, nothing started.
      fireEvent.change(el('[data-other-port]'), { target: { value: '80' } });
      fireEvent.click(el('[data-serve-on-port]'));
      expect(el('[data-port-invalid]').textContent).toBe(en.settings.network.portInvalid);
      expect(await running()).toBe(false);
      fireEvent.change(el('[data-other-port]'), { target: { value: String(other) } });
      fireEvent.click(el('[data-serve-on-port]'));
      await waitFor(() => {
        expect(toasts()).toContain(en.settings.network.serverStarted.replace('{port}', String(other)));
      });
      expect(useSettingsStore.getState().lanMode).toBe('server');
      expect(await invoke<number>('get_lan_server_port', {})).toBe(other);
      await waitFor(() => {
        expect(el('[data-server-address]').textContent).toMatch(new RegExp(`:${other}$`));
      });
      expect(document.querySelector('[data-port-taken]')).toBeNull();
    } finally {
      await new Promise((done) => blocker.close(done));
    }
  });

  it('cannot be switched to a counter while it serves', async () => {
    useSettingsStore.getState().setLanMode('server');
    render(<NetworkPage />);
    await waitFor(async () => {
      expect(await running()).toBe(true);
    });
    const tab = el('[data-network-mode="client"]') as HTMLButtonElement;
    expect(tab.disabled).toBe(true);
    expect(tab.title).toBe(en.settings.network.stopClientHint);
    fireEvent.click(tab);
    expect(useSettingsStore.getState().lanMode).toBe('server');
  });

  it.each([
    { connected: 0, text: `0${en.settings.network.stopDescDevices}` },
    { connected: 1, text: en.settings.network.stopDescDevice },
    { connected: 2, text: `2${en.settings.network.stopDescDevices}` },
  ])('asks before stopping, naming $connected connected device(s), and stops on confirming', async ({ connected, text }) => {
    useSettingsStore.getState().setLanMode('server');
    render(<NetworkPage />);
    await waitFor(async () => {
      expect(await running()).toBe(true);
    });
    for (let i = 0; i < connected; i++) await connectCounter(i, `HW-L-counter-${i}`, null);
    fireEvent.click(el('[data-refresh-clients]'));
    await waitFor(() => {
      expect(el('[data-client-count]').textContent).toBe(`(${connected})`);
    });
    fireEvent.click(el('[data-stop-server]'));
    await waitFor(() => {
      expect(el('[data-stop-count]').textContent).toBe(text);
    });
    fireEvent.click(within('[role="alertdialog"]', en.settings.network.stopServer));
    // The server reads as stopped while its stop still waits for the counters' streams to close;
    // the page turns standalone once the stop has answered.
    await waitFor(() => {
      expect(useSettingsStore.getState().lanMode).toBe('standalone');
    });
    expect(await running()).toBe(false);
    expect(toasts()).toContain(en.settings.network.serverStopped);
    expect(reloads).toBe(0);
  });

  it('lists a connected device by its name, platform and version, and one without a description by its address', async () => {
    useSettingsStore.getState().setLanMode('server');
    render(<NetworkPage />);
    await waitFor(async () => {
      expect(await running()).toBe(true);
    });
    await connectCounter(0, 'HW-L-till-one', { platform: 'android', deviceName: 'Till one', manufacturer: 'Acme', model: 'T2', appVersion: '1.4.0' });
    await connectCounter(1, 'HW-L-old-app', null);
    fireEvent.click(el('[data-refresh-clients]'));
    await waitFor(() => {
      expect(document.querySelectorAll('[data-client-row]')).toHaveLength(2);
    });
    const named = el('[data-client-row="HW-L-till-one"]');
    expect(named.querySelector('[data-client-name]')?.textContent).toBe('Till one');
    expect(named.textContent).toContain('Acme T2');
    expect(named.textContent).toContain('v1.4.0');
    expect(named.querySelector('[title="Android"]')).not.toBeNull();
    expect(named.querySelector('[data-no-details]')).toBeNull();
    const bare = el('[data-client-row="HW-L-old-app"]');
    expect(bare.querySelector('[data-client-name]')?.textContent).toBe('127.0.0.3');
    expect(bare.querySelector('[data-no-details]')?.textContent).toBe(en.settings.network.noDeviceDetails);
    expect(bare.querySelector('[data-connected-for]')?.textContent).toBe(en.settings.network.connectedFor.replace('{duration}', '0m'));
  });
});

/** The button of the open confirmation with that name. */
function within(container: string, name: string): HTMLElement {
  const found = [...el(container).querySelectorAll<HTMLElement>('button')].find((b) => b.textContent === name);
  if (!found) throw new Error(`no button ${name} in ${container}`);
  return found;
}

describe('the PIN', () => {
  beforeEach(async () => {
    useSettingsStore.getState().setLanMode('server');
    render(<NetworkPage />);
    await waitFor(async () => {
      expect(await running()).toBe(true);
    });
  });

  it.each([
    { typed: '12a3', field: '123' },
    { typed: '1234567', field: '12345' },
    { typed: '٤٥٦٧٨', field: '45678' },
    { typed: '۱۲ ۳۴۵', field: '12345' },
  ])('the field keeps only five digits of "$typed"', ({ typed, field }) => {
    const input = el('[data-new-pin]') as HTMLInputElement;
    fireEvent.change(input, { target: { value: typed } });
    expect(input.value).toBe(field);
    expect((el('[data-save-pin]') as HTMLButtonElement).disabled).toBe(field.length !== 5);
  });

  it('four digits and Enter show the PIN error and change nothing', async () => {
    const before = await invoke<string>('get_server_pin', {});
    const input = el('[data-new-pin]') as HTMLInputElement;
    fireEvent.change(input, { target: { value: '1234' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(toasts()).toContain(en.settings.network.serverPinError);
    expect(await invoke<string>('get_server_pin', {})).toBe(before);
  });

  it('five digits are saved, shown and the field emptied', async () => {
    const before = await invoke<string>('get_server_pin', {});
    const next = before === '13579' ? '24680' : '13579';
    const input = el('[data-new-pin]') as HTMLInputElement;
    fireEvent.change(input, { target: { value: next } });
    fireEvent.click(el('[data-save-pin]'));
    await waitFor(() => {
      expect(toasts()).toContain(en.settings.network.serverPinUpdated);
    });
    expect(await invoke<string>('get_server_pin', {})).toBe(next);
    expect(shownPin()).toBe(next);
    expect(input.value).toBe('');
  });
});

describe('switching', () => {
  it('standalone to server starts the server, shows its PIN and stays on the page', async () => {
    render(<NetworkPage />);
    await screen.findByText(en.settings.network.standaloneDesc);
    fireEvent.click(el('[data-network-mode="server"]'));
    await waitFor(() => {
      expect(toasts()).toContain(en.settings.network.serverStarted.replace('{port}', String(port)));
    });
    expect(await running()).toBe(true);
    expect(useSettingsStore.getState().lanMode).toBe('server');
    expect(shownPin()).toBe(await invoke<string>('get_server_pin', {}));
    expect(reloads).toBe(0);
  });

  it('standalone to counter signs out, keeps the host, drops the token and reloads', async () => {
    const settings = useSettingsStore.getState();
    settings.setServerHost('10.0.0.5:7420');
    settings.setSessionToken('old-token');
    useAuthStore.getState().login({ id: 'u1', name: 'Owner', role: 'admin' });
    render(<NetworkPage />);
    fireEvent.click(el('[data-network-mode="client"]'));
    await waitFor(() => {
      expect(reloads).toBe(1);
    });
    const after = useSettingsStore.getState();
    expect(after.lanMode).toBe('client');
    expect(after.serverHost).toBe('10.0.0.5:7420');
    expect(after.sessionToken).toBeNull();
    expect(useAuthStore.getState().currentUser).toBeNull();
    expect(document.querySelector('[data-network-switching]')).not.toBeNull();
  });

  it('a counter shows its server and Disconnect makes it standalone and reloads', async () => {
    const settings = useSettingsStore.getState();
    settings.setLanMode('client');
    settings.setServerHost('10.0.0.5:7420');
    render(<NetworkPage />);
    expect(el('[data-network-host]').textContent).toBe('10.0.0.5:7420');
    fireEvent.click(el('[data-network-disconnect]'));
    await waitFor(() => {
      expect(reloads).toBe(1);
    });
    expect(useSettingsStore.getState().lanMode).toBe('standalone');
    expect(useSettingsStore.getState().serverHost).toBe('');
  });

  it('a counter without a host says it is not connected', () => {
    useSettingsStore.getState().setLanMode('client');
    render(<NetworkPage />);
    expect(el('[data-network-client]').textContent).toBe(en.settings.network.notConnected);
  });
});

describe('in Urdu', () => {
  it('runs right to left with its own texts', async () => {
    act(() => {
      useSettingsStore.getState().setLocale('ur');
      useSettingsStore.getState().setLanMode('server');
    });
    render(<NetworkPage />);
    await waitFor(async () => {
      expect(await running()).toBe(true);
    });
    const page = el('[data-network-page]');
    expect(page.getAttribute('dir')).toBe('rtl');
    expect(page.querySelector('h1')?.textContent).toBe('مقامی نیٹ ورک');
    expect(el('[data-network-mode="server"]').textContent).not.toBe(en.settings.network.server);
    // The PIN and the address read left to right inside the page.
    expect(el('[data-server-pin]').getAttribute('dir')).toBe('ltr');
  });
});
