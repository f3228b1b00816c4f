/**
 * The seeded year the report benchmarks read: a fresh migrated database on
 * the running native server, filled by `seedSalesYear`. Answers its
 * workspace id.
 */
import { switchToFreshDatabase } from '../web/test/database';
import { freshReportDatabase, seedSalesYear } from '../web/src/reports/testing';

export async function openSeededYear(): Promise<string> {
  const workspace = switchToFreshDatabase();
  // The migration's notes would bury the figures.
  const warn = console.warn;
  console.warn = () => undefined;
  try {
    await freshReportDatabase(() => workspace);
  } finally {
    console.warn = warn;
  }
  await seedSalesYear();
  return workspace;
}
