/**
 * The client module's own-server start and its ping, against the real
 * binary: only a server device starts its LAN server at boot, and a ping
 * answers null, never an error, for an address that does not answer.
 */
import { afterEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { freePort } from '../../test/ports';
import { invoke } from '../host';
import { ensureLanServerStarted, pingServer } from './client';

startFileNativeServer();
silenceConsoleInEachTest();

afterEach(async () => {
  await invoke('stop_lan_server', {});
});

describe('ensureLanServerStarted', () => {
  it.each([
    { mode: null, running: false },
    { mode: 'standalone', running: false },
    { mode: 'client', running: false },
    { mode: 'server', running: true },
  ])('in mode $mode leaves the server running: $running', async ({ mode, running }) => {
    if (mode === null) localStorage.removeItem('quillmer-lan-mode');
    else localStorage.setItem('quillmer-lan-mode', mode);
    await ensureLanServerStarted();
    expect(await invoke('is_lan_server_running', {})).toBe(running);
    // A second call finds it running and changes nothing.
    await ensureLanServerStarted();
    expect(await invoke('is_lan_server_running', {})).toBe(running);
  });
});

describe('pingServer', () => {
  it('answers null for a closed port and for a time-out, and the server business name otherwise', async () => {
    expect(await pingServer(`127.0.0.1:${await freePort()}`)).toBeNull();
    const port = await freePort();
    await invoke('start_lan_server', { port });
    expect(await pingServer(`127.0.0.1:${port}`)).toEqual(expect.objectContaining({ business_name: expect.any(String) as unknown }));
    expect(await pingServer(`127.0.0.1:${port}`, 0)).toBeNull();
  });
});
