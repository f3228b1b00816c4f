/**
 * Live refresh from the server's side of the local network. A counter
 * holds the server's event stream ("/api/events"): every table the server
 * writes, this counter's own writes included, arrives as a message and
 * reaches `handleTableChange`, as a local write does on a standalone
 * device. Each (re)opening refetches the stores, at most once every 10 s,
 * so changes made while the stream was down show too; a dropped stream is
 * opened again 3 s later for as long as the device stays a counter. A
 * stream the server refuses (it restarted and forgot the session) first
 * pairs again with the PIN remembered for the server, as a data call does,
 * and opens at once with the new session.
 *
 * A server device hears its counters' writes as the native "db:change"
 * event, in its own shop only. Nothing here is shown; failures only lead
 * to the reconnect.
 */
import { handleTableChange, refreshAllStores } from '../data/changes';
import { listen } from '../host';
import { isOwnWorkspace } from '../workspace/workspaces';
import { reauthenticateWithKnownPin } from './driver';
import { lanUrl } from './http';

export const RECONNECT_MS = 3_000;
export const REFETCH_AT_MOST_EVERY_MS = 10_000;
export const REFETCH_DELAY_MS = 100;

let clock: () => number = () => Date.now();

/** For tests: the clock that spaces the full refetches; no argument puts the real one back. */
export function setLiveSyncClock(now?: () => number): void {
  clock = now ?? (() => Date.now());
}

interface StreamState {
  active: boolean;
  stream: AbortController | null;
  reconnect: ReturnType<typeof setTimeout> | null;
  lastRefetch: number;
}

const state: StreamState = { active: false, stream: null, reconnect: null, lastRefetch: 0 };

/** Holds the server's event stream until `stopSseSync`. */
export function startSseSync(host: string, token: string): void {
  state.active = true;
  state.lastRefetch = 0;
  connect(host, token);
}

export function stopSseSync(): void {
  state.active = false;
  if (state.reconnect) clearTimeout(state.reconnect);
  state.reconnect = null;
  state.stream?.abort();
  state.stream = null;
}

/** Whether a stream is open or being opened (for tests). */
export function sseSyncOpen(): boolean {
  return state.stream !== null;
}

function connect(host: string, token: string): void {
  if (state.reconnect) clearTimeout(state.reconnect);
  state.reconnect = null;
  state.stream?.abort();
  const controller = new AbortController();
  state.stream = controller;
  void readStream(host, token, controller).then(async (end) => {
    // Ended, failed or refused: the stream is forgotten and, while still wanted, opened again.
    if (state.stream !== controller) return;
    state.stream = null;
    if (!state.active) return;
    if (end === 'refused') {
      const fresh = await reauthenticateWithKnownPin().catch(() => null);
      // Stopped, or started anew with the new session, meanwhile: nothing more to do here.
      if (!waitingForAStream()) return;
      if (fresh) {
        connect(host, fresh);
        return;
      }
    }
    state.reconnect = setTimeout(() => {
      state.reconnect = null;
      if (state.active) connect(host, token);
    }, RECONNECT_MS);
  });
}

/** Wanted, and neither open nor due to open: read afresh, as it changes while a re-pairing runs. */
function waitingForAStream(): boolean {
  return state.active && state.stream === null && state.reconnect === null;
}

function opened(): void {
  const now = clock();
  if (state.lastRefetch !== 0 && now - state.lastRefetch < REFETCH_AT_MOST_EVERY_MS) return;
  state.lastRefetch = now;
  setTimeout(refreshAllStores, REFETCH_DELAY_MS);
}

/** Reads the stream to its end; never throws. 'refused' when the server does not know the session. */
async function readStream(host: string, token: string, controller: AbortController): Promise<'ended' | 'refused'> {
  try {
    const reply = await fetch(lanUrl(host, `/api/events?token=${encodeURIComponent(token)}`), {
      headers: { Accept: 'text/event-stream' },
      signal: controller.signal,
    });
    if (reply.status === 401) return 'refused';
    if (!reply.ok || !reply.body) return 'ended';
    opened();
    const reader = reply.body.pipeThrough(new TextDecoderStream()).getReader();
    let buffer = '';
    let data: string[] = [];
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return 'ended';
      buffer += value;
      let cut = buffer.search(/\r\n|\r|\n/);
      while (cut >= 0) {
        const line = buffer.slice(0, cut);
        buffer = buffer.slice(cut + (buffer.startsWith('\r\n', cut) ? 2 : 1));
        if (line === '') {
          if (data.length) deliver(data.join('\n'));
          data = [];
        } else if (line.startsWith('data:')) {
          data.push(line.slice(line.startsWith('data: ') ? 6 : 5));
        }
        cut = buffer.search(/\r\n|\r|\n/);
      }
    }
  } catch {
    // a lost server or an abort: the caller decides whether to reconnect
  }
  return 'ended';
}

/** One message: {"type": "change", "table": name}; anything else is ignored. */
function deliver(text: string): void {
  let message: unknown;
  try {
    message = JSON.parse(text);
  } catch {
    return;
  }
  const table = message && typeof message === 'object' && 'table' in message ? message.table : undefined;
  if (typeof table === 'string' && table) handleTableChange(table);
}

/**
 * On a server device in its own shop: refreshes this page's stores on the
 * counters' writes. Answers the function that stops listening.
 */
export function listenToCounterChanges(): () => void {
  if (!isOwnWorkspace()) return () => undefined;
  let stop: (() => void) | null = null;
  let stopped = false;
  listen<{ table?: unknown }>('db:change', (payload) => {
    if (typeof payload.table === 'string' && payload.table) handleTableChange(payload.table);
  })
    .then((remove) => {
      if (stopped) remove();
      else stop = remove;
    })
    .catch((err: unknown) => {
      console.warn('[lan] counter changes not heard:', err);
    });
  return () => {
    stopped = true;
    stop?.();
  };
}
