/**
 * A server and a counter of the local network, for the counter's service
 * tests. The server is a real `quillmer --serve` whose own shop is migrated
 * and seeded by the file's ordinary (standalone) data layer and whose LAN
 * server runs on a free port. The counter is a second `quillmer --serve`
 * (its credential store and device commands) with a second, fresh copy of
 * the front-end modules loaded in client mode, as a counter page loads
 * them: the data layer chooses its driver once, when it is first imported.
 *
 * Every request the counter sends to the server passes a recorder, which
 * can also stand in for a lost server (`failWhen`) or for an answer lost
 * on its way back (`loseAnswerWhen`).
 */
import { afterAll, beforeAll, vi } from 'vitest';
import { configureHost, invoke } from '../src/host';
import { freshCatalogueDatabase } from '../src/catalogue/testing';
import { installMemoryStorage } from './database';
import { startNativeServer, type NativeServer } from './native-server';
import { freePort } from './ports';

export const COUNTER_DEVICE_ID = 'HW-L-counter0000000000000001';

export interface SentRequest {
  path: string;
  body: unknown;
}

export interface CounterModules {
  database: typeof import('../src/data/database');
  driver: typeof import('../src/lan/driver');
  client: typeof import('../src/lan/client');
  knownServers: typeof import('../src/lan/knownServers');
  settings: typeof import('../src/settings/store');
  orders: typeof import('../src/pos/sale/orders');
  identity: typeof import('../src/data/identity');
  products: typeof import('../src/catalogue/products');
  users: typeof import('../src/access/users');
  roles: typeof import('../src/access/roles');
  businessProfile: typeof import('../src/access/businessProfile');
}

export interface LanPair {
  /** "127.0.0.1:PORT" of the server's LAN server. */
  host: string;
  pin: string;
  counter: CounterModules;
  /** Every request to the server since the last `clearSent`, in the order sent. */
  sent: SentRequest[];
  clearSent(): void;
  /** While set, a request it answers true for fails as a lost server would (a network error). */
  failWhen: ((request: SentRequest) => boolean) | undefined;
  /** While set, a request it answers true for is carried out by the server, and its answer is lost on the way back, as `howAnswerIsLost` says. */
  loseAnswerWhen: ((request: SentRequest) => boolean) | undefined;
  /**
   * 'no answer': a network error (the default). 'sent again': the connection
   * closed before any byte of the answer and the browser sent the request
   * once more, as it does on a kept-alive connection; the page gets the
   * second answer. 'broken': what came back is not the server's answer (a
   * proxy's page).
   */
  howAnswerIsLost: 'no answer' | 'sent again' | 'broken';
}


/**
 * Starts both for the file. `seed` runs on the server's data layer once its
 * own shop is migrated, before the LAN server starts.
 */
export function startLanPair(seed: () => Promise<void> = () => Promise.resolve()): () => LanPair {
  let server: NativeServer | undefined;
  let counterServer: NativeServer | undefined;
  let pair: LanPair | undefined;
  let restoreFetch: () => void = () => undefined;
  installMemoryStorage();
  beforeAll(async () => {
    [server, counterServer] = await Promise.all([startNativeServer(), startNativeServer()]);
    configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main' });
    // The LAN server always serves the own shop's database.
    await freshCatalogueDatabase(() => {
      localStorage.removeItem('quillmer-active-workspace');
      return 'own';
    });
    await seed();
    const port = await freePort();
    const pin = await invoke<string>('start_lan_server', { port });
    const host = `127.0.0.1:${port}`;

    const sent: SentRequest[] = [];
    const realFetch = globalThis.fetch;
    const state: LanPair = {
      host,
      pin,
      counter: undefined as unknown as CounterModules,
      sent,
      clearSent: () => sent.splice(0),
      failWhen: undefined,
      loseAnswerWhen: undefined,
      howAnswerIsLost: 'no answer',
    };
    // Kept for the whole file (the runner undoes stubbed globals before each test).
    globalThis.fetch = async (input: string | URL | Request, init?: RequestInit) => {
      const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
      if (url.host === host) {
        const request = { path: url.pathname, body: typeof init?.body === 'string' ? (JSON.parse(init.body) as unknown) : undefined };
        sent.push(request);
        if (state.failWhen?.(request)) throw new TypeError('fetch failed');
        if (state.loseAnswerWhen?.(request)) {
          await (await realFetch(input, init)).text();
          if (state.howAnswerIsLost === 'sent again') return realFetch(input, init);
          if (state.howAnswerIsLost === 'broken') return new Response('<html><body>502 Bad Gateway</body></html>', { status: 502 });
          throw new TypeError('fetch failed');
        }
      }
      return realFetch(input, init);
    };
    restoreFetch = () => {
      globalThis.fetch = realFetch;
    };

    // The counter's page: its own device, in client mode, loading every module afresh.
    localStorage.setItem('device_id', COUNTER_DEVICE_ID);
    localStorage.setItem('quillmer-lan-mode', 'client');
    localStorage.setItem('quillmer-server-host', host);
    vi.resetModules();
    const host2 = await import('../src/host');
    host2.configureHost({ baseUrl: counterServer.baseUrl, token: counterServer.token, window: 'main' });
    const catalogues = await import('../src/i18n/catalogues');
    await catalogues.loadCatalogue('en');
    state.counter = {
      database: await import('../src/data/database'),
      driver: await import('../src/lan/driver'),
      client: await import('../src/lan/client'),
      knownServers: await import('../src/lan/knownServers'),
      settings: await import('../src/settings/store'),
      orders: await import('../src/pos/sale/orders'),
      identity: await import('../src/data/identity'),
      products: await import('../src/catalogue/products'),
      users: await import('../src/access/users'),
      roles: await import('../src/access/roles'),
      businessProfile: await import('../src/access/businessProfile'),
    };
    const { token } = await state.counter.client.connectToServer(host, pin, COUNTER_DEVICE_ID, null);
    state.counter.settings.useSettingsStore.getState().setSessionToken(token);
    await state.counter.settings.flushSessionTokenWrites();
    pair = state;
  }, 120_000);
  afterAll(async () => {
    restoreFetch();
    await Promise.all([server?.stop(), counterServer?.stop()]);
  });
  return () => {
    if (!pair) throw new Error('the server and counter have not started');
    return pair;
  };
}
