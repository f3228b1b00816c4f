// @vitest-environment jsdom
/**
 * Live refresh from the local network against the real binary, whose LAN
 * server runs on a free port: a counter's event stream hands the server's
 * change notices to the stores, the full refetch on opening is spaced 10 s
 * apart (by an injected clock) while the stream is opened again after a
 * lost server, a stream refused after the server's restart pairs again
 * with the remembered PIN, a stop during the reconnect delay prevents it, and a server
 * device hears its counters' writes as "db:change", its counter receipts and
 * dashboard following every sales, stock or money table they write.
 */
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { freePort } from '../../test/ports';
import { freshCatalogueDatabase } from '../catalogue/testing';
import { onTableChange } from '../data/changes';
import { installDashboardLiveRefresh } from '../dashboard/liveRefresh';
import { dashboardCacheKey, dashboardSourceQueries, useDashboardStore } from '../dashboard/store';
import { installReceiptsLiveRefresh } from '../pos/receipts/liveRefresh';
import { ORDERS_REFRESH_EVENT } from '../pos/returns/returnStore';
import { invoke } from '../host';
import { ACTIVE_WORKSPACE_KEY } from '../workspace/workspaces';
import { connectToServer } from './client';
import { lanRequest } from './http';
import { rememberServer } from './knownServers';
import { useSettingsStore } from '../settings/store';
import { listenToCounterChanges, RECONNECT_MS, setLiveSyncClock, sseSyncOpen, startSseSync, stopSseSync } from './liveSync';

startFileNativeServer();
silenceConsoleInEachTest();

let port = 0;
let host = '';
let token = '';
let now = 1_000_000;
const removers: (() => void)[] = [];
const realFetch = globalThis.fetch;
/** Event streams opened with an answer so far, and the way to cut the open one as a lost network would. */
let streamOpenings = 0;
let cutOpen: (() => void) | null = null;
const cutStream = () => {
  cutOpen?.();
};

beforeAll(async () => {
  const quiet = vi.spyOn(console, 'log').mockImplementation(() => undefined);
  try {
    await freshCatalogueDatabase(() => {
      localStorage.removeItem(ACTIVE_WORKSPACE_KEY);
      return 'own';
    });
  } finally {
    quiet.mockRestore();
  }
  port = await freePort();
  host = `127.0.0.1:${port}`;
  // The stream passes a relay the test can cut while the server keeps the session.
  globalThis.fetch = async (input: string | URL | Request, init?: RequestInit) => {
    const reply = await realFetch(input, init);
    const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
    if (url.pathname !== '/api/events' || !reply.ok || !reply.body) return reply;
    streamOpenings += 1;
    const source = reply.body.getReader();
    const relay = new ReadableStream<Uint8Array>({
      start(controller) {
        cutOpen = () => {
          controller.error(new TypeError('network lost'));
          void source.cancel().catch(() => undefined);
        };
      },
      async pull(controller) {
        const { value, done } = await source.read();
        if (done) controller.close();
        else controller.enqueue(value);
      },
      cancel() {
        void source.cancel().catch(() => undefined);
      },
    });
    return new Response(relay, { status: reply.status, headers: reply.headers });
  };
}, 60_000);

let pin = '';

beforeEach(async () => {
  now = 1_000_000;
  setLiveSyncClock(() => now);
  pin = await invoke<string>('start_lan_server', { port });
  ({ token } = await connectToServer(host, pin, 'HW-L-counter-sync', null));
});

afterEach(async () => {
  stopSseSync();
  for (const remove of removers.splice(0)) remove();
  localStorage.removeItem(ACTIVE_WORKSPACE_KEY);
  await invoke('stop_lan_server', {});
});

afterAll(() => {
  globalThis.fetch = realFetch;
  setLiveSyncClock();
});

/** Counts the calls of a refresh registered for the table. */
function watchTable(table: string): { calls: number } {
  const seen = { calls: 0 };
  removers.push(
    onTableChange(table, () => {
      seen.calls += 1;
    }),
  );
  return seen;
}

/**
 * Starts the counter's stream and waits until it is held at both ends: the
 * server lists it and the counter has its answer. The server can list it
 * before the answer reaches the counter, and a count read in between is
 * one opening short.
 */
async function startHeld(session: string): Promise<void> {
  const before = streamOpenings;
  startSseSync(host, session);
  await vi.waitFor(async () => {
    const clients = await invoke<unknown[]>('get_connected_clients', {});
    expect(clients).toHaveLength(1);
    expect(streamOpenings).toBe(before + 1);
  });
}

describe('a counter', () => {
  it('hears every table the server announces, and only while the stream is held', async () => {
    const orders = watchTable('orders');
    const stocks = watchTable('stocks');
    await startHeld(token);
    // The opening's refetch runs every refresh once.
    await vi.waitFor(() => {
      expect([orders.calls, stocks.calls]).toEqual([1, 1]);
    });
    await invoke('broadcast_change', { table: 'orders' });
    await invoke('broadcast_change', { table: 'stocks' });
    await invoke('broadcast_change', { table: 'orders' });
    await vi.waitFor(() => {
      expect([orders.calls, stocks.calls]).toEqual([3, 2]);
    });
    stopSseSync();
    await invoke('broadcast_change', { table: 'orders' });
    await new Promise((done) => setTimeout(done, 200));
    expect(orders.calls).toBe(3);
  });

  it("a counter's own write through the server comes back as a notice", async () => {
    const brands = watchTable('brands');
    await startHeld(token);
    await vi.waitFor(() => {
      expect(brands.calls).toBe(1);
    });
    const reply = await lanRequest(host, '/api/query', {
      method: 'POST',
      token,
      body: JSON.stringify({ sql: "UPDATE brands SET name = name WHERE id = 'none'", params: [], method: 'run' }),
    });
    expect(reply.status).toBe(200);
    await vi.waitFor(() => {
      expect(brands.calls).toBe(2);
    });
  });

  it.each([
    { gap: 5_000, refetches: 1 },
    { gap: 11_000, refetches: 2 },
  ])('refetches the stores on opening; a stream lost and opened again $gap ms later refetches $refetches time(s) in all', async ({ gap, refetches }) => {
    // Any registered refresh stands for the stores: refreshAllStores runs each once.
    const refetch = watchTable('products');
    startSseSync(host, token);
    await vi.waitFor(() => {
      expect(refetch.calls).toBe(1);
    });
    const opened = streamOpenings;
    now += gap;
    cutStream();
    await vi.waitFor(
      () => {
        expect(streamOpenings).toBe(opened + 1);
      },
      { timeout: RECONNECT_MS + 5_000 },
    );
    await new Promise((done) => setTimeout(done, 300));
    expect(refetch.calls).toBe(refetches);
  }, 20_000);

  it('a stream refused after the server restarted pairs again with the remembered PIN and opens with the new session', async () => {
    useSettingsStore.getState().setServerHost(host);
    useSettingsStore.getState().setSessionToken(token);
    await rememberServer(host, 'Shop', pin);
    await startHeld(token);
    const opened = streamOpenings;
    // The restart forgets every session and closes the stream.
    await invoke('stop_lan_server', {});
    expect(await invoke<string>('start_lan_server', { port })).toBe(pin);
    await vi.waitFor(
      async () => {
        expect(streamOpenings).toBe(opened + 1);
        expect(await invoke<unknown[]>('get_connected_clients', {})).toHaveLength(1);
      },
      { timeout: RECONNECT_MS + 10_000 },
    );
    const fresh = useSettingsStore.getState().sessionToken;
    expect(fresh).toBeTruthy();
    expect(fresh).not.toBe(token);
    // The old session stays refused; the new one is the server's.
    const old = await lanRequest(host, '/api/query', { method: 'POST', token, body: JSON.stringify({ sql: 'SELECT 1', params: [], method: 'all' }) });
    expect(old.status).toBe(401);
  }, 30_000);

  it('a stop during the reconnect delay prevents the reconnect', async () => {
    await startHeld(token);
    const opened = streamOpenings;
    cutStream();
    await vi.waitFor(() => {
      expect(sseSyncOpen()).toBe(false);
    });
    stopSseSync();
    await new Promise((done) => setTimeout(done, RECONNECT_MS + 500));
    expect(sseSyncOpen()).toBe(false);
    expect(streamOpenings).toBe(opened);
  }, 15_000);
});

describe('a server device', () => {
  it("hears its counters' writes as db:change in its own shop", async () => {
    const brands = watchTable('brands');
    removers.push(listenToCounterChanges());
    // The subscription is under way once the first notice arrives; repeat until it does.
    await vi.waitFor(async () => {
      await lanRequest(host, '/api/query', {
        method: 'POST',
        token,
        body: JSON.stringify({ sql: "UPDATE brands SET name = name WHERE id = 'none'", params: [], method: 'run' }),
      });
      expect(brands.calls).toBeGreaterThan(0);
    });
  });

  it.each(['orders', 'payments', 'stocks', 'customer_transactions'])(
    "refreshes its counter receipts and its dashboard on a counter's write to %s, without a Refresh",
    async (table) => {
      const receipts = vi.fn();
      window.addEventListener(ORDERS_REFRESH_EVENT, receipts);
      removers.push(() => {
        window.removeEventListener(ORDERS_REFRESH_EVENT, receipts);
      });
      // The dashboard holds an old figure for the chosen range.
      const dashboard = useDashboardStore.getState();
      const key = dashboardCacheKey('sales.summary', dashboard.range, 'shop:anon');
      useDashboardStore.setState({ scope: 'shop:anon', cache: { [key]: 'before the sale' } });
      const realQuery = dashboardSourceQueries['sales.summary'];
      dashboardSourceQueries['sales.summary'] = () => Promise.resolve('after the sale');
      removers.push(() => {
        dashboardSourceQueries['sales.summary'] = realQuery;
      });
      removers.push(installReceiptsLiveRefresh(0), installDashboardLiveRefresh(0), listenToCounterChanges());
      await vi.waitFor(async () => {
        await lanRequest(host, '/api/query', {
          method: 'POST',
          token,
          body: JSON.stringify({ sql: `UPDATE ${table} SET id = id WHERE id = 'none'`, params: [], method: 'run' }),
        });
        expect(receipts).toHaveBeenCalled();
        expect(useDashboardStore.getState().cache[key]).toBe('after the sale');
      });
    },
  );

  it('in a branch workspace does not listen', async () => {
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, 'branch-1');
    const brands = watchTable('brands');
    removers.push(listenToCounterChanges());
    await lanRequest(host, '/api/query', {
      method: 'POST',
      token,
      body: JSON.stringify({ sql: "UPDATE brands SET name = name WHERE id = 'none'", params: [], method: 'run' }),
    });
    await new Promise((done) => setTimeout(done, 300));
    expect(brands.calls).toBe(0);
  });
});
