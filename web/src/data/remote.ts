/**
 * The seam through which a counter's data layer reaches the database of
 * its server on the local network. The data layer never knows how: the
 * local-network module registers a driver here when the page loads, and
 * until one is registered every statement of a counter is refused.
 *
 * Rows cross the seam as lists of column values in column order, as the
 * server answers them; the data layer shapes them for the query builder.
 */

export type RemoteMethod = 'run' | 'all' | 'values' | 'get';

/** One statement of the server's open client transaction, and its end. */
export interface RemoteTransaction {
  /** Runs the statement inside the transaction; `write` as the data layer recognised it. */
  statement(sql: string, params: unknown[], method: RemoteMethod, write: boolean): Promise<unknown[][]>;
  /** Commits; `tables` names every table the work wrote. A refused commit fails. */
  commit(tables: readonly string[]): Promise<void>;
  /** Rolls back; a failure is the caller's to log. */
  rollback(): Promise<void>;
}

export interface RemoteDriver {
  /**
   * One statement outside any transaction. A write goes alone and is
   * captured by the server at once; reads may share a request with the
   * other reads of the same turn.
   */
  statement(sql: string, params: unknown[], method: RemoteMethod, write: boolean): Promise<unknown[][]>;
  /** One read on its own request, never batched. */
  select(sql: string, params: readonly unknown[]): Promise<unknown[][]>;
  /**
   * Opens the server's client transaction. Fails, before any statement
   * goes out, when the server gives none.
   */
  begin(): Promise<RemoteTransaction>;
  /**
   * Asks the server whether the PIN is the user's; the server counts a
   * wrong one in its own lockout. Fails when no answer came.
   */
  signIn(userId: string, pin: string): Promise<RemoteSignIn>;
}

/** The server's answer to a sign-in: yes or no, and how long the user must wait. */
export interface RemoteSignIn {
  ok: boolean;
  lockedMs: number;
}

export const CLIENT_MODE_MISSING = 'local-network client mode is not available yet';

let registered: RemoteDriver | undefined;

/** Installs the driver of a counter; the last one registered serves. */
export function registerRemoteDriver(driver: RemoteDriver): void {
  registered = driver;
}

/** The registered driver, or the refusal of a page that has none. */
export function remoteDriver(): RemoteDriver {
  if (!registered) throw new Error(CLIENT_MODE_MISSING);
  return registered;
}
