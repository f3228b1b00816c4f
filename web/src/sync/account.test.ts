/**
 * The account-service request function against the fake service on
 * 127.0.0.1: which failures are tried again and after what waits, the
 * error's text and status, and the answer of a body that is not JSON.
 * The waits between attempts are recorded and skipped; time-outs run on
 * the real clock.
 */
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { startFakeSyncServer, type FakeSyncServer, type RouteSwitch } from '../../../tests/fakes/sync-server';
import { recentEntries } from '../diagnostics';
import { invoke } from '../host';
import {
  api,
  ApiError,
  escrowCheckSettled,
  fetchEscrowKey,
  listDevices,
  reconcileDeviceKeyEscrow,
  recoverDbKeyFromEscrow,
  setEscrowRemovedHandler,
  storeDeviceToken,
  API_RETRY_BASE_MS,
} from './account';
import { configureSyncEnv } from './env';
import { isPrimaryDevice } from '../settings/uiPrefs';

startFileNativeServer();
silenceConsoleInEachTest();

const BACKOFF = new Set([API_RETRY_BASE_MS, API_RETRY_BASE_MS * 2, API_RETRY_BASE_MS * 4]);
const PATH = '/api/organizations/branches/membership';

let fake: FakeSyncServer;
let waits: number[];
let auth: Record<string, string>;

beforeAll(async () => {
  fake = await startFakeSyncServer();
});
afterAll(async () => {
  await fake.stop();
});

beforeEach(() => {
  localStorage.clear();
  switchToFreshDatabase();
  fake.reset();
  localStorage.setItem('quillmer-cloud-url', fake.url);
  const biz = fake.addBusiness();
  auth = { Authorization: `Bearer ${fake.mintToken(biz, 'device-1')}` };
  waits = [];
  configureSyncEnv({
    setTimer: (fn, ms) => {
      if (BACKOFF.has(ms)) waits.push(ms);
      return setTimeout(fn, BACKOFF.has(ms) ? 0 : ms);
    },
  });
});
afterEach(async () => {
  // A background escrow check of this test must not meet the next one's service.
  await escrowCheckSettled();
  configureSyncEnv();
});

const attempts = () => fake.log.filter((e) => e.path === PATH).length;

async function failureOf(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (err) {
    return err;
  }
  throw new Error('the request did not fail');
}

describe('api', () => {
  it.each<[string, RouteSwitch, number | undefined, number, number[], string]>([
    ['a 503 is tried three times, then raised', { status: 503 }, undefined, 3, [1000, 2000], 'fault 503'],
    ['a 409 is raised after the first attempt', { status: 409, body: '{"error":"already a member"}' }, undefined, 1, [], 'already a member'],
    ['a 401 is final too', { status: 401 }, undefined, 1, [], 'device not registered'],
    ['a 500 without JSON gives the status text', { status: 500, body: '<html>oops</html>' }, undefined, 3, [1000, 2000], 'Request failed with status 500'],
    ['one retry makes two attempts', { status: 502 }, 1, 2, [1000], 'fault 502'],
    ['no retry makes one attempt', { status: 502 }, 0, 1, [], 'fault 502'],
  ])('%s', async (_case, sw, retries, count, expectedWaits, message) => {
    fake.setSwitch('org-membership', sw);
    const err = await failureOf(api(PATH, { headers: auth, ...(retries === undefined ? {} : { retries }) }));
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ name: 'ApiError', status: sw.status, message });
    expect(attempts()).toBe(count);
    expect(waits).toEqual(expectedWaits);
  });

  it('answers after a failure that a retry gets past', async () => {
    fake.setSwitch('org-membership', { status: 503, times: 2 });
    const answer = await api(PATH, { headers: auth });
    expect(answer).toEqual({ ok: true, status: 200, data: { organization: null, isHeadquarters: false, attachedAt: null } });
    expect(attempts()).toBe(3);
  });

  it('retries a dropped connection and raises the network failure', async () => {
    fake.setSwitch('org-membership', { drop: 'reset' });
    const err = await failureOf(api(PATH, { headers: auth }));
    expect(err).not.toBeInstanceOf(ApiError);
    expect(attempts()).toBe(3);
    expect(waits).toEqual([1000, 2000]);
    const logged = recentEntries().filter((e) => e.scope === 'api' && e.msg === `GET ${PATH} failed after 3 attempts`);
    expect(logged.length).toBeGreaterThan(0);
  });

  it('gives up on a slow answer after the time-out', async () => {
    fake.setSwitch('org-membership', { slowMs: 2_000 });
    const err = await failureOf(api(PATH, { headers: auth, retries: 0, timeoutMs: 100 }));
    expect(String(err)).toMatch(/timed out|abort/i);
  });

  it('answers an empty object for a body that is not JSON', async () => {
    fake.setSwitch('org-membership', { nonJson: true });
    expect(await api(PATH, { headers: auth })).toEqual({ ok: true, status: 200, data: {} });
  });

  it('sends nothing without the service address', async () => {
    localStorage.removeItem('quillmer-cloud-url');
    const seen: string[] = [];
    configureSyncEnv({ fetch: (input) => { seen.push(input); return Promise.reject(new Error('no request expected')); } });
    await expect(api(PATH, { headers: auth })).rejects.toThrow("This device isn't registered for cloud sync yet.");
    expect(seen).toEqual([]);
  });

  it('sends a JSON body as JSON text', async () => {
    await failureOf(api('/api/organizations/branches/join', { method: 'POST', headers: auth, body: { code: 'AB12' }, retries: 0 }));
    const sent = fake.log.find((e) => e.path === '/api/organizations/branches/join');
    expect(sent).toMatchObject({ method: 'POST', contentType: 'application/json', body: { code: 'AB12' }, authorization: auth.Authorization });
  });
});

describe('listDevices', () => {
  it('records whether this device is the main one', async () => {
    const biz = fake.addBusiness();
    const token = fake.mintToken(biz, 'device-a');
    fake.mintToken(biz, 'device-b');
    await storeDeviceToken(token);
    fake.setPrimary(biz, 'device-a');
    const { devices } = await listDevices();
    expect(devices.map((d) => [d.deviceId, d.isCurrent, d.isPrimary])).toEqual([
      ['device-a', true, true],
      ['device-b', false, false],
    ]);
    expect(isPrimaryDevice()).toBe(true);
    fake.setPrimary(biz, 'device-b');
    await listDevices();
    expect(isPrimaryDevice()).toBe(false);
  });

  it('refuses without a device credential', async () => {
    await expect(listDevices()).rejects.toThrow("This device isn't registered for cloud sync yet.");
  });
});

describe('key escrow', () => {
  let biz: string;
  const keyRequests = () => fake.log.filter((e) => e.path === '/api/devices/key').map((e) => e.method);
  const localKey = () => invoke<string>('get_or_create_db_key', {});

  beforeEach(async () => {
    biz = fake.addBusiness();
    await storeDeviceToken(fake.mintToken(biz, 'device-k'));
    // Storing the credential deposits the key in the background: let it finish, then start counting.
    await expect
      .poll(() => fake.log.some((e) => e.path === '/api/devices/key' && e.method === 'PUT' && e.status === 200), { timeout: 20_000 })
      .toBe(true);
    expect(fake.account.escrowKey('device-k')).toBe(await localKey());
    // The deposit's answer has reached the page once its own bookkeeping is done: only microtasks remain.
    await new Promise((done) => setTimeout(done, 100));
    fake.clearLog();
  });

  it.each([
    ['the same key escrowed', (k: string) => k, ['GET']],
    ['none escrowed (404)', () => undefined, ['GET', 'PUT']],
    ['another key escrowed', () => 'ab'.repeat(32), ['GET', 'PUT']],
  ])('with %s, deposits only when it differs', async (_case, escrowed, methods) => {
    const key = await localKey();
    fake.account.setEscrowKey('device-k', escrowed(key));
    await reconcileDeviceKeyEscrow();
    expect(keyRequests()).toEqual(methods);
    expect(fake.account.escrowKey('device-k')).toBe(key);
  });

  it('a credential stored while a deposit for the last one runs gets its own deposit', async () => {
    fake.setSwitch('devices-key-get', { slowMs: 300, times: 1 });
    const first = reconcileDeviceKeyEscrow();
    await vi.waitFor(() => {
      expect(fake.log.some((e) => e.path === '/api/devices/key')).toBe(true);
    });
    const other = fake.addBusiness();
    await storeDeviceToken(fake.mintToken(other, 'device-n'));
    await first;
    expect(fake.account.escrowKey('device-n')).toBe(await localKey());
  });

  it('hands a 401 to device eviction and deposits nothing', async () => {
    const sources: string[] = [];
    setEscrowRemovedHandler((source) => {
      sources.push(source);
    });
    fake.setSwitch('devices-key-get', { status: 401 });
    await reconcileDeviceKeyEscrow();
    setEscrowRemovedHandler(undefined);
    expect(sources).toEqual(['escrow']);
    expect(keyRequests()).toEqual(['GET']);
  });

  it('never offers or adopts an escrowed text that is not a key', async () => {
    fake.setSwitch('devices-key-get', { status: 200, body: JSON.stringify({ encryptionKey: 'not-a-key' }) });
    expect(await fetchEscrowKey()).toBeNull();
    fake.setSwitch('devices-key-get', { status: 200, body: JSON.stringify({ encryptionKey: 'not-a-key' }) });
    expect(await recoverDbKeyFromEscrow(false)).toBe(false);
  });

  it('answers the escrowed key, and null without a credential', async () => {
    expect(await fetchEscrowKey()).toBe(await localKey());
    await storeDeviceToken('');
    expect(await fetchEscrowKey()).toBeNull();
    expect(await recoverDbKeyFromEscrow(true)).toBe(false);
  });
});
