/**
 * For tests only (nothing in the app imports it): the migration runner with
 * its narration of every version kept out of the test output.
 */
import { runMigrations } from './migrate';

export async function runMigrationsQuietly(): Promise<void> {
  const { log, warn } = console;
  console.log = () => undefined;
  console.warn = () => undefined;
  try {
    await runMigrations();
  } finally {
    console.log = log;
    console.warn = warn;
  }
}
