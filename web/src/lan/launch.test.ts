/**
 * A device set as the local network's server serves from the program's
 * start: the real binary, stopped and started again on the same data
 * folder, opens its server's port with no page open, so counters find their
 * server after a restart without anyone opening the server's screens.
 */
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { startNativeServer, type NativeServer } from '../../test/native-server';
import { freePort } from '../../test/ports';
import { configureHost, invoke } from '../host';

const started: NativeServer[] = [];
afterAll(async () => {
  await Promise.all(started.map((s) => s.stop()));
});

async function launch(dataDir: string): Promise<NativeServer> {
  const server = await startNativeServer(undefined, { dataDir });
  started.push(server);
  configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main' });
  return server;
}

/** The LAN server's ping answer's status, or 0 while nothing listens. */
async function pingStatus(port: number): Promise<number> {
  try {
    return (await fetch(`http://127.0.0.1:${port}/api/ping`)).status;
  } catch {
    return 0;
  }
}

describe('a device set as the server', () => {
  it('serves counters from the program start, before any page is open', { timeout: 60_000 }, async () => {
    const dataDir = join(mkdtempSync(join(tmpdir(), 'quillmer-launch-')), 'data');
    const port = await freePort();
    // As the network page does: start the server, and keep the device's mode in its page storage.
    const first = await launch(dataDir);
    await invoke('start_lan_server', { port });
    await invoke('write_page_storage', { page: 'network-page', seq: 1, entries: { 'quillmer-lan-mode': 'server' } });
    await first.stop();
    expect(await pingStatus(port)).toBe(0);

    // The next start: nothing is asked of it.
    await launch(dataDir);
    await expect.poll(() => pingStatus(port), { timeout: 10_000 }).toBe(200);
  });

  it('and a standalone device opens no port at its start', { timeout: 60_000 }, async () => {
    const dataDir = join(mkdtempSync(join(tmpdir(), 'quillmer-launch-')), 'data');
    const port = await freePort();
    const first = await launch(dataDir);
    await invoke('start_lan_server', { port });
    await invoke('write_page_storage', { page: 'network-page', seq: 1, entries: { 'quillmer-lan-mode': 'standalone' } });
    await first.stop();
    await launch(dataDir);
    // The binary has read its page storage and is serving its own page by now.
    expect(await invoke<boolean>('is_lan_server_running', {})).toBe(false);
    expect(await pingStatus(port)).toBe(0);
  });
});
