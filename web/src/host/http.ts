import { describe, fail, failTransport, TRANSPORT_ERROR_PREFIX } from './errors';
import { SseParser } from './sse';
import { argumentsJson, bytesArgument, FRAMED_CALL_TYPE, framedMessage } from './framing';

/** What a command call needs of fetch. */
export type CommandFetch = (
  url: string,
  init: { method: 'POST'; headers: Record<string, string>; body: string | ArrayBuffer; keepalive?: boolean },
) => Promise<{ status: number; text(): Promise<string> }>;

export interface HttpTarget {
  /** "" for the page's own origin, or "http://127.0.0.1:PORT" from Node. */
  baseUrl: string;
  token: string | undefined;
  label: string;
  /** Another client for command calls (a benchmark's plain one); fetch by default. */
  fetch?: CommandFetch;
  /** Lets the call outlive the page (sent while it unloads; small bodies only). */
  keepalive?: boolean;
}

export async function callHttp(
  target: HttpTarget,
  cmd: string,
  args: Record<string, unknown> | Uint8Array | undefined,
): Promise<unknown> {
  const headers: Record<string, string> = { 'X-Quillmer-Window': target.label };
  if (target.token !== undefined) headers.Authorization = `Bearer ${target.token}`;
  let body: string | ArrayBuffer;
  const withBytes = args instanceof Uint8Array ? undefined : bytesArgument(args);
  if (args instanceof Uint8Array) {
    headers['Content-Type'] = 'application/octet-stream';
    // Copied onto a plain ArrayBuffer: fetch refuses views of a SharedArrayBuffer.
    body = new Uint8Array(args).buffer;
  } else if (withBytes) {
    headers['Content-Type'] = FRAMED_CALL_TYPE;
    body = framedMessage(withBytes).buffer as ArrayBuffer;
  } else {
    headers['Content-Type'] = 'application/json';
    body = argumentsJson(args);
  }

  let response: Awaited<ReturnType<CommandFetch>>;
  let text: string;
  try {
    response = await (target.fetch ?? fetch)(`${target.baseUrl}/ipc/${encodeURIComponent(cmd)}`, {
      method: 'POST',
      headers,
      body,
      ...(target.keepalive ? { keepalive: true } : {}),
    });
    text = await response.text();
  } catch (err) {
    failTransport(describe(err));
  }

  if (response.status === 200) {
    try {
      return JSON.parse(text) as unknown;
    } catch {
      failTransport('HTTP 200 with a body that is not JSON');
    }
  }
  if (response.status === 400) {
    let message: unknown;
    try {
      message = JSON.parse(text);
    } catch {
      message = undefined;
    }
    if (typeof message === 'string') fail(message);
    failTransport('HTTP 400 with a body that is not a JSON string');
  }
  failTransport(`HTTP ${response.status}`);
}

type EventSink = (event: string, payload: unknown) => void;

interface EventStream {
  /** Settles once the server has accepted the stream. */
  readonly ready: Promise<void>;
  readonly closed: boolean;
  subscribe(event: string): void;
  close(): void;
}

function eventsUrl(target: HttpTarget): string {
  const query = new URLSearchParams({ window: target.label });
  if (target.token !== undefined) query.set('token', target.token);
  return `${target.baseUrl}/events?${query.toString()}`;
}

function deliver(sink: EventSink, event: string, data: string): void {
  let payload: unknown;
  try {
    payload = JSON.parse(data);
  } catch {
    console.error(`quillmer: event "${event}" carried data that is not JSON`, data);
    return;
  }
  sink(event, payload);
}

function openEventSource(url: string, sink: EventSink): EventStream {
  const source = new EventSource(url);
  const names = new Set<string>();
  let closed = false;
  const ready = new Promise<void>((resolve, reject) => {
    source.addEventListener('open', () => {
      resolve();
    });
    source.addEventListener('error', () => {
      // While CONNECTING the browser retries by itself; CLOSED means it gave up (e.g. 401).
      if (source.readyState === EventSource.CLOSED) {
        closed = true;
        // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- host rejections are plain texts
        reject(TRANSPORT_ERROR_PREFIX + 'event stream refused');
      }
    });
  });
  // Nobody may be waiting any more when the stream fails late.
  ready.catch(() => undefined);
  return {
    ready,
    get closed() {
      return closed;
    },
    subscribe(event) {
      if (names.has(event)) return;
      names.add(event);
      source.addEventListener(event, (message) => {
        deliver(sink, event, String(message.data));
      });
    },
    close() {
      closed = true;
      source.close();
    },
  };
}

/** Node has no EventSource: read the stream over fetch. */
function openFetchStream(url: string, sink: EventSink): EventStream {
  const abort = new AbortController();
  let closed = false;
  let settle: { resolve: () => void; reject: (reason: string) => void } | undefined;
  const ready = new Promise<void>((resolve, reject) => {
    settle = { resolve, reject };
  });
  ready.catch(() => undefined);

  void (async () => {
    try {
      const response = await fetch(url, {
        headers: { Accept: 'text/event-stream' },
        signal: abort.signal,
      });
      if (response.status !== 200 || !response.body) {
        await response.body?.cancel();
        settle?.reject(`${TRANSPORT_ERROR_PREFIX}HTTP ${response.status}`);
        return;
      }
      settle?.resolve();
      const parser = new SseParser((message) => {
        deliver(sink, message.event, message.data);
      });
      const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        parser.push(value);
      }
    } catch (err) {
      if (!abort.signal.aborted) settle?.reject(TRANSPORT_ERROR_PREFIX + describe(err));
    } finally {
      closed = true;
    }
  })();

  return {
    ready,
    get closed() {
      return closed;
    },
    subscribe() {
      // Every event is forwarded; the listener registry drops the ones nobody wants.
    },
    close() {
      closed = true;
      abort.abort();
    },
  };
}

let stream: EventStream | undefined;

/** Makes sure the shared stream is open and carries `event`; resolves once the server accepted it. */
export async function subscribeHttp(target: HttpTarget, event: string, sink: EventSink): Promise<void> {
  if (!stream || stream.closed) {
    const url = eventsUrl(target);
    stream =
      typeof EventSource === 'function' ? openEventSource(url, sink) : openFetchStream(url, sink);
  }
  stream.subscribe(event);
  await stream.ready;
}

export function closeHttpStream(): void {
  stream?.close();
  stream = undefined;
}
