/**
 * Bounding and redaction of what goes into the diagnostics log. Logs leave
 * the device (exports, daily files), so nothing secret may be kept: values
 * under secret-sounding keys, and secrets written into texts themselves.
 */

export const REDACTED = '[redacted]';
export const TEXT_LIMIT = 400;
export const ARRAY_LIMIT = 30;
export const KEY_LIMIT = 40;
export const DEPTH_LIMIT = 4;
export const STACK_LIMIT = 4000;

/** Cuts a text to `limit` characters and says how many were removed. */
export function cutText(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, limit)}…(+${text.length - limit})` : text;
}

const SECRET_WORD =
  /(?:^|[._\-\s])(?:pin|pwd|password|passphrase|secret|token|auth|authorization|apikey|key|dbkey|credential|session)s?(?=$|[._\-\s])/i;

/** Whether a key names a secret: dbKey, api_key, sessionToken and pins do; keyboard and authorName do not. */
export function isSecretKey(key: string): boolean {
  return SECRET_WORD.test(key.replace(/([a-z0-9])([A-Z])/g, '$1_$2'));
}

// name=value, name: value, "name": "value" (also inside addresses: #token=…, ?db_key=…).
const NAMED_VALUE = /(["']?)([A-Za-z_][\w.-]*)\1(\s*[:=]\s*)(["']?)([^\s"',;&#?)}\]]+)/g;
const BEARER = /\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+/gi;
// What a redaction already left in place ("Authorization: Bearer [redacted]").
const ALREADY_SAFE = new Set([REDACTED, 'Bearer', 'Basic']);
// The database key travels as 64 hexadecimal characters.
const RAW_KEY = /\b[0-9a-fA-F]{64}\b/g;

/** Replaces secrets written into a text: named secret values, bearer credentials, raw keys. */
export function redactText(text: string): string {
  if (!text) return text;
  const bearerFree = text.replace(BEARER, (_m, scheme: string) => `${scheme} ${REDACTED}`);
  let out = '';
  let from = 0;
  NAMED_VALUE.lastIndex = 0;
  for (let m = NAMED_VALUE.exec(bearerFree); m; m = NAMED_VALUE.exec(bearerFree)) {
    const [whole, q1 = '', name = '', sep = '', q2 = '', value = ''] = m;
    if (isSecretKey(name) && !ALREADY_SAFE.has(value)) {
      out += `${bearerFree.slice(from, m.index)}${q1}${name}${q1}${sep}${q2}${REDACTED}`;
      from = m.index + whole.length;
    } else {
      // Not a secret: look again inside its value ("http://host/#token=…").
      NAMED_VALUE.lastIndex = m.index + whole.length - value.length;
    }
  }
  out += bearerFree.slice(from);
  return out.replace(RAW_KEY, REDACTED);
}

function isPlainObject(value: object): boolean {
  const proto: unknown = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function sanitizeError(error: Error, depth: number, path: Set<object>): Record<string, unknown> {
  const out: Record<string, unknown> = { name: error.name, message: cutText(redactText(error.message), TEXT_LIMIT) };
  if (error.stack) out.stack = cutText(redactText(error.stack), STACK_LIMIT);
  const extra = error as Error & { code?: unknown };
  if (extra.code !== undefined) out.code = sanitizeAt(extra.code, depth + 1, path);
  if (error.cause !== undefined && depth < DEPTH_LIMIT) out.cause = sanitizeAt(error.cause, depth + 1, path);
  return out;
}

function sanitizeAt(value: unknown, depth: number, path: Set<object>): unknown {
  if (value === null || value === undefined) return value;
  switch (typeof value) {
    case 'string':
      return cutText(redactText(value), TEXT_LIMIT);
    case 'number':
    case 'boolean':
      return value;
    case 'bigint':
      return `${value.toString()}n`;
    case 'function':
      return `[function ${value.name || 'anonymous'}]`;
    case 'symbol':
      return value.toString();
    default:
      break;
  }
  if (value instanceof Error) return sanitizeError(value, depth, path);
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? 'Invalid Date' : value.toISOString();
  if (path.has(value)) return '[circular]';
  if (depth >= DEPTH_LIMIT) return '[depth limit]';
  path.add(value);
  try {
    if (Array.isArray(value)) {
      const items: unknown[] = value.slice(0, ARRAY_LIMIT).map((item) => sanitizeAt(item, depth + 1, path));
      if (value.length > ARRAY_LIMIT) items.push(`…(+${value.length - ARRAY_LIMIT} more)`);
      return items;
    }
    if (value instanceof Map) return `[Map size=${value.size}]`;
    if (value instanceof Set) return `[Set size=${value.size}]`;
    if (!isPlainObject(value)) {
      const ctor = (value as { constructor?: { name?: unknown } }).constructor?.name;
      return `[${typeof ctor === 'string' && ctor ? ctor : 'object'}]`;
    }
    const keys = Object.keys(value);
    const out: Record<string, unknown> = {};
    for (const key of keys.slice(0, KEY_LIMIT)) {
      out[key] = isSecretKey(key) ? REDACTED : sanitizeAt((value as Record<string, unknown>)[key], depth + 1, path);
    }
    if (keys.length > KEY_LIMIT) out['…'] = '(more keys omitted)';
    return out;
  } finally {
    path.delete(value);
  }
}

/** A bounded, redacted copy of any value, safe to store and export. */
export function sanitize(value: unknown): unknown {
  try {
    return sanitizeAt(value, 0, new Set());
  } catch {
    return '[unserializable]';
  }
}

/** How a console argument reads inside a message. */
export function shortForm(value: unknown): string {
  if (value === null) return 'null';
  if (value === undefined) return 'undefined';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  try {
    return cutText(JSON.stringify(sanitize(value)), 300);
  } catch {
    try {
      return Object.prototype.toString.call(value);
    } catch {
      return '';
    }
  }
}
