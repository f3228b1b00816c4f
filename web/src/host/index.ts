/**
 * The one way the front end reaches native code: named commands and events.
 * Inside the desktop window calls go through the WebKit message handler; a
 * page served by `--serve` uses its one WebSocket, and falls back to the POST
 * and event-stream routes when the socket is refused or keeps dropping; Node
 * tests always use the HTTP routes.
 */
import { addListener, dispatch, listenedEvents, listenerCount } from './listeners';
import { callHttp, closeHttpStream, subscribeHttp, type CommandFetch, type HttpTarget } from './http';
import { pageToken, pageWindowLabel, takeLaunchToken } from './launch';
import { PageSocket, socketUrl } from './socket';
import { readPageLaunch, restartWatch } from './restart';
import { TRANSPORT_ERROR_PREFIX } from './errors';
import { callWebview, webviewBridge } from './webview';

export { TRANSPORT_ERROR_PREFIX } from './errors';

export type CommandArgs = Record<string, unknown> | Uint8Array;

export interface HostConfig {
  baseUrl: string;
  token: string;
  window?: string;
  /** The client command calls go through; fetch when not given. */
  fetch?: CommandFetch;
}

let forced: { baseUrl: string; token: string; window: string | undefined; fetch?: CommandFetch } | undefined;

/** For Node test code: always use the HTTP transport against this server. */
export function configureHost(config: HostConfig): void {
  closeHttpStream();
  forced = {
    baseUrl: config.baseUrl.replace(/\/+$/, ''),
    token: config.token,
    window: config.window,
    fetch: config.fetch,
  };
}

export function currentWindowLabel(): string {
  return forced?.window ?? pageWindowLabel();
}

function httpTarget(): HttpTarget {
  if (forced) return { baseUrl: forced.baseUrl, token: forced.token, label: currentWindowLabel(), fetch: forced.fetch };
  return { baseUrl: '', token: pageToken(), label: currentWindowLabel() };
}

/** A restart of the program, seen when the page's socket closes, reloads the page from the new start. */
const restarts = restartWatch({
  readLaunch: readPageLaunch,
  reload: () => {
    window.location.reload();
  },
  wait: (ms) => new Promise((done) => setTimeout(done, ms)),
  now: () => Date.now(),
});

let socket: PageSocket | undefined;
let opening: Promise<PageSocket | undefined> | undefined;
let socketRefused = false;
/** Sockets that closed one after another without a message between: a server that drops them is not asked for ever. */
let drops = 0;
const MOST_DROPS = 3;

/**
 * The page's socket, opened on first use and again after it dropped;
 * undefined once it could not be opened (a browser without sockets, a
 * refusal, a socket that keeps dropping), and the page then calls over HTTP,
 * with its events on the event stream, for the rest of its life.
 */
function pageSocket(): Promise<PageSocket | undefined> | PageSocket | undefined {
  if (socket && !socket.closed) return socket;
  if (socketRefused || typeof WebSocket !== 'function' || typeof window === 'undefined') return undefined;
  opening ??= (async () => {
    const candidate = new PageSocket(socketUrl(window.location, currentWindowLabel(), pageToken()), dispatch, onSocketClosed);
    try {
      await candidate.opened;
      socket = candidate;
      restarts.opened();
      return candidate;
    } catch {
      giveUpSocket();
      return undefined;
    } finally {
      opening = undefined;
    }
  })();
  return opening;
}

function onSocketClosed(closed: PageSocket, wasOpen: boolean): void {
  if (!wasOpen || closed !== socket) return;
  socket = undefined;
  void restarts.closed();
  drops += 1;
  if (drops >= MOST_DROPS) {
    giveUpSocket();
    return;
  }
  // Events arrive only while a socket is open: reopen it when someone listens.
  if (listenerCount() > 0) void pageSocket();
}

/** From now on calls go over POST, and the listeners take the event stream. */
function giveUpSocket(): void {
  if (socketRefused) return;
  socketRefused = true;
  for (const event of listenedEvents()) {
    subscribeHttp(httpTarget(), event, dispatch).catch((err: unknown) => {
      console.error(`quillmer: events of "${event}" cannot be received`, err);
    });
  }
}

async function callPage(command: string, args: CommandArgs | undefined): Promise<unknown> {
  const open = pageSocket();
  const through = open instanceof Promise ? await open : open;
  if (!through) return callHttp(httpTarget(), command, args);
  const answer = through.call(command, args);
  // An answer, even a command's own refusal, shows the socket works.
  answer.then(
    () => (drops = 0),
    (text: unknown) => {
      if (typeof text !== 'string' || !text.startsWith(TRANSPORT_ERROR_PREFIX)) drops = 0;
    },
  );
  return answer;
}

/**
 * Runs a native command. Resolves with its JSON answer; rejects with the
 * error text itself (a string), exactly as the native side gave it.
 */
export async function invoke<T>(command: string, args?: CommandArgs): Promise<T> {
  const bridge = forced ? undefined : webviewBridge();
  let value: unknown;
  if (bridge) value = await callWebview(bridge, command, args);
  else if (forced) value = await callHttp(httpTarget(), command, args);
  else value = await callPage(command, args);
  return value as T;
}

/**
 * Runs a native command as `invoke` does, but while the page's socket is still opening it goes over HTTP
 * at once instead of waiting for the socket, which keeps opening for the calls after it. Only for a call
 * that no other call is under way beside (the page's first), so nothing can overtake it.
 */
export async function invokeBeforeSocketOpens<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  if (!forced && !webviewBridge() && pageSocket() instanceof Promise) return (await callHttp(httpTarget(), command, args)) as T;
  return invoke<T>(command, args);
}

/**
 * Runs a native command from a page that is unloading: over HTTP the request
 * is kept alive past the page (the browser caps such bodies at 64 KB in all).
 */
export async function invokeWhileUnloading<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = forced ? undefined : webviewBridge();
  const value = bridge
    ? await callWebview(bridge, command, args)
    : await callHttp({ ...httpTarget(), keepalive: true }, command, args);
  return value as T;
}

/** Subscribes to a native event; the returned function unsubscribes. */
// eslint-disable-next-line @typescript-eslint/no-unnecessary-type-parameters -- callers name the payload type here
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const remove = addListener(event, handler as (payload: unknown) => void);
  // In the window the native side calls __quillmerDispatch directly: nothing to open.
  if (!forced && webviewBridge()) return remove;

  if (!forced) {
    const open = pageSocket();
    // The socket carries every event of the page's window.
    if (open instanceof Promise ? await open : open) return remove;
  }

  const unsubscribe = () => {
    remove();
    if (listenerCount() === 0) closeHttpStream();
  };
  try {
    await subscribeHttp(httpTarget(), event, dispatch);
  } catch (err) {
    unsubscribe();
    throw err;
  }
  return unsubscribe;
}

takeLaunchToken();
if (typeof window !== 'undefined') {
  window.__quillmerDispatch = dispatch;
}
