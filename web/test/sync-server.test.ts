/**
 * The fake sync server itself: what clients rely on (the caller's own events
 * in a pull, idempotent pushes, nudges on the socket, CORS for the page) and
 * each fault switch, so tests that lean on it test the client, not the fake.
 */
import { io, type Socket } from 'socket.io-client';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakeSyncServer, type FakeSyncServer } from '../../tests/fakes/sync-server';

let fake: FakeSyncServer;
let biz: string;
let token: string;

beforeAll(async () => {
  fake = await startFakeSyncServer();
});
afterAll(async () => {
  await fake.stop();
});
beforeEach(() => {
  fake.reset();
  biz = fake.addBusiness();
  token = fake.mintToken(biz, 'dev-a');
});

function event(id: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    business_id: biz,
    device_id: 'dev-a',
    seq: 1,
    schema_version: 51,
    parent_event_id: null,
    entity_type: 'brands',
    entity_id: 'b1',
    op: 'INSERT',
    payload: JSON.stringify({ statements: [] }),
    applied_at: '2026-12-01 10:00:00',
    ...extra,
  };
}

async function call(method: string, path: string, body?: unknown, auth = token): Promise<{ status: number; text: string; json: unknown; headers: Headers }> {
  const res = await fetch(`${fake.url}${path}`, {
    method,
    headers: { Authorization: `Bearer ${auth}`, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json: unknown;
  try {
    json = JSON.parse(text) as unknown;
  } catch {
    json = undefined;
  }
  return { status: res.status, text, json, headers: res.headers };
}

interface PullReply {
  events: { id: string; server_seq: number }[];
  latest_server_seq?: number;
}

describe('the fake sync server', () => {
  it('stores a push once by id, answers a repeat with its first server_seq, and lists the caller its own events', async () => {
    const first = await call('POST', '/api/sync/events', { events: [event('e1'), event('e2', { seq: 2 })] });
    expect(first.json).toMatchObject({ accepted: [{ id: 'e1', server_seq: 1 }, { id: 'e2', server_seq: 2 }] });
    const again = await call('POST', '/api/sync/events', { events: [event('e2', { seq: 2 }), event('e3', { seq: 3 })] });
    expect(again.json).toMatchObject({ accepted: [{ id: 'e2', server_seq: 2 }, { id: 'e3', server_seq: 3 }] });
    expect(fake.events(biz).map((e) => e.id)).toEqual(['e1', 'e2', 'e3']);
    const pull = (await call('GET', '/api/sync/events?after=1&limit=500')).json as PullReply;
    expect(pull.events.map((e) => e.id)).toEqual(['e2', 'e3']);
    expect(pull.latest_server_seq).toBe(3);
  });

  it('refuses a missing or unknown token with 401, and answers a page with CORS for the three headers', async () => {
    expect((await call('GET', '/api/sync/state', undefined, 'nope')).status).toBe(401);
    const pre = await fetch(`${fake.url}/api/sync/events`, { method: 'OPTIONS', headers: { Origin: 'http://127.0.0.1:9', 'Access-Control-Request-Method': 'POST' } });
    expect(pre.status).toBe(204);
    expect(pre.headers.get('access-control-allow-origin')).toBe('http://127.0.0.1:9');
    expect(pre.headers.get('access-control-allow-headers')).toBe('Authorization, Content-Type, x-app-version');
  });

  it('names an unparseable payload in its 400 and stores nothing of that push', async () => {
    const res = await call('POST', '/api/sync/events', { events: [event('ok'), event('bad', { payload: '{nope' })] });
    expect(res.status).toBe(400);
    expect(res.text).toContain('Event bad: payload is not valid JSON');
    expect(fake.events(biz)).toEqual([]);
  });

  it('nudges the business sockets after a push that brought something new, and only then', async () => {
    const other = fake.mintToken(biz, 'dev-b');
    const socket: Socket = io(fake.url, { path: '/ws', transports: ['websocket'], auth: { token: other }, reconnection: false });
    const nudges: unknown[] = [];
    socket.on('sync:nudge', (payload: unknown) => nudges.push(payload));
    await new Promise<void>((resolve, reject) => {
      socket.on('connect', () => {
        resolve();
      });
      socket.on('connect_error', reject);
    });
    await expect.poll(() => fake.socketCount(biz)).toBe(1);
    await call('POST', '/api/sync/events', { events: [event('n1')] });
    await expect.poll(() => nudges).toEqual([{ latest_server_seq: 1 }]);
    await call('POST', '/api/sync/events', { events: [event('n1')] });
    await call('GET', '/api/sync/state');
    // A repeat stores nothing new: no second nudge by the time a later answer came back.
    expect(nudges).toHaveLength(1);
    socket.close();
  });

  it('turns a socket with an unknown token away', async () => {
    const socket = io(fake.url, { path: '/ws', transports: ['websocket'], auth: { token: 'nope' }, reconnection: false });
    const error = await new Promise<Error>((resolve) => socket.on('connect_error', resolve));
    expect(error.message).toBe('unauthorized');
    socket.close();
  });

  it.each([
    { name: 'a forced 409 on push names the re-baseline', route: 'push' as const, sw: { status: 409 }, expected: { status: 409, text: 'rebaseline_required' } },
    { name: 'a forced 409 on pull names the cursor', route: 'pull' as const, sw: { status: 409 }, expected: { status: 409, text: 'cursor_behind_baseline' } },
    { name: 'a forced 400 names the first event', route: 'push' as const, sw: { status: 400 }, expected: { status: 400, text: 'Event f1: payload is not valid JSON' } },
    { name: 'a non-JSON 200', route: 'push' as const, sw: { nonJson: true }, expected: { status: 200, text: '<html>' } },
    { name: 'missing fields', route: 'push' as const, sw: { missingFields: true }, expected: { status: 200, text: '{}' } },
  ])('$name', async ({ route, sw, expected }) => {
    fake.setSwitch(route, sw);
    const res = route === 'push' ? await call('POST', '/api/sync/events', { events: [event('f1')] }) : await call('GET', '/api/sync/events?after=0');
    expect(res.status).toBe(expected.status);
    expect(res.text).toContain(expected.text);
  });

  it('drops: a reset before storing, a reset after storing, and ids left out of accepted', async () => {
    fake.setSwitch('push', { drop: 'reset', times: 1 });
    await expect(call('POST', '/api/sync/events', { events: [event('d1')] })).rejects.toThrow();
    expect(fake.events(biz)).toEqual([]);
    fake.setSwitch('push', { drop: 'reset-after', times: 1 });
    await expect(call('POST', '/api/sync/events', { events: [event('d1')] })).rejects.toThrow();
    expect(fake.events(biz).map((e) => e.id)).toEqual(['d1']);
    fake.setSwitch('push', { drop: 'omit' });
    const res = await call('POST', '/api/sync/events', { events: [event('d2'), event('d3'), event('d4')] });
    expect((res.json as { accepted: { id: string }[] }).accepted.map((a) => a.id)).toEqual(['d2', 'd4']);
    expect(fake.events(biz).map((e) => e.id)).toEqual(['d1', 'd2', 'd3', 'd4']);
  });

  it('duplicates and reorders a pull, on every second request only when asked', async () => {
    fake.inject(biz, [event('r1'), event('r2', { seq: 2 })]);
    fake.setSwitch('pull', { duplicate: true, reorder: true, every: 2 });
    const first = (await call('GET', '/api/sync/events?after=0')).json as PullReply;
    const second = (await call('GET', '/api/sync/events?after=0')).json as PullReply;
    expect(first.events.map((e) => e.id)).toEqual(['r1', 'r2']);
    expect(second.events.map((e) => e.id)).toEqual(['r2', 'r2', 'r1', 'r1']);
  });

  it('answers late when slow, past a client time-out, and a switch limited in times clears itself', async () => {
    fake.setSwitch('state', { slowMs: 5_000, times: 1 });
    const late = fetch(`${fake.url}/api/sync/state`, { headers: { Authorization: `Bearer ${token}` }, signal: AbortSignal.timeout(200) });
    await expect(late).rejects.toThrow();
    // Had the switch stayed, this answer would come 5 s late.
    const next = await fetch(`${fake.url}/api/sync/state`, { headers: { Authorization: `Bearer ${token}` }, signal: AbortSignal.timeout(4_000) });
    expect(next.status).toBe(200);
  });

  it('keeps the first snapshot of a business and lists it as the latest; a re-baseline replaces it', async () => {
    const upload = async (complete: string) => {
      const init = (await call('POST', '/api/sync/snapshot/init')).json as { snapshot_id: string; upload_path: string };
      const put = await fetch(`${fake.url}${init.upload_path}`, { method: 'PUT', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/octet-stream' }, body: new Uint8Array([1, 2, 3]) });
      expect(put.status).toBe(200);
      return { id: init.snapshot_id, reply: (await call('POST', complete, { snapshot_id: init.snapshot_id, up_to_seq: 4 })).json };
    };
    const a = await upload('/api/sync/snapshot/complete');
    const b = await upload('/api/sync/snapshot/complete');
    expect([a.reply, b.reply]).toEqual([{ accepted: true }, { accepted: false }]);
    expect(((await call('GET', '/api/sync/snapshot/latest')).json as { snapshot: { id: string } }).snapshot.id).toBe(a.id);
    const c = await upload('/api/sync/rebaseline-complete');
    expect(((await call('GET', '/api/sync/snapshot/latest')).json as { snapshot: { id: string; size_bytes: number } }).snapshot).toMatchObject({ id: c.id, size_bytes: 3 });
    expect(((await call('GET', '/api/sync/state')).json as { seeded: boolean }).seeded).toBe(true);
  });

  it('offers its handle over the /__test__/ routes and logs each request', async () => {
    const made = (await call('POST', '/__test__/business', { businessId: 'biz-http' })).json as { businessId: string };
    const minted = (await call('POST', '/__test__/device', { businessId: made.businessId, deviceId: 'dev-x' })).json as { token: string };
    await call('POST', '/__test__/events', { businessId: 'biz-http', events: [event('h1', { business_id: 'biz-http' })] });
    await call('POST', '/__test__/known-bad', { businessId: 'biz-http', ids: ['h1'] });
    await call('POST', '/__test__/switch', { route: 'state', value: { status: 500, times: 1 } });
    expect((await call('GET', '/api/sync/state', undefined, minted.token)).status).toBe(500);
    const pull = (await call('GET', '/api/sync/events?after=0', undefined, minted.token)).json as { events: { known_bad?: boolean }[] };
    expect(pull.events[0]?.known_bad).toBe(true);
    const log = (await call('GET', '/__test__/log')).json as { log: { route: string; status: number; query: Record<string, string> }[] };
    expect(log.log.filter((l) => l.route !== 'test').map((l) => [l.route, l.status])).toEqual([['state', 500], ['pull', 200]]);
    await call('POST', '/__test__/reset');
    expect((await call('GET', '/api/sync/state', undefined, minted.token)).status).toBe(401);
  });
});
