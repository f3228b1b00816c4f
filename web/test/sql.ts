/**
 * Raw SQL against the test's real database, for service tests that set up rows
 * or check what a service wrote. Goes through the same connection the services
 * use, so it sees their committed writes.
 */
import { getRawDbConnection } from '../src/data/database';

/** Rows of a raw read, keyed by column name. */
export async function selectRows<T = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<T[]> {
  const raw = await getRawDbConnection();
  return raw.select(query, values) as Promise<T[]>;
}

/** Runs a raw write; its result is not needed. */
export async function execute(query: string, values: unknown[] = []): Promise<void> {
  const raw = await getRawDbConnection();
  await raw.execute(query, values);
}
