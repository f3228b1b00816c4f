/**
 * Plain HTTP to a server of the local network: one request, cut off after
 * its time-out, its answer read whole. A time-out fails the same way as a
 * network error. The page reaches these http:// addresses itself; nothing
 * here is a command of the native side.
 */

export interface LanReply {
  status: number;
  ok: boolean;
  /** The answer parsed as JSON; undefined when it was not JSON. */
  body: unknown;
  /** The answer as it came. */
  text: string;
}

export interface LanRequest {
  method: 'GET' | 'POST';
  body?: string;
  token?: string | null;
  /** Milliseconds; none: no time-out. */
  timeoutMs?: number;
}

export function lanUrl(host: string, path: string): string {
  return `http://${host}${path}`;
}

export async function lanRequest(host: string, path: string, request: LanRequest): Promise<LanReply> {
  const controller = new AbortController();
  const timer =
    request.timeoutMs === undefined
      ? undefined
      : setTimeout(() => {
          controller.abort();
        }, request.timeoutMs);
  try {
    const headers: Record<string, string> = {};
    if (request.body !== undefined) headers['Content-Type'] = 'application/json';
    if (request.token) headers.Authorization = `Bearer ${request.token}`;
    const res = await fetch(lanUrl(host, path), { method: request.method, headers, body: request.body, signal: controller.signal });
    // The time-out covers the whole answer, not only its headers.
    const text = await res.text();
    let body: unknown;
    try {
      body = JSON.parse(text);
    } catch {
      body = undefined;
    }
    return { status: res.status, ok: res.ok, body, text };
  } finally {
    if (timer !== undefined) clearTimeout(timer);
  }
}

/** The "error" text of a JSON answer, if it carries one. */
export function replyError(reply: LanReply): string | undefined {
  const body = reply.body;
  if (body && typeof body === 'object' && 'error' in body) {
    const error = body.error;
    if (typeof error === 'string' && error) return error;
  }
  return undefined;
}

/** "{prefix}{status}", followed by the server's own text when it gave one. */
export function failureText(prefix: string, reply: LanReply): string {
  const error = replyError(reply);
  return error ? `${prefix}${reply.status} ${error}` : `${prefix}${reply.status}`;
}
