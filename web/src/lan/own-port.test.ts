/**
 * One port, one shop: two real `quillmer --serve` instances, each on a data
 * folder of its own, made the local-network server on the same port. The
 * second is refused in words and every counter's connection reaches the
 * first; a second `--serve` asked for the first one's page port stops with
 * a message and a failing exit status instead of serving beside it.
 */
import { request } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { callHttp, type HttpTarget } from '../host/http';
import { startNativeServer, type NativeServer } from '../../test/native-server';
import { freePort } from '../../test/ports';

let first: NativeServer;
let second: NativeServer;

const target = (server: NativeServer): HttpTarget => ({ baseUrl: server.baseUrl, token: server.token, label: 'main' });

beforeAll(async () => {
  [first, second] = await Promise.all([startNativeServer(), startNativeServer()]);
}, 120_000);

afterAll(async () => {
  await Promise.all([first.stop(), second.stop()]);
});

/** One pairing from a loopback address of its own, on a fresh connection: the status. */
function pairFrom(port: number, from: string, pin: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const req = request(
      { host: '127.0.0.1', port, path: '/api/auth', method: 'POST', localAddress: from, agent: false, headers: { 'content-type': 'application/json' } },
      (res) => {
        res.resume();
        res.on('end', () => {
          resolve(res.statusCode ?? 0);
        });
      },
    );
    req.on('error', reject);
    req.end(JSON.stringify({ server_pin: pin, device_id: `device-${from}`, device_meta: null }));
  });
}

describe('two shops on one port', () => {
  it('refuses the second local-network server and every connection reaches the first', async () => {
    const port = await freePort();
    const pin = (await callHttp(target(first), 'start_lan_server', { port })) as string;
    await expect(callHttp(target(second), 'start_lan_server', { port })).rejects.toBe(
      `Failed to bind port ${port}: the port is in use by another program`,
    );
    expect(await callHttp(target(second), 'is_lan_server_running', {})).toBe(false);
    // The first shop's PIN opens every connection: none reached a second listener.
    const statuses = await Promise.all(Array.from({ length: 26 }, (_, i) => pairFrom(port, `127.0.3.${i + 1}`, pin)));
    expect(statuses).toEqual(Array.from({ length: 26 }, () => 200));
    await callHttp(target(first), 'stop_lan_server', {});
  }, 60_000);

  it('stops a --serve asked for a page port another instance holds, with a message and a failing exit', async () => {
    await expect(startNativeServer(undefined, { port: first.port })).rejects.toThrow(
      new RegExp(`exited \\(code 1\\) before serving\\.\\n.*cannot listen on 127\\.0\\.0\\.1:${first.port}: the port is in use by another program`),
    );
    // The first instance still answers its page.
    expect(await callHttp(target(first), 'get_server_pin', {})).toMatch(/^\d{5}$/);
  }, 60_000);
});
