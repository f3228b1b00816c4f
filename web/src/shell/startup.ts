/**
 * What runs before the screens can use the database: the schema is brought
 * up to date, then the device's settings are read from it.
 */
import { runMigrations } from '../data/migrate';
import { logError } from '../diagnostics';
import { loadSettings } from '../settings/store';

let started: Promise<void> | undefined;

export function startUp(): Promise<void> {
  started ??= (async () => {
    try {
      await runMigrations();
    } catch (err) {
      logError('boot', 'migrations failed', { error: err instanceof Error ? err.message : String(err) });
    }
    await loadSettings();
  })();
  return started;
}
