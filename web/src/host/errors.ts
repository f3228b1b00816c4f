/** Prefix of every rejection that comes from the transport rather than from a command. */
export const TRANSPORT_ERROR_PREFIX = 'ipc transport error: ';

/**
 * Rejects the current call with a plain text. Callers compare native error
 * texts verbatim, so the text must not be wrapped in an Error.
 */
export function fail(text: string): never {
  // eslint-disable-next-line @typescript-eslint/only-throw-error -- the rejection value is the text itself
  throw text;
}

export function failTransport(detail: string): never {
  fail(TRANSPORT_ERROR_PREFIX + detail);
}

export function describe(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  return String(err);
}
