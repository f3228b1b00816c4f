import { describe, fail, failTransport } from './errors';
import { argumentsJson, numberList } from './framing';

export interface WebviewBridge {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { quillmer?: WebviewBridge } };
    __quillmerDispatch?: (event: string, payload: unknown) => void;
  }
}

export function webviewBridge(): WebviewBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  return window.webkit?.messageHandlers?.quillmer;
}

export async function callWebview(
  bridge: WebviewBridge,
  cmd: string,
  args: Record<string, unknown> | Uint8Array | undefined,
): Promise<unknown> {
  // The message channel carries text only, so bytes travel as a list of numbers.
  const message =
    args instanceof Uint8Array
      ? JSON.stringify({ cmd, bytes: numberList(args) })
      : `{"cmd":${JSON.stringify(cmd)},"args":${argumentsJson(args)}}`;
  let reply: unknown;
  try {
    reply = await bridge.postMessage(message);
  } catch (err) {
    failTransport(describe(err));
  }
  return decodeEnvelope(reply);
}

/** Unwraps `{"ok":true,"value":…}` or rejects with the text of `{"ok":false,"error":"…"}`. */
export function decodeEnvelope(reply: unknown): unknown {
  if (typeof reply !== 'string') failTransport('reply is not text');
  let envelope: unknown;
  try {
    envelope = JSON.parse(reply);
  } catch {
    failTransport('reply is not JSON');
  }
  if (typeof envelope === 'object' && envelope !== null && 'ok' in envelope) {
    if (envelope.ok === true) return 'value' in envelope ? envelope.value : null;
    if (envelope.ok === false && 'error' in envelope && typeof envelope.error === 'string') {
      fail(envelope.error);
    }
  }
  failTransport('malformed reply');
}
