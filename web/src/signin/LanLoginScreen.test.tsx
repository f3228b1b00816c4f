// @vitest-environment jsdom
/**
 * The sign-in to a local server against a real one: the file's binary runs
 * its own LAN server on a free port (its own shop migrated, with a
 * business), and the screen reaches it over plain HTTP as a counter would.
 * Covers typed addresses, an unreachable server, a refused PIN, a
 * successful pairing and what it keeps, a remembered PIN that the server
 * no longer takes, and the way back to standalone.
 */
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { freePort } from '../../test/ports';
import { freshCatalogueDatabase, TEST_BUSINESS_ID } from '../catalogue/testing';
import { invoke } from '../host';
import { hostFromTyped } from '../lan/connect';
import { getKnownServers, KNOWN_SERVERS_KEY, rememberedPin, rememberServer } from '../lan/knownServers';
import { en } from '../messages/en';
import { flushSessionTokenWrites, useSettingsStore } from '../settings/store';
import { setPageReloader } from '../workspace/workspaces';
import { LanLoginScreen } from './LanLoginScreen';

startFileNativeServer();
silenceConsoleInEachTest();

let host = '';
let pin = '';
let reloads = 0;

beforeAll(async () => {
  await freshCatalogueDatabase(() => {
    localStorage.removeItem('quillmer-active-workspace');
    return 'own';
  });
  const port = await freePort();
  pin = await invoke<string>('start_lan_server', { port });
  host = `127.0.0.1:${port}`;
}, 60_000);

afterAll(async () => {
  await invoke('stop_lan_server', {});
});

beforeEach(() => {
  reloads = 0;
  setPageReloader(() => {
    reloads += 1;
  });
  localStorage.removeItem(KNOWN_SERVERS_KEY);
  localStorage.setItem('quillmer-lan-mode', 'client');
  const settings = useSettingsStore.getState();
  settings.setServerHost('');
  settings.setSessionToken(null);
});

afterEach(() => {
  cleanup();
  setPageReloader();
});

/** The one element the selector finds; a missing one fails the test here. */
function el(selector: string): Element {
  const found = document.querySelector(selector);
  if (!found) throw new Error(`nothing matches ${selector}`);
  return found;
}

const typeAddress = (text: string) => {
  fireEvent.change(el('[data-lan-address]'), { target: { value: text } });
  fireEvent.click(el('[data-lan-go]'));
};
const typePin = (digits: string) => {
  for (const d of digits) fireEvent.click(el(`[data-pin-key="${d}"]`));
};
const stepIs = (step: string) => waitFor(() => { expect(document.querySelector(`[data-lan-login="${step}"]`)).not.toBeNull(); });

describe('typed addresses', () => {
  it.each([
    { typed: '192.168.1.20', host: '192.168.1.20:7420' },
    { typed: ' 192.168.1.20:8000 ', host: '192.168.1.20:8000' },
    { typed: '   ', host: '' },
  ])('"$typed" selects "$host"', ({ typed, host: expected }) => {
    expect(hostFromTyped(typed)).toBe(expected);
  });
});

describe('sign-in to a local server', () => {
  it('names an address that does not answer and stays on the discover step', async () => {
    const closed = `127.0.0.1:${await freePort()}`;
    render(<LanLoginScreen />);
    typeAddress(closed);
    await waitFor(() => { expect(document.querySelector('[data-lan-error]')?.textContent).toBe(en.auth.cannotReach.replace('{host}', closed)); });
    expect(document.querySelector('[data-lan-login="discover"]')).not.toBeNull();
  });

  it('shows the server text for a wrong PIN and keeps nothing', async () => {
    render(<LanLoginScreen />);
    typeAddress(host);
    await stepIs('pin');
    typePin(pin === '00000' ? '00001' : '00000');
    await waitFor(() => { expect(document.querySelector('[data-pin-error]')?.textContent).not.toBe(''); });
    expect(useSettingsStore.getState().sessionToken).toBeNull();
    expect(getKnownServers()).toEqual([]);
  });

  it('pairs with the right PIN: keeps the host, the business, the server with its name and PIN, the token, and reloads', async () => {
    render(<LanLoginScreen />);
    typeAddress(host);
    await stepIs('pin');
    expect(document.querySelector('[data-lan-hint]')?.textContent).toBe(en.auth.serverPinHint.replace('{name}', 'Test Shop'));
    typePin(pin);
    await waitFor(() => { expect(useSettingsStore.getState().sessionToken).toMatch(/^[0-9a-f-]{36}$/); });
    await flushSessionTokenWrites();
    expect(useSettingsStore.getState().serverHost).toBe(host);
    expect(localStorage.getItem('quillmer-client-business-id')).toBe(TEST_BUSINESS_ID);
    expect(getKnownServers().map(({ host: h, name }) => ({ host: h, name }))).toEqual([{ host, name: 'Test Shop' }]);
    expect(await rememberedPin(host)).toBe(pin);
    expect(await invoke('get_lan_session_token', { workspace: 'own' })).toBe(useSettingsStore.getState().sessionToken);
    await waitFor(() => { expect(reloads).toBe(1); });
  });

  it('forgets a remembered PIN the server no longer takes, keeps the server listed and asks for the new PIN', async () => {
    await rememberServer(host, 'Old name', pin === '99999' ? '99998' : '99999');
    render(<LanLoginScreen />);
    fireEvent.click(el(`[data-lan-known-host="${host}"]`));
    await waitFor(() => { expect(document.querySelector('[data-pin-error]')?.textContent).toBe(en.auth.pinChanged); });
    expect(await rememberedPin(host)).toBeNull();
    expect(getKnownServers().map((s) => s.host)).toEqual([host]);
    expect(useSettingsStore.getState().sessionToken).toBeNull();
  });

  it('goes back to standalone from the link and from the platform Back action', async () => {
    for (const leave of [() => fireEvent.click(screen.getByText(en.auth.useStandalone)), () => window.dispatchEvent(new PopStateEvent('popstate'))]) {
      localStorage.setItem('quillmer-lan-mode', 'client');
      useSettingsStore.getState().setLanMode('client');
      reloads = 0;
      render(<LanLoginScreen />);
      leave();
      await waitFor(() => { expect(reloads).toBe(1); });
      expect(useSettingsStore.getState().lanMode).toBe('standalone');
      expect(localStorage.getItem('quillmer-lan-mode')).toBe('standalone');
      cleanup();
    }
  });
});
