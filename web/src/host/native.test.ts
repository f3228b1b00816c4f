/**
 * The command bridge and the loopback transport, against the real native
 * binary started by test/global-setup.ts.
 */
import { request } from 'node:http';
import { beforeAll, describe, expect, inject, it } from 'vitest';
import { configureHost, invoke, listen } from './index';

const baseUrl = inject('baseUrl');
const token = inject('token');
const port = Number(new URL(baseUrl).port);

beforeAll(() => {
  configureHost({ baseUrl, token });
});

type Outcome = { resolved: unknown } | { rejected: unknown };

async function outcome(call: Promise<unknown>): Promise<Outcome> {
  try {
    return { resolved: await call };
  } catch (err) {
    return { rejected: err };
  }
}

describe('command names', () => {
  it.each(['save_CSV_file', 'save_csv_file ', 'savecsvfile', 'nope'])(
    'rejects unknown %j by its exact name',
    async (name) => {
      await expect(invoke(name, {})).rejects.toBe(`Command ${name} not found`);
    },
  );
});

describe('argument checking', () => {
  const kiosk = 'invalid args `enabled` for command `set_kiosk_printing`: ';
  const baud = 'invalid args `baud` for command `scale_connect`: ';

  it.each<{ what: string; command: string; args: Record<string, unknown> | Uint8Array; error: string | RegExp }>([
    {
      what: 'a missing required key',
      command: 'set_kiosk_printing',
      args: {},
      error: `${kiosk}command set_kiosk_printing missing required key enabled`,
    },
    {
      what: 'a string where a boolean belongs',
      command: 'set_kiosk_printing',
      args: { enabled: 'yes' },
      error: new RegExp(`^${escape(kiosk)}invalid type:`),
    },
    {
      what: 'a bytes payload to a command that takes keys',
      command: 'set_kiosk_printing',
      args: new Uint8Array([1, 2, 3]),
      error: `${kiosk}command set_kiosk_printing expected a value for key enabled but the IPC call used a bytes payload`,
    },
    ...[9600.5, -1, 4294967296].map((value) => ({
      what: `baud ${value}, not a 32-bit unsigned integer`,
      command: 'scale_connect',
      args: { port: 'COM1', baud: value },
      error: new RegExp(`^${escape(baud)}.`),
    })),
    {
      what: 'both keys missing: the first declared key is named',
      command: 'save_binary_file',
      args: {},
      error: /^invalid args `filename` for command `save_binary_file`: /,
    },
    {
      what: 'a byte list holding 256',
      command: 'save_binary_file',
      args: { filename: 'a.bin', bytes: [256] },
      error: /^invalid args `bytes` for command `save_binary_file`: /,
    },
  ])('rejects $what', async ({ command, args, error }) => {
    const result = invoke(command, args);
    if (typeof error === 'string') await expect(result).rejects.toBe(error);
    else await expect(result).rejects.toMatch(error);
  });

  // These arguments pass the check, so the answer is the command body's own.
  it.each<{ what: string; command: string; args: Record<string, unknown> | Uint8Array; answer: Outcome }>([
    {
      what: 'baud 9600',
      command: 'scale_connect',
      args: { port: 'COM1', baud: 9600 },
      // The body ran and tried the port, which this machine does not have.
      answer: { rejected: 'COM1: No such file or directory' },
    },
    {
      what: 'an empty byte list',
      command: 'save_binary_file',
      args: { filename: 'a.bin', bytes: [] },
      // Saved, empty, into the Downloads folder of the test's own home.
      answer: { resolved: expect.stringMatching(/\/quillmer-test-[^/]+\/home\/Downloads\/a\.bin$/) },
    },
    {
      what: 'a bytes payload to a command without keys',
      command: 'cancel_ai_download',
      args: new Uint8Array([7]),
      answer: { resolved: null },
    },
    {
      what: 'no keys for a command without keys',
      command: 'cancel_ai_query',
      args: {},
      answer: { resolved: null },
    },
  ])('accepts $what', async ({ command, args, answer }) => {
    expect(await outcome(invoke(command, args))).toEqual(answer);
  });

  it('treats an optional key given as null like an absent one', async () => {
    const absent = await outcome(invoke('read_snapshot_state', {}));
    const nulled = await outcome(invoke('read_snapshot_state', { workspace: null }));
    expect(nulled).toEqual(absent);
    if ('rejected' in absent) expect(String(absent.rejected)).not.toMatch(/^invalid args/);
  });
});

interface RawAnswer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}

function raw(options: {
  method?: string;
  path?: string;
  headers?: Record<string, string>;
  body?: string;
}): Promise<RawAnswer> {
  return new Promise((resolveAnswer, reject) => {
    const req = request(
      {
        host: '127.0.0.1',
        port,
        method: options.method ?? 'POST',
        path: options.path ?? '/ipc/cancel_ai_query',
        // node:http sends exactly these; a Host given here replaces the default.
        headers: { 'Content-Type': 'application/json', ...options.headers },
      },
      (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (chunk: string) => (body += chunk));
        res.on('end', () => {
          resolveAnswer({ status: res.statusCode ?? 0, headers: res.headers, body });
        });
      },
    );
    req.on('error', reject);
    req.end(options.body ?? (options.method === 'GET' || options.method === 'OPTIONS' ? undefined : '{}'));
  });
}

describe('loopback transport boundary', () => {
  const bearer = `Bearer ${token}`;
  const self = `127.0.0.1:${port}`;

  it.each<{ what: string; headers: Record<string, string> }>([
    { what: 'no Origin', headers: { Authorization: bearer } },
    { what: 'its own Origin', headers: { Authorization: bearer, Origin: `http://${self}` } },
  ])('answers a call with the right token and $what', async ({ headers }) => {
    const answer = await raw({ headers });
    expect(answer.status).toBe(200);
    expect(JSON.parse(answer.body)).toBeNull();
  });

  it.each<{ what: string; request: Parameters<typeof raw>[0]; status: number }>([
    { what: 'no Authorization', request: { headers: {} }, status: 401 },
    { what: 'a wrong token', request: { headers: { Authorization: `Bearer ${token}x` } }, status: 401 },
    { what: 'a token without the Bearer scheme', request: { headers: { Authorization: token } }, status: 401 },
    ...[`localhost:${port}`, '127.0.0.1', `127.0.0.1:${port + 1}`, 'evil.example'].map((host) => ({
      what: `Host ${host}`,
      request: { headers: { Authorization: bearer, Host: host } },
      status: 403,
    })),
    ...['http://evil.example', `http://localhost:${port}`, `https://${self}`, 'null'].map((origin) => ({
      what: `Origin ${origin} with the right token`,
      request: { headers: { Authorization: bearer, Origin: origin } },
      status: 403,
    })),
    { what: 'GET /nope', request: { method: 'GET', path: '/nope', headers: { Authorization: bearer } }, status: 404 },
  ])('refuses $what with $status and no CORS header', async ({ request: req, status }) => {
    const answer = await raw(req);
    expect(answer.status).toBe(status);
    expect(answer.headers['access-control-allow-origin']).toBeUndefined();
  });

  it('grants no CORS preflight to a foreign page', async () => {
    const answer = await raw({
      method: 'OPTIONS',
      headers: {
        Origin: 'http://evil.example',
        'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers': 'authorization, content-type',
      },
    });
    expect(answer.status).toBeGreaterThanOrEqual(400);
    const cors = Object.keys(answer.headers).filter((name) => name.startsWith('access-control-'));
    expect(cors).toEqual([]);
  });
});

describe('events', () => {
  function nextPayload<T>(event: string): Promise<{ payload: Promise<T>; unlisten: () => void }> {
    let deliver: (payload: T) => void = () => undefined;
    const payload = new Promise<T>((resolvePayload) => (deliver = resolvePayload));
    return listen<T>(event, (p) => {
      deliver(p);
    }).then((unlisten) => ({ payload, unlisten }));
  }

  it('delivers an emitted event to its listener', async () => {
    const ping = await nextPayload<unknown>('test:ping');
    try {
      await invoke('plugin:event|emit', { event: 'test:ping', payload: { n: 1 } });
      await expect(ping.payload).resolves.toEqual({ n: 1 });
    } finally {
      ping.unlisten();
    }
  });

  it('keeps events apart by name and stops delivering after unsubscribe', async () => {
    const seen: string[] = [];
    const stopOther = await listen('test:other', () => seen.push('other'));
    const stopEarly = await listen('test:ping', () => seen.push('unsubscribed'));
    const stopPing = await listen<{ n: number }>('test:ping', (p) => seen.push(`ping ${p.n}`));
    stopEarly();
    // Events on one stream arrive in order, so once "done" is here the ping has been handled too.
    const done = await nextPayload<unknown>('test:done');
    try {
      await invoke('plugin:event|emit', { event: 'test:ping', payload: { n: 2 } });
      await invoke('plugin:event|emit', { event: 'test:done', payload: null });
      await done.payload;
      expect(seen).toEqual(['ping 2']);
    } finally {
      stopOther();
      stopPing();
      done.unlisten();
    }
  });
});

function escape(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}
