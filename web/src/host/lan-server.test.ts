/**
 * The local-network server of a real binary, met the way client devices
 * meet it: the native process is started with --serve and told to start its
 * server on a free port; Node clients then pair, read and write over HTTP,
 * each from a loopback address of its own (127.0.0.2, 127.0.0.3, ...), as one
 * address holds one session.
 */
import { readFileSync } from 'node:fs';
import { request, type IncomingHttpHeaders } from 'node:http';
import { gunzipSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFileNativeServer } from '../../test/database';
import { freePort } from '../../test/ports';
import { execute } from '../../test/sql';
import { invoke } from './index';

const native = startFileNativeServer();

interface Reply {
  status: number;
  body: string;
}


function send(port: number, from: string, path: string, body?: unknown, token?: string): Promise<Reply> {
  return new Promise((resolve, reject) => {
    const text = body === undefined ? undefined : JSON.stringify(body);
    const headers: Record<string, string> = {};
    if (text !== undefined) headers['content-type'] = 'application/json';
    if (token) headers.authorization = `Bearer ${token}`;
    const req = request(
      { host: '127.0.0.1', port, path, method: text === undefined ? 'GET' : 'POST', localAddress: from, headers, agent: false },
      (res) => {
        let data = '';
        res.setEncoding('utf8');
        res.on('data', (chunk: string) => (data += chunk));
        res.on('end', () => {
          resolve({ status: res.statusCode ?? 0, body: data });
        });
      },
    );
    req.on('error', reject);
    req.end(text);
  });
}

/** The reply's headers and its bytes as they came, with the accept-encoding given; a stream is cut after its headers. */
function sendRaw(port: number, from: string, path: string, acceptEncoding: string, token: string, body?: unknown): Promise<{ headers: IncomingHttpHeaders; bytes: Buffer }> {
  return new Promise((resolve, reject) => {
    const text = body === undefined ? undefined : JSON.stringify(body);
    const headers: Record<string, string> = { authorization: `Bearer ${token}`, 'accept-encoding': acceptEncoding };
    if (text !== undefined) headers['content-type'] = 'application/json';
    const req = request(
      { host: '127.0.0.1', port, path, method: text === undefined ? 'GET' : 'POST', localAddress: from, headers, agent: false },
      (res) => {
        if ((res.headers['content-type'] ?? '').startsWith('text/event-stream')) {
          resolve({ headers: res.headers, bytes: Buffer.alloc(0) });
          res.destroy();
          return;
        }
        const chunks: Buffer[] = [];
        res.on('data', (chunk: Buffer) => chunks.push(chunk));
        res.on('end', () => {
          resolve({ headers: res.headers, bytes: Buffer.concat(chunks) });
        });
      },
    );
    req.on('error', reject);
    req.end(text);
  });
}

const issued: string[] = [];

async function pair(port: number, from: string, pin: string): Promise<string> {
  const reply = await send(port, from, '/api/auth', { server_pin: pin, device_id: `device-${from}`, device_meta: null });
  expect(reply.status).toBe(200);
  const token = (JSON.parse(reply.body) as { token: string }).token;
  issued.push(token);
  return token;
}

function query(port: number, from: string, token: string, sql: string, params: unknown[] = [], method = 'all'): Promise<Reply> {
  return send(port, from, '/api/query', { sql, params, method }, token);
}

let port = 0;
let pin = '';

beforeAll(async () => {
  // The server device's own front end owns the schema; clients only read and write, and only tables a counter's
  // screens write: this bare one stands in for the saved reports.
  await execute('CREATE TABLE IF NOT EXISTS saved_reports (id TEXT PRIMARY KEY, note TEXT)');
  port = await freePort();
  pin = await invoke<string>('start_lan_server', { port });
}, 60_000);

afterAll(async () => {
  await invoke('stop_lan_server', {});
});

describe('local-network server', () => {
  it('answers its PIN, runs and pairs clients that then read and write', async () => {
    expect(pin).toMatch(/^[0-9]{5}$/);
    expect(await invoke('is_lan_server_running', {})).toBe(true);
    expect(await invoke('get_server_pin', {})).toBe(pin);
    expect((await send(port, '127.0.0.2', '/api/ping')).status).toBe(200);

    const a = await pair(port, '127.0.0.2', pin);
    const b = await pair(port, '127.0.0.3', pin);
    const write = await query(port, '127.0.0.2', a, 'INSERT INTO saved_reports (id, note) VALUES (?, ?)', ['n1', 'from a'], 'run');
    expect(write.status).toBe(200);
    const read = await query(port, '127.0.0.3', b, 'SELECT id, note FROM saved_reports WHERE id = ?', ['n1']);
    expect(JSON.parse(read.body)).toEqual({ rows: [['n1', 'from a']] });

    // Pairing again from one address ends its earlier session only.
    const a2 = await pair(port, '127.0.0.2', pin);
    expect((await query(port, '127.0.0.2', a, 'SELECT 1')).status).toBe(401);
    expect((await query(port, '127.0.0.2', a2, 'SELECT 1')).status).toBe(200);
    expect((await query(port, '127.0.0.3', b, 'SELECT 1')).status).toBe(200);
  });

  it('refuses statements outside reads and writes of application tables, and runs none of them', async () => {
    const token = await pair(port, '127.0.0.5', pin);
    for (const sql of ['DROP TABLE saved_reports', "ATTACH DATABASE 'x.db' AS x", 'PRAGMA key = 1', 'VACUUM', 'BEGIN']) {
      const reply = await query(port, '127.0.0.5', token, sql, [], 'run');
      expect(reply.status, sql).toBe(400);
      expect((JSON.parse(reply.body) as { error: string }).error).toMatch(/^Statement refused: /);
    }
    const still = await query(port, '127.0.0.5', token, 'SELECT count(*) FROM saved_reports');
    expect(still.status).toBe(200);
  });

  it('gives a burst of 200 wrong PINs from one address at most five 401s, then 429 for the right PIN too', async () => {
    const wrong = pin === '00000' ? '00001' : '00000';
    const replies = await Promise.all(
      Array.from({ length: 200 }, () => send(port, '127.0.0.9', '/api/auth', { server_pin: wrong })),
    );
    const statuses = replies.map((r) => r.status);
    expect(statuses.filter((s) => s === 401).length).toBeLessThanOrEqual(5);
    expect(statuses.filter((s) => s !== 401 && s !== 429)).toEqual([]);
    const right = await send(port, '127.0.0.9', '/api/auth', { server_pin: pin });
    expect(right.status).toBe(429);
  });

  it('stop ends every session and closes the port; a new start needs a new pairing', async () => {
    const token = await pair(port, '127.0.0.6', pin);
    await invoke('stop_lan_server', {});
    expect(await invoke('is_lan_server_running', {})).toBe(false);
    await expect(send(port, '127.0.0.6', '/api/ping')).rejects.toThrow();
    expect(await invoke('start_lan_server', { port })).toBe(pin);
    expect((await query(port, '127.0.0.6', token, 'SELECT 1')).status).toBe(401);
  });

  it('runs a client transaction, announces its table on the event stream and lists the streaming device', async () => {
    const token = await pair(port, '127.0.0.7', pin);
    const received: string[] = [];
    const stream = await new Promise<import('node:http').IncomingMessage>((resolve, reject) => {
      const req = request(
        { host: '127.0.0.1', port, path: `/api/events?token=${token}`, localAddress: '127.0.0.7', agent: false },
        resolve,
      );
      req.on('error', reject);
      req.end();
    });
    expect(stream.statusCode).toBe(200);
    expect(stream.headers['content-type']).toBe('text/event-stream');
    stream.setEncoding('utf8');
    stream.on('data', (chunk: string) => received.push(chunk));
    const clients = await invoke<{ ip: string; device_id: string }[]>('get_connected_clients', {});
    expect(clients.filter((c) => c.ip === '127.0.0.7').map((c) => c.device_id)).toEqual(['device-127.0.0.7']);

    const begun = JSON.parse((await send(port, '127.0.0.7', '/api/tx/begin', {}, token)).body) as { tx_id: number };
    const run = await send(
      port,
      '127.0.0.7',
      '/api/tx/run',
      { tx_id: begun.tx_id, sql: 'INSERT INTO saved_reports (id, note) VALUES (?, ?)', params: ['t1', 'in a sale'], method: 'run' },
      token,
    );
    expect(JSON.parse(run.body)).toMatchObject({ table: 'saved_reports' });
    expect((await send(port, '127.0.0.7', '/api/tx/commit', { tx_id: begun.tx_id }, token)).status).toBe(200);
    await expect.poll(() => received.join('')).toContain('data: {"table":"saved_reports","type":"change"}\n\n');
    stream.destroy();
    const read = await query(port, '127.0.0.7', token, 'SELECT note FROM saved_reports WHERE id = ?', ['t1']);
    expect(JSON.parse(read.body)).toEqual({ rows: [['in a sale']] });
  });

  it('stores a client picture in the media folder, serves it back and never replaces it', async () => {
    await execute(
      'CREATE TABLE IF NOT EXISTS media_files (id TEXT PRIMARY KEY, storage_type TEXT, storage_key TEXT, blob_data TEXT, ' +
        'compression TEXT, original_mime TEXT NOT NULL, stored_mime TEXT NOT NULL, deleted_at TEXT)',
    );
    const token = await pair(port, '127.0.0.8', pin);
    // A picture of one pixel as this device stores it: the server keeps a client's picture in the same form.
    const onePixel = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
    const options = { max_width: null, max_height: null, quality: null, format: 'png' };
    const picture = (await invoke<{ data_b64: string }>('process_image', { dataB64: onePixel, options })).data_b64;
    const name = `${crypto.randomUUID()}.png`;
    const upload = await send(port, '127.0.0.8', '/api/media/upload', { filename: name, data_b64: picture }, token);
    expect(upload.status).toBe(200);
    const key = (JSON.parse(upload.body) as { storage_key: string }).storage_key;
    // The key is the name: where the server keeps its files is not the counter's to know.
    expect(key).toBe(name);
    // The server device's own media commands find the file a client stored.
    expect(await invoke('read_media_file', { path: key })).toBe(picture);
    // Another picture under the same name: the pixel after a round through JPEG.
    const jpeg = (await invoke<{ data_b64: string }>('process_image', { dataB64: onePixel, options: { ...options, format: 'jpeg' } })).data_b64;
    const other = (await invoke<{ data_b64: string }>('process_image', { dataB64: jpeg, options })).data_b64;
    const again = await send(port, '127.0.0.8', '/api/media/upload', { filename: name, data_b64: other }, token);
    expect(again.status).toBe(409);
    await query(
      port,
      '127.0.0.8',
      token,
      "INSERT INTO media_files (id, storage_type, storage_key, compression, original_mime, stored_mime) VALUES (?, 'filesystem', ?, 'none', 'image/png', 'image/png')",
      [name, key],
      'run',
    );
    const got = await send(port, '127.0.0.8', `/api/media/${name}`, undefined, token);
    expect(JSON.parse(got.body)).toEqual({ data_b64: picture, compression: 'none', original_mime: 'image/png', stored_mime: 'image/png' });
  });

  it('gzips a reply by its own rule only: gzip accepted, 32 bytes or more, never the event stream', async () => {
    const token = await pair(port, '127.0.0.9', pin);
    const long = { sql: "SELECT 'Anarkali Bazaar, Lahore — counter two' AS place", params: [], method: 'all' };
    const packed = await sendRaw(port, '127.0.0.9', '/api/query', 'br, gzip, deflate', token, long);
    expect(packed.headers['content-encoding']).toBe('gzip');
    expect(packed.headers.vary).toBe('origin, access-control-request-method, access-control-request-headers, accept-encoding');
    expect(JSON.parse(gunzipSync(packed.bytes).toString('utf8'))).toEqual({ rows: [['Anarkali Bazaar, Lahore — counter two']] });

    const brOnly = await sendRaw(port, '127.0.0.9', '/api/query', 'br', token, long);
    expect(brOnly.headers['content-encoding']).toBeUndefined();
    expect(JSON.parse(brOnly.bytes.toString('utf8'))).toEqual({ rows: [['Anarkali Bazaar, Lahore — counter two']] });

    const small = await sendRaw(port, '127.0.0.9', '/api/query', 'gzip', token, { sql: 'SELECT 1', params: [], method: 'all' });
    expect(small.bytes.length).toBeLessThan(32);
    expect(small.headers['content-encoding']).toBeUndefined();

    const stream = await sendRaw(port, '127.0.0.9', `/api/events?token=${token}`, 'gzip', token);
    expect(stream.headers['content-type']).toMatch(/^text\/event-stream/);
    expect(stream.headers['content-encoding']).toBeUndefined();
  });

  it('writes no session token to its log', () => {
    const log = readFileSync(native().logFile, 'utf8');
    expect(issued.length).toBeGreaterThan(3);
    for (const token of issued) expect(log).not.toContain(token);
  });
});
