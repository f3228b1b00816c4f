/**
 * A call's arguments may carry one byte array (a file to save, an image to
 * store). Where the transport can send binary, those bytes travel after the
 * arguments' JSON line rather than inside it: `{"args":{…},"bytesKey":"k"}`,
 * a newline, then the bytes. A 10 MB file as a JSON list of numbers would be
 * 35 MB of text to build, send and parse.
 */
export const FRAMED_CALL_TYPE = 'application/vnd.quillmer.call';

export interface BytesArgument {
  key: string;
  bytes: Uint8Array;
  /** The other arguments. */
  rest: Record<string, unknown>;
}

/** The one byte-array argument of `args`, if it has one; more than one stays in the JSON as number lists. */
export function bytesArgument(args: Record<string, unknown> | undefined): BytesArgument | undefined {
  if (!args) return undefined;
  let found: BytesArgument | undefined;
  for (const [key, value] of Object.entries(args)) {
    if (!(value instanceof Uint8Array)) continue;
    if (found) return undefined;
    const rest = Object.fromEntries(Object.entries(args).filter(([other]) => other !== key));
    found = { key, bytes: value, rest };
  }
  return found;
}

/** The framed message: the header line (with `extra` fields such as the socket's id) and the bytes. */
export function framedMessage(argument: BytesArgument, extra: Record<string, unknown> = {}): Uint8Array {
  const header = new TextEncoder().encode(JSON.stringify({ ...extra, args: argument.rest, bytesKey: argument.key }) + '\n');
  const message = new Uint8Array(header.length + argument.bytes.length);
  message.set(header, 0);
  message.set(argument.bytes, header.length);
  return message;
}

/** The arguments as JSON text, byte arrays as number lists (the form every command also takes). */
export function argumentsJson(args: Record<string, unknown> | undefined): string {
  // A replacer is called for every value, which made a bulk write's call cost more to write out than to run:
  // it is used only for arguments that hold bytes.
  if (!holdsBytes(args, 0)) return JSON.stringify(args ?? {});
  return JSON.stringify(args ?? {}, (_key, value: unknown) => (value instanceof Uint8Array ? numberList(value) : value));
}

/** Whether a value holds a byte array anywhere; a structure deeper than JSON needs counts as holding one. */
function holdsBytes(value: unknown, depth: number): boolean {
  if (value === null || typeof value !== 'object') return false;
  if (value instanceof Uint8Array) return true;
  if (depth > 64) return true;
  if (Array.isArray(value)) {
    for (const item of value) if (holdsBytes(item, depth + 1)) return true;
    return false;
  }
  // What its own toJSON (a date) makes is not looked into here: the replacer sees it.
  if (typeof (value as { toJSON?: unknown }).toJSON === 'function') return true;
  for (const key in value) if (holdsBytes((value as Record<string, unknown>)[key], depth + 1)) return true;
  return false;
}

/**
 * A sized array filled in a loop: `Array.from` on a typed array is several
 * times slower, which a 10 MB file feels.
 */
export function numberList(bytes: Uint8Array): number[] {
  const list = new Array<number>(bytes.length);
  for (let i = 0; i < bytes.length; i += 1) list[i] = bytes[i] ?? 0;
  return list;
}
