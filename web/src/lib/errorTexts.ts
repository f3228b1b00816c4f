import { DrizzleQueryError } from 'drizzle-orm';

/**
 * A failure's text with the texts of its causes, one per line: the query
 * builder wraps the database's error and keeps the database's own reason
 * (a constraint, a missing table) only as the cause.
 */
export function errorTextWithCauses(error: unknown): string {
  const texts: string[] = [];
  for (let e: unknown = error, depth = 0; e !== undefined && e !== null && depth < 5; depth++) {
    texts.push(e instanceof Error ? e.message : typeof e === 'string' ? e : JSON.stringify(e));
    e = e instanceof Error ? e.cause : undefined;
  }
  return texts.join('\n');
}

/**
 * True when a failure, or one of its causes, comes from the query layer: its
 * text carries the statement and the values bound to it, which belong in the
 * log and never on a screen.
 */
export function isQueryFailure(error: unknown): boolean {
  for (let e: unknown = error, depth = 0; e instanceof Error && depth < 5; depth++) {
    if (e instanceof DrizzleQueryError || e.message.startsWith('Failed query:')) return true;
    e = e.cause;
  }
  return false;
}

/**
 * True when a failure's text is a service's bare code ("INVALID_AMOUNT"):
 * a screen puts it in words, or says plainly that the save failed, and
 * never shows the code itself.
 */
export function isServiceCode(text: string): boolean {
  return /^[A-Z][A-Z0-9]*(_[A-Z0-9]+)+$/.test(text);
}

/** A failure whose text was written for the user, in the page's language: shown as it is. */
export class ShownError extends Error {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = 'ShownError';
  }
}

/** The device's server gave no answer at all: nothing of the request is known to have reached it. */
export class ServerUnreachable extends ShownError {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = 'ServerUnreachable';
  }
}

/**
 * The device's server may have done what it was asked, but its answer never
 * came back (a commit whose answer was lost): whether the work is stored is
 * not known here. A retry under the same document id finds out.
 */
export class AnswerLost extends ServerUnreachable {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = 'AnswerLost';
  }
}

/** The first failure of the chain (the failure, then its causes) that is of the given kind. */
export function failureOfKind<T extends Error>(error: unknown, kind: abstract new (...args: never[]) => T): T | undefined {
  for (let e: unknown = error, depth = 0; e instanceof Error && depth < 5; depth++) {
    if (e instanceof kind) return e;
    e = e.cause;
  }
  return undefined;
}

/**
 * The text a screen shows for a failure: a text written for the user
 * wherever it sits among the causes; never a statement of the query layer
 * (`fallback` instead); else the failure's own text.
 */
export function screenErrorText(error: unknown, fallback: string): string {
  const shown = failureOfKind(error, ShownError);
  if (shown) return shown.message;
  if (isQueryFailure(error)) return fallback;
  return error instanceof Error && error.message ? error.message : fallback;
}
