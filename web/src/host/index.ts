/**
 * The one way the front end reaches native code: named commands and events.
 * Inside the desktop window calls go through the WebKit message handler;
 * anywhere else (browser, Node tests) through the loopback HTTP server.
 */
import { addListener, dispatch, listenerCount } from './listeners';
import { callHttp, closeHttpStream, subscribeHttp, type CommandFetch, type HttpTarget } from './http';
import { pageToken, pageWindowLabel, takeLaunchToken } from './launch';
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

/**
 * Runs a native command. Resolves with its JSON answer; rejects with the
 * error text itself (a string), exactly as the native side gave it.
 */
export async function invoke<T>(command: string, args?: CommandArgs): Promise<T> {
  const bridge = forced ? undefined : webviewBridge();
  const value = bridge
    ? await callWebview(bridge, command, args)
    : await callHttp(httpTarget(), command, args);
  return value as T;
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
