/**
 * The boot routine: brings the data layer and the start-up work up, step by
 * step. Unguarded steps end the boot when they fail; guarded ones are
 * recorded and the boot goes on. Either way the failures are kept for the
 * root, which shows them with a retry before anything else.
 */
import { runMigrations } from '../data/migrate';
import { LATEST_MIGRATION_VERSION } from '../data/migrations';
import { holdStatementsUntil } from '../data/readiness';
import { readKey } from '../workspace/storage';
import {
  getActiveWorkspaceId,
  isLanClientHere,
  isLanServerHere,
  isOwnSchemaCurrent,
  isOwnWorkspace,
  loadWorkspaces,
  markOwnSchemaVersion,
  OWN_WORKSPACE_ID,
  reconcileActiveWorkspace,
  reloadPage,
  switchWorkspace,
} from '../workspace/workspaces';
import { withBootProgress } from '../setup/bootProgress';
import { loadRoleRegistry, startBusinessSettings } from '../access';
import { runStockHousekeeping } from '../catalogue/movements';
import { seedSystemAccounts } from '../ledger/systemAccounts';
import { loadSettings } from '../settings/store';

export interface BootStep {
  name: string;
  /** A guarded step's failure is logged with this prefix and the boot goes on. */
  warning?: string;
  run(): Promise<void>;
}

export interface BootFailure {
  step: string;
  message: string;
  /** True when the boot could not go on past this step. */
  fatal: boolean;
}

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

async function migrate(): Promise<void> {
  const work = runMigrations();
  // Reads and writes issued meanwhile wait for the schema instead of racing it.
  holdStatementsUntil(work);
  await work;
  console.log('[app] Migrations complete.');
  if (isOwnWorkspace()) markOwnSchemaVersion(LATEST_MIGRATION_VERSION);
}

/** The steps of this build, in order. A counter runs none after the client check. */
export function bootSteps(): BootStep[] {
  // The page is on its way to another load: nothing after such a step may run.
  const stopForReload = () => new Promise<never>(() => undefined);
  return withBootProgress([
    {
      name: 'workspace registry',
      warning: '[workspace] registry load skipped:',
      run: async () => {
        const registered = await loadWorkspaces();
        const active = getActiveWorkspaceId();
        if (isOwnWorkspace(active) || registered.some((w) => w.id === active)) return;
        // The branch this window was left in is gone from the device.
        reconcileActiveWorkspace();
        reloadPage();
        await stopForReload();
      },
    },
    {
      name: 'head office schema',
      run: async () => {
        // The tills work on the head office's database: it is migrated before any branch is opened.
        if (isOwnWorkspace() || !isLanServerHere() || isOwnSchemaCurrent(LATEST_MIGRATION_VERSION)) return;
        console.warn("[workspace] head office's database is behind this build — opening it first for the tills");
        switchWorkspace(OWN_WORKSPACE_ID);
        await stopForReload();
      },
    },
    { name: 'migrations', run: migrate },
    {
      name: 'workspace integrity',
      warning: '[workspace] integrity check skipped:',
      run: async () => {
        if (isOwnWorkspace()) return;
        const { assertWorkspaceIntegrity } = await import('../workspace/integrity');
        if (!(await assertWorkspaceIntegrity())) await stopForReload();
      },
    },
    { name: 'settings', warning: '[settings.service] Failed to load settings:', run: loadSettings },
    {
      name: 'business settings',
      warning: '[settings] business settings load skipped:',
      run: async () => {
        // The audit prune and the stock-movement clean-ups then run behind the boot.
        await startBusinessSettings([runStockHousekeeping]).loaded;
      },
    },
    { name: 'roles', warning: '[roles] registry load skipped:', run: async () => {
        await loadRoleRegistry();
      },
    },
    {
      name: 'system accounts',
      warning: '[accounts] seed skipped:',
      run: async () => {
        await seedSystemAccounts();
      },
    },
    {
      name: 'startup backup',
      warning: '[backup] Startup backup skipped:',
      run: async () => {
        // In the background: the backup runs on while the boot finishes.
        const { startupBackup } = await import('../admin/backup');
        startupBackup();
      },
    },
  ]);
}

export const CLIENT_MODE_STOPS_AFTER = 'migrations';

let inFlight: Promise<BootFailure[]> | undefined;

/**
 * Runs the steps; answers the failures (empty when all went well). A call
 * while a boot runs gets that boot's result instead of starting another.
 */
export function bootApp(steps?: BootStep[]): Promise<BootFailure[]> {
  inFlight ??= runSteps(steps ?? bootSteps()).finally(() => {
    inFlight = undefined;
  });
  return inFlight;
}

async function runSteps(steps: BootStep[]): Promise<BootFailure[]> {
  const failures: BootFailure[] = [];
  const client = isLanClientHere();
  for (const step of steps) {
    try {
      await step.run();
    } catch (err) {
      if (!step.warning) {
        failures.push({ step: step.name, message: errorText(err), fatal: true });
        console.error('[app] Boot failed:', err);
        return failures;
      }
      console.warn(step.warning, err);
      failures.push({ step: step.name, message: errorText(err), fatal: false });
    }
    // A counter device has no start-up work of its own beyond its schema.
    if (client && step.name === CLIENT_MODE_STOPS_AFTER) break;
  }
  return failures;
}

/** How long the root waits for the boot before showing itself anyway. */
export function bootTimeLimitMs(): number {
  return readKey('quillmer-pending-snapshot-fixup') !== null ? 300_000 : 15_000;
}
