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
