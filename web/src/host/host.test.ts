// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Host = typeof import('./index');

/** Loads the host module afresh, as a page load would, at the given address. */
async function loadHost(url: string, stored?: string): Promise<Host> {
  window.history.replaceState(null, '', url);
  if (stored !== undefined) window.sessionStorage.setItem('quillmer-ipc-token', stored);
  vi.resetModules();
  return import('./index');
}

/**
 * The page's origin: records every request but the read of the start's
 * launch id (GET /launch, made when a socket opens, never a call), which it
 * answers apart.
 */
function stubFetch(status: number, body: string) {
  const fetch = vi.fn((_url: string, _init?: RequestInit) => Promise.resolve(new Response(body, { status })));
  vi.stubGlobal('fetch', (url: string, init?: RequestInit) =>
    url === '/launch' ? Promise.resolve(new Response('"launch-1"', { status: 200 })) : fetch(url, init),
  );
  return fetch;
}

function requestOf(fetch: ReturnType<typeof stubFetch>, index = 0) {
  const call = fetch.mock.calls[index];
  if (!call) throw new Error(`fetch was not called ${index + 1} time(s)`);
  const [url, init] = call;
  return { url, init, headers: new Headers(init?.headers) };
}

function stubWebview(reply: () => Promise<unknown>) {
  const postMessage = vi.fn((_message: string) => reply());
  window.webkit = { messageHandlers: { quillmer: { postMessage } } };
  return postMessage;
}

beforeEach(() => {
  window.sessionStorage.clear();
  delete window.webkit;
  delete window.__quillmerDispatch;
  // A page without sockets calls over HTTP; the socket's own tests put one back.
  vi.stubGlobal('WebSocket', undefined);
});

afterEach(() => {
  delete window.webkit;
});

describe('launch token and window label', () => {
  it.each<{ url: string; stored?: string; token: string | null; address: string; label: string }>([
    { url: '/#token=abc123', token: 'abc123', address: '/#/', label: 'main' },
    { url: '/?ivra#token=t0k', token: 't0k', address: '/?ivra#/', label: 'ivra' },
    { url: '/#token=fresh', stored: 'old', token: 'fresh', address: '/#/', label: 'main' },
    { url: '/#/', stored: 'kept', token: 'kept', address: '/#/', label: 'main' },
    { url: '/#/sales', token: null, address: '/#/sales', label: 'main' },
    { url: '/?a=1&ivra', token: null, address: '/?a=1&ivra', label: 'ivra' },
    { url: '/?ivrax', token: null, address: '/?ivrax', label: 'main' },
    { url: '/#/?ivra', token: null, address: '/#/?ivra', label: 'main' },
  ])('at $url (stored $stored)', async ({ url, stored, token, address, label }) => {
    const host = await loadHost(url, stored);
    const { pathname, search, hash } = window.location;
    expect(pathname + search + hash).toBe(address);
    expect(window.sessionStorage.getItem('quillmer-ipc-token')).toBe(token);
    expect(host.currentWindowLabel()).toBe(label);

    const fetch = stubFetch(200, 'null');
    await host.invoke('cancel_ai_query');
    const { headers } = requestOf(fetch);
    expect(headers.get('authorization')).toBe(token === null ? null : `Bearer ${token}`);
    expect(headers.get('x-quillmer-window')).toBe(label);
  });
});

describe('desktop window transport', () => {
  it.each<{ reply: () => Promise<unknown>; outcome: { value: unknown } | { error: string | RegExp } }>([
    { reply: () => Promise.resolve('{"ok":true,"value":{"a":[1,2]}}'), outcome: { value: { a: [1, 2] } } },
    { reply: () => Promise.resolve('{"ok":true,"value":null}'), outcome: { value: null } },
    { reply: () => Promise.resolve('{"ok":true,"value":false}'), outcome: { value: false } },
    { reply: () => Promise.resolve('{"ok":false,"error":"Command nope not found"}'), outcome: { error: 'Command nope not found' } },
    { reply: () => Promise.resolve('{"ok":false,"error":""}'), outcome: { error: '' } },
    { reply: () => Promise.resolve('{"ok":false}'), outcome: { error: /^ipc transport error: / } },
    { reply: () => Promise.resolve('not json'), outcome: { error: /^ipc transport error: / } },
    { reply: () => Promise.resolve({ ok: true, value: 1 }), outcome: { error: /^ipc transport error: / } },
    { reply: () => Promise.reject(new Error('handler gone')), outcome: { error: 'ipc transport error: handler gone' } },
  ])('settles reply %# as its envelope says', async ({ reply, outcome }) => {
    const host = await loadHost('/');
    stubWebview(reply);
    const fetch = stubFetch(500, '');
    const result = host.invoke('some_command', { k: 1 });
    if ('value' in outcome) await expect(result).resolves.toEqual(outcome.value);
    else if (typeof outcome.error === 'string') await expect(result).rejects.toBe(outcome.error);
    else await expect(result).rejects.toMatch(outcome.error);
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each<{ args: Record<string, unknown> | Uint8Array | undefined; message: unknown }>([
    { args: { enabled: true, nested: { list: [1] } }, message: { cmd: 'c|x', args: { enabled: true, nested: { list: [1] } } } },
    { args: undefined, message: { cmd: 'c|x', args: {} } },
    { args: new Uint8Array([9, 0, 127, 255, 9]).subarray(1, 4), message: { cmd: 'c|x', bytes: [0, 127, 255] } },
    { args: new Uint8Array(0), message: { cmd: 'c|x', bytes: [] } },
  ])('posts $message', async ({ args, message }) => {
    const host = await loadHost('/');
    const postMessage = stubWebview(() => Promise.resolve('{"ok":true,"value":null}'));
    await host.invoke('c|x', args);
    expect(postMessage).toHaveBeenCalledTimes(1);
    const sent = postMessage.mock.calls[0]?.[0];
    expect(typeof sent).toBe('string');
    expect(JSON.parse(sent ?? '')).toEqual(message);
  });

  it('fans dispatched events out to the listeners of that name only', async () => {
    const host = await loadHost('/');
    const postMessage = stubWebview(() => Promise.resolve('{"ok":true,"value":null}'));
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const seen: string[] = [];
    const stopThrowing = await host.listen('sync:done', () => {
      throw new Error('listener bug');
    });
    const stopA = await host.listen<{ n: number }>('sync:done', (p) => seen.push(`a${p.n}`));
    const stopB = await host.listen<{ n: number }>('sync:done', (p) => seen.push(`b${p.n}`));
    const stopOther = await host.listen('other', () => seen.push('other'));

    const dispatch = window.__quillmerDispatch;
    expect(dispatch).toBeTypeOf('function');
    dispatch?.('sync:done', { n: 1 });
    stopA();
    stopA();
    dispatch?.('sync:done', { n: 2 });
    stopB();
    stopThrowing();
    dispatch?.('sync:done', { n: 3 });

    expect(seen).toEqual(['a1', 'b1', 'b2']);
    expect(error).toHaveBeenCalledTimes(2);
    stopOther();
    // Subscribing in the window is local: nothing is sent to native code.
    expect(postMessage).not.toHaveBeenCalled();
  });
});

describe('loopback transport', () => {
  it('posts JSON arguments to the URL-encoded command name', async () => {
    const host = await loadHost('/#token=abc');
    const fetch = stubFetch(200, '{"rows":[]}');
    await expect(host.invoke('plugin:sql|execute', { db: 'a b', values: [1] })).resolves.toEqual({ rows: [] });
    const { url, init, headers } = requestOf(fetch);
    expect(url).toBe('/ipc/plugin%3Asql%7Cexecute');
    expect(init?.method).toBe('POST');
    expect(headers.get('content-type')).toBe('application/json');
    expect(JSON.parse(init?.body as string)).toEqual({ db: 'a b', values: [1] });
  });

  it('posts a bytes payload as exactly those raw bytes', async () => {
    const host = await loadHost('/#token=abc');
    const fetch = stubFetch(200, 'null');
    await host.invoke('save_upload', new Uint8Array([9, 1, 2, 255, 9]).subarray(1, 4));
    const { init, headers } = requestOf(fetch);
    expect(headers.get('content-type')).toBe('application/octet-stream');
    const sent = await new Response(init?.body).arrayBuffer();
    expect([...new Uint8Array(sent)]).toEqual([1, 2, 255]);
  });

  it.each<{ status: number; body: string; outcome: { value: unknown } | { error: string | RegExp } }>([
    { status: 200, body: '{"x":1}', outcome: { value: { x: 1 } } },
    { status: 200, body: 'null', outcome: { value: null } },
    { status: 200, body: '', outcome: { error: /^ipc transport error: / } },
    { status: 400, body: '"Command nope not found"', outcome: { error: 'Command nope not found' } },
    { status: 400, body: '"line one\\nline \\"two\\""', outcome: { error: 'line one\nline "two"' } },
    { status: 400, body: '{"error":"x"}', outcome: { error: /^ipc transport error: / } },
    { status: 401, body: '"no"', outcome: { error: 'ipc transport error: HTTP 401' } },
    { status: 403, body: '', outcome: { error: 'ipc transport error: HTTP 403' } },
    { status: 404, body: '', outcome: { error: 'ipc transport error: HTTP 404' } },
    { status: 500, body: '"boom"', outcome: { error: 'ipc transport error: HTTP 500' } },
  ])('maps status $status with body $body', async ({ status, body, outcome }) => {
    const host = await loadHost('/#token=abc');
    stubFetch(status, body);
    const result = host.invoke('cmd');
    if ('value' in outcome) await expect(result).resolves.toEqual(outcome.value);
    else if (typeof outcome.error === 'string') await expect(result).rejects.toBe(outcome.error);
    else await expect(result).rejects.toMatch(outcome.error);
  });

  it('rejects a network failure with a transport text', async () => {
    const host = await loadHost('/#token=abc');
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('Failed to fetch')));
    await expect(host.invoke('cmd')).rejects.toBe('ipc transport error: Failed to fetch');
  });

  it('sends calls to the configured server, ignoring a window bridge', async () => {
    const host = await loadHost('/?ivra#token=page');
    const postMessage = stubWebview(() => Promise.resolve('{"ok":true,"value":1}'));
    host.configureHost({ baseUrl: 'http://127.0.0.1:4567/', token: 'node' });
    const fetch = stubFetch(200, '2');
    await expect(host.invoke('cmd')).resolves.toBe(2);
    const { url, headers } = requestOf(fetch);
    expect(url).toBe('http://127.0.0.1:4567/ipc/cmd');
    expect(headers.get('authorization')).toBe('Bearer node');
    expect(host.currentWindowLabel()).toBe('ivra');
    expect(postMessage).not.toHaveBeenCalled();
  });
});

class FakeEventSource {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSED = 2;
  static instances: FakeEventSource[] = [];
  readyState = FakeEventSource.CONNECTING;
  readonly url: string;
  private readonly handlers = new Map<string, ((event: Event) => void)[]>();

  constructor(url: string) {
    this.url = url;
    FakeEventSource.instances.push(this);
  }

  addEventListener(name: string, handler: (event: Event) => void): void {
    this.handlers.set(name, [...(this.handlers.get(name) ?? []), handler]);
  }

  close(): void {
    this.readyState = FakeEventSource.CLOSED;
  }

  fire(name: string, data?: string): void {
    const event = data === undefined ? new Event(name) : new MessageEvent(name, { data });
    for (const handler of this.handlers.get(name) ?? []) handler(event);
  }

  open(): void {
    this.readyState = FakeEventSource.OPEN;
    this.fire('open');
  }
}

describe('loopback events in a browser', () => {
  beforeEach(() => {
    FakeEventSource.instances = [];
    vi.stubGlobal('EventSource', FakeEventSource);
  });

  function only(): FakeEventSource {
    expect(FakeEventSource.instances).toHaveLength(1);
    const source = FakeEventSource.instances[0];
    if (!source) throw new Error('no event source');
    return source;
  }

  it('shares one stream, routes events by name and closes it with the last listener', async () => {
    const host = await loadHost('/?ivra#token=abc');
    const seen: unknown[] = [];
    const firstListen = host.listen('a', (p) => seen.push(['a', p]));
    const source = only();
    expect(source.url).toBe('/events?window=ivra&token=abc');
    source.open();
    const stopA = await firstListen;
    const stopB = await host.listen('b', (p) => seen.push(['b', p]));
    only();

    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    source.fire('a', '{"n":1}');
    source.fire('b', 'not json');
    source.fire('b', '[2]');
    expect(seen).toEqual([['a', { n: 1 }], ['b', [2]]]);
    expect(error).toHaveBeenCalledTimes(1);

    stopA();
    expect(source.readyState).toBe(FakeEventSource.OPEN);
    stopB();
    expect(source.readyState).toBe(FakeEventSource.CLOSED);
  });

  it('rejects a refused stream with a transport text and retries on the next listen', async () => {
    const host = await loadHost('/#token=abc');
    const listening = host.listen('a', () => undefined);
    const refused = only();
    refused.readyState = FakeEventSource.CLOSED;
    refused.fire('error');
    await expect(listening).rejects.toBe('ipc transport error: event stream refused');

    const again = host.listen('a', () => undefined);
    expect(FakeEventSource.instances).toHaveLength(2);
    FakeEventSource.instances[1]?.open();
    const stop = await again;
    stop();
  });
});

/** A page's socket whose server side the test plays. */
class FakeWebSocket {
  static instances: FakeWebSocket[] = [];
  readonly url: string;
  binaryType = 'blob';
  readonly sent: (string | Uint8Array)[] = [];
  private readonly handlers = new Map<string, ((event: Event) => void)[]>();

  constructor(url: string) {
    this.url = url;
    FakeWebSocket.instances.push(this);
  }

  addEventListener(name: string, handler: (event: Event) => void): void {
    this.handlers.set(name, [...(this.handlers.get(name) ?? []), handler]);
  }

  send(data: string | Uint8Array): void {
    this.sent.push(data);
  }

  close(): void {
    this.fire('close');
  }

  fire(name: string, data?: string): void {
    const event = data === undefined ? new Event(name) : new MessageEvent(name, { data });
    for (const handler of this.handlers.get(name) ?? []) handler(event);
  }

  /** The last call sent as text, parsed. */
  lastCall(): { id: number; cmd: string; args: unknown } {
    const text = this.sent[this.sent.length - 1];
    if (typeof text !== 'string') throw new Error('no text message sent');
    return JSON.parse(text) as { id: number; cmd: string; args: unknown };
  }
}

describe('page socket', () => {
  beforeEach(() => {
    FakeWebSocket.instances = [];
    vi.stubGlobal('WebSocket', FakeWebSocket);
  });

  function socketAt(index: number): FakeWebSocket {
    const socket = FakeWebSocket.instances[index];
    if (!socket) throw new Error(`no socket ${index}`);
    return socket;
  }

  async function sent(socket: FakeWebSocket, count: number): Promise<void> {
    await vi.waitFor(() => {
      expect(socket.sent).toHaveLength(count);
    });
  }

  it('sends each call with an id and settles it by the answer with that id', async () => {
    const host = await loadHost('/?ivra#token=abc');
    const fetch = stubFetch(500, '');
    const first = host.invoke('plugin:sql|select', { db: 'a', values: [1] });
    const socket = socketAt(0);
    expect(socket.url).toBe('ws://localhost:3000/ws?window=ivra&token=abc');
    socket.fire('open');
    await sent(socket, 1);
    expect(socket.lastCall()).toEqual({ id: 1, cmd: 'plugin:sql|select', args: { db: 'a', values: [1] } });
    const second = host.invoke('cancel_ai_query');
    const third = host.invoke('fails');
    await sent(socket, 3);
    // Answered out of order, as slow and quick commands are.
    socket.fire('message', '{"id":3,"error":"line one\\nline two"}');
    socket.fire('message', '{"id":2,"value":null}');
    socket.fire('message', '{"id":1,"value":[{"one":1}]}');
    await expect(first).resolves.toEqual([{ one: 1 }]);
    await expect(second).resolves.toBeNull();
    await expect(third).rejects.toBe('line one\nline two');
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(fetch).not.toHaveBeenCalled();
  });

  it('sends bytes as the call header, a newline and exactly those bytes', async () => {
    const host = await loadHost('/#token=abc');
    const call = host.invoke('save_upload', new Uint8Array([9, 1, 10, 255, 9]).subarray(1, 4));
    const socket = socketAt(0);
    socket.fire('open');
    await sent(socket, 1);
    const message = socket.sent[0];
    expect(message).toBeInstanceOf(Uint8Array);
    const bytes = message as Uint8Array;
    const newline = bytes.indexOf(10);
    expect(JSON.parse(new TextDecoder().decode(bytes.subarray(0, newline)))).toEqual({ id: 1, cmd: 'save_upload' });
    expect([...bytes.subarray(newline + 1)]).toEqual([1, 10, 255]);
    socket.fire('message', '{"id":1,"value":"saved"}');
    await expect(call).resolves.toBe('saved');
  });

  it('sends a byte-array argument after the other arguments, the header naming it; other calls stay JSON', async () => {
    const host = await loadHost('/#token=abc');
    const call = host.invoke('save_binary_file', { filename: 'بل.csv', bytes: new Uint8Array([9, 0, 10, 255, 9]).subarray(1, 4) });
    const plain = host.invoke('save_csv_file', { filename: 'a.csv', content: 'x' });
    const socket = socketAt(0);
    socket.fire('open');
    await sent(socket, 2);
    const bytes = socket.sent[0] as Uint8Array;
    expect(bytes).toBeInstanceOf(Uint8Array);
    const newline = bytes.indexOf(10);
    expect(JSON.parse(new TextDecoder().decode(bytes.subarray(0, newline)))).toEqual({
      id: 1,
      cmd: 'save_binary_file',
      args: { filename: 'بل.csv' },
      bytesKey: 'bytes',
    });
    expect([...bytes.subarray(newline + 1)]).toEqual([0, 10, 255]);
    expect(JSON.parse(socket.sent[1] as string)).toEqual({ id: 2, cmd: 'save_csv_file', args: { filename: 'a.csv', content: 'x' } });
    socket.fire('message', '{"id":1,"value":"saved"}');
    socket.fire('message', '{"id":2,"value":"saved too"}');
    await expect(call).resolves.toBe('saved');
    await expect(plain).resolves.toBe('saved too');
  });

  it('delivers events from the socket and reopens it when it closes under listeners', async () => {
    const host = await loadHost('/#token=abc');
    const seen: unknown[] = [];
    const listening = host.listen('scale:weight', (p) => seen.push(p));
    socketAt(0).fire('open');
    const stop = await listening;
    const pending = host.invoke('slow');
    await sent(socketAt(0), 1);
    socketAt(0).fire('message', '{"event":"scale:weight","payload":{"n":2}}');
    socketAt(0).fire('message', '{"event":"other","payload":1}');
    expect(seen).toEqual([{ n: 2 }]);

    // A call in flight cannot be answered any more; the listener gets a new socket.
    socketAt(0).close();
    await expect(pending).rejects.toBe('ipc transport error: socket closed');
    expect(FakeWebSocket.instances).toHaveLength(2);
    socketAt(1).fire('open');
    const again = host.invoke('cancel_ai_query');
    await sent(socketAt(1), 1);
    socketAt(1).fire('message', '{"id":1,"value":true}');
    await expect(again).resolves.toBe(true);
    socketAt(1).fire('message', '{"event":"scale:weight","payload":3}');
    expect(seen).toEqual([{ n: 2 }, 3]);
    stop();
  });

  it('sends the page’s first call over POST while the socket opens, and the calls after it through the socket', async () => {
    const host = await loadHost('/#token=abc');
    const fetch = stubFetch(200, '{"entries":{}}');
    // Answered with the socket still opening: the call did not wait for it.
    await expect(host.invokeBeforeSocketOpens('read_page_storage', {})).resolves.toEqual({ entries: {} });
    const request = requestOf(fetch);
    expect(request.url).toBe('/ipc/read_page_storage');
    expect(request.headers.get('Authorization')).toBe('Bearer abc');
    // It set the socket opening for the calls after it.
    expect(FakeWebSocket.instances).toHaveLength(1);
    const next = host.invoke('plugin:app|version');
    socketAt(0).fire('open');
    await sent(socketAt(0), 1);
    socketAt(0).fire('message', '{"id":1,"value":"1.0"}');
    await expect(next).resolves.toBe('1.0');
    // Once the socket is open, even this call goes through it.
    const later = host.invokeBeforeSocketOpens('read_page_storage', {});
    await sent(socketAt(0), 2);
    socketAt(0).fire('message', '{"id":2,"value":{"entries":{"a":"1"}}}');
    await expect(later).resolves.toEqual({ entries: { a: '1' } });
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('falls back to the POST route and the event stream when the socket is refused', async () => {
    const sources: string[] = [];
    vi.stubGlobal(
      'EventSource',
      class {
        static readonly CLOSED = 2;
        readyState = 0;
        constructor(url: string) {
          sources.push(url);
        }
        readonly listened: string[] = [];
        addEventListener(name: string): void {
          this.listened.push(name);
        }
        close(): void {
          this.readyState = 2;
        }
      },
    );
    const host = await loadHost('/#token=abc');
    const fetch = stubFetch(200, '{"x":1}');
    void host.listen('sync:done', () => undefined);
    const call = host.invoke('cmd', { a: 1 });
    // Refused (a wrong token answers 401): the socket closes without opening.
    socketAt(0).fire('close');
    await expect(call).resolves.toEqual({ x: 1 });
    expect(requestOf(fetch).url).toBe('/ipc/cmd');
    expect(sources).toEqual(['/events?window=main&token=abc']);
    // For the rest of the page's life: no second socket.
    await host.invoke('cmd');
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(fetch).toHaveBeenCalledTimes(2);
  });
});

describe('page socket fallback', () => {
  beforeEach(() => {
    FakeWebSocket.instances = [];
    vi.stubGlobal('WebSocket', FakeWebSocket);
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  function stubEventSource(): string[] {
    const sources: string[] = [];
    vi.stubGlobal(
      'EventSource',
      class {
        static readonly CLOSED = 2;
        readyState = 0;
        constructor(url: string) {
          sources.push(url);
        }
        addEventListener(): void {
          // The test looks only at which stream was opened.
        }
        close(): void {
          this.readyState = 2;
        }
      },
    );
    return sources;
  }

  it('gives up a socket that does not open in time and calls over POST', async () => {
    const host = await loadHost('/#token=abc');
    const fetch = stubFetch(200, '"over http"');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const call = host.invoke('cmd');
    expect(FakeWebSocket.instances).toHaveLength(1);
    vi.advanceTimersByTime(2999);
    expect(fetch).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    await expect(call).resolves.toBe('over http');
    expect(requestOf(fetch).url).toBe('/ipc/cmd');
    // The socket, opening late, is not used.
    FakeWebSocket.instances[0]?.fire('open');
    await host.invoke('cmd');
    expect(fetch).toHaveBeenCalledTimes(2);
    expect(FakeWebSocket.instances).toHaveLength(1);
  });

  it('reopens a dropped socket, and takes POST and the event stream once it keeps dropping', async () => {
    const sources = stubEventSource();
    const host = await loadHost('/#token=abc');
    const fetch = stubFetch(200, '7');
    const listening = host.listen('sync:done', () => undefined);
    for (let i = 0; i < 3; i += 1) {
      const socket = FakeWebSocket.instances[i];
      if (!socket) throw new Error(`socket ${i} was not opened`);
      socket.fire('open');
      await Promise.resolve();
      socket.close();
    }
    await listening;
    // Three drops with nothing answered between them: no fourth socket.
    expect(FakeWebSocket.instances).toHaveLength(3);
    await expect(host.invoke('cmd', { a: 1 })).resolves.toBe(7);
    expect(requestOf(fetch).url).toBe('/ipc/cmd');
    expect(sources).toEqual(['/events?window=main&token=abc']);
  });

  it('counts drops only while nothing is answered', async () => {
    const host = await loadHost('/#token=abc');
    const fetch = stubFetch(200, '0');
    for (let i = 0; i < 4; i += 1) {
      const call = host.invoke('cmd');
      const socket = FakeWebSocket.instances[i];
      if (!socket) throw new Error(`socket ${i} was not opened`);
      socket.fire('open');
      await vi.waitFor(() => {
        expect(socket.sent).toHaveLength(1);
      });
      socket.fire('message', '{"id":1,"error":"refused by the command"}');
      await expect(call).rejects.toBe('refused by the command');
      socket.close();
    }
    expect(FakeWebSocket.instances).toHaveLength(4);
    expect(fetch).not.toHaveBeenCalled();
  });
});
