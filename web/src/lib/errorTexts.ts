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
