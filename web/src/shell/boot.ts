/**
 * The boot routine: brings the data layer and the start-up work up, step by
 * step (a step marked `alongside` runs side by side with the one before it).
 * Unguarded steps end the boot when they fail; guarded ones are recorded and
 * the boot goes on. Either way the failures are kept for the root, which
 * shows them with a retry before anything else.
 *
 * Steps marked `deferred` are work the sign-in screen does not need: the boot
 * answers without them, and they run once the screen has shown (or another
 * screen took its place; see `releaseDeferredBoot`). All of them are guarded:
 * their failures are logged and answered by `whenDeferredBootDone`.
 */
import { runMigrations } from '../data/migrate';
import { LATEST_MIGRATION_VERSION } from '../data/migrations';
import { holdStatementsUntil } from '../data/readiness';
import { getBusinessId, knownBusinessId } from '../data/identity';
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
import { deferredBootReleased, setDeferredBootRun, type BootFailure } from '../setup/deferredBoot';
import { loadRoleRegistry, readSignInUsersAhead, startBusinessSettings } from '../access';
import { useAuthStore } from '../auth/store';
import { migrateBusinessLogoToBlob } from '../catalogue/businessLogo';
import { runStockHousekeeping } from '../catalogue/movements';
import { seedSystemAccounts } from '../ledger/systemAccounts';
import { loadSessionToken, loadSettings, useSettingsStore } from '../settings/store';
import { ensureLanServerStarted, pingServer } from '../lan/client';
// Both steps run at every start of a shop's own device, right after the schema check: their code comes with the
// boot's rather than as two more loads after it.
import { applyPendingSnapshotFixup } from '../sync/restore';
import { primeHydrationState, startHydrationGuard } from '../sync/hydration';
// A counter's statements go to its server through this driver; it registers itself with the data layer.
import '../lan/driver';

export { releaseDeferredBoot, whenDeferredBootDone, type BootFailure } from '../setup/deferredBoot';

export interface BootStep {
  name: string;
  /** A guarded step's failure is logged with this prefix and the boot goes on. */
  warning?: string;
  /** Runs side by side with the step before it: neither needs the other's work. */
  alongside?: boolean;
  /** Run once the sign-in screen shows, not before the boot answers; only a guarded step may be. */
  deferred?: boolean;
  run(): Promise<void>;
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
  const steps: BootStep[] = [
    {
      name: 'server session',
      warning: '[lan] server session not restored:',
      run: async () => {
        if (!isLanClientHere()) return;
        await loadSessionToken();
        const { serverHost, sessionToken } = useSettingsStore.getState();
        // Only said here: the sign-in and the badge show an unreachable server themselves.
        if (serverHost && sessionToken && !(await pingServer(serverHost))) console.warn('[lan] server not answering:', serverHost);
      },
    },
    {
      name: 'workspace registry',
      warning: '[workspace] registry load skipped:',
      // The registry is read beside a counter's check of its server: neither reads what the other loads.
      alongside: true,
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
    {
      name: 'migrations',
      run: migrate,
    },
    {
      name: 'workspace integrity',
      warning: '[workspace] integrity check skipped:',
      run: async () => {
        if (isOwnWorkspace()) return;
        const { assertWorkspaceIntegrity } = await import('../data/integrity');
        if (!(await assertWorkspaceIntegrity())) await stopForReload();
      },
    },
    {
      name: 'restored database',
      warning: '[hydration] state not primed:',
      run: async () => {
        if (isLanClientHere()) return;
        // A restored database is adapted to this device (its own meta row) before anything decides from its data.
        await applyPendingSnapshotFixup();
      },
    },
    {
      name: 'business row',
      warning: '[setup] business row not mended:',
      run: async () => {
        if (isLanClientHere()) return;
        const { businessNameMissing, repairMissingBusiness } = await import('../setup/freshStart');
        await repairMissingBusiness();
        nameAskedAtStart = await businessNameMissing();
      },
    },
    {
      name: 'hydration state',
      warning: '[hydration] state not primed:',
      run: async () => {
        if (isLanClientHere()) return;
        await primeHydrationState();
        hydrationPrimedByBoot = true;
      },
    },
    {
      name: 'sign-in list',
      warning: '[users] sign-in list not read ahead:',
      // Beside the settings below: the PIN pad then draws as soon as the boot answers, its users already read.
      alongside: true,
      // Waited for, as the steps beside it are: the pad's first frame then holds its users, where it would
      // otherwise draw a spinner and then be drawn again once they came.
      run: () => (!isLanClientHere() && !useAuthStore.getState().currentUser ? readSignInUsersAhead() : Promise.resolve()),
    },
    // The device's settings, its network server and the business's settings are read beside the hydration
    // decision: it reads the page's storage and the data, none of what they load.
    { name: 'settings', warning: '[settings.service] Failed to load settings:', alongside: true, run: loadSettings },
    // Never fails: a server that will not start is logged, and the network page offers it again.
    { name: 'local network server', alongside: true, run: ensureLanServerStarted },
    {
      name: 'business settings',
      warning: '[settings] business settings load skipped:',
      alongside: true,
      run: async () => {
        // The audit prune and the stock-movement clean-ups then run behind the sign-in screen.
        await startBusinessSettings([runStockHousekeeping], { deviceSettingsFirst: loadSettings(), cleanupsAfter: deferredBootReleased }).loaded;
      },
    },
    {
      name: 'roles',
      warning: '[roles] registry load skipped:',
      deferred: true,
      run: async () => {
        await loadRoleRegistry();
      },
    },
    {
      name: 'system accounts',
      warning: '[accounts] seed skipped:',
      deferred: true,
      run: async () => {
        await seedSystemAccounts();
      },
    },
    {
      name: 'cloud sync workers',
      warning: '[cloud sync] workers not started:',
      deferred: true,
      run: async () => {
        if (isLanClientHere()) return;
        const { startCloudSyncWorkers } = await import('../sync/engine');
        startCloudSyncWorkers();
      },
    },
    {
      name: 'hydration guard',
      warning: '[hydration] guard not started:',
      deferred: true,
      run: () => {
        if (!isLanClientHere()) startHydrationGuard();
        return Promise.resolve();
      },
    },
    {
      name: 'cloud sync enablement',
      warning: '[cloud sync] enablement not reconciled:',
      deferred: true,
      run: async () => {
        if (isLanClientHere()) return;
        const { reconcileCloudSyncEnablement } = await import('../sync/enablement');
        await reconcileCloudSyncEnablement();
      },
    },
    {
      name: 'business logo',
      warning: '[business-logo] migration skipped:',
      deferred: true,
      run: async () => {
        if (isLanClientHere()) return;
        await migrateBusinessLogoToBlob();
      },
    },
    {
      name: 'startup backup',
      warning: '[backup] Startup backup skipped:',
      deferred: true,
      run: async () => {
        // In the background: the backup runs on while the boot finishes.
        const { startupBackup } = await import('../admin/backup');
        startupBackup();
      },
    },
    {
      // Last: it waits on the account service, and nothing after it needs the answer.
      name: 'device enrolment',
      warning: '[device-key] enrolment check skipped:',
      deferred: true,
      run: async () => {
        if (isLanClientHere()) return;
        const { isDeviceEvicted, verifyDeviceStillEnrolled } = await import('../sync/eviction');
        await verifyDeviceStillEnrolled();
        if (isDeviceEvicted()) return;
        const { reconcileDeviceKeyEscrow } = await import('../sync/account');
        await reconcileDeviceKeyEscrow();
      },
    },
  ];
  // The splash counts only what it waits for.
  return [...withBootProgress(steps.filter((s) => !s.deferred)), ...steps.filter((s) => s.deferred)];
}

export const CLIENT_MODE_STOPS_AFTER = 'migrations';

/** Deferred steps start at most this long after the boot answered, whatever the screens say. */
const DEFERRED_AT_LATEST_MS = 3_000;

let inFlight: Promise<BootFailure[]> | undefined;
// The boot of this page made the first hydration decision (a boot under way or run again starts without it).
let hydrationPrimedByBoot = false;
// The boot found the business row without a name: the setup screen asks the owner for it first.
let nameAskedAtStart = false;

/**
 * What the root's first screen is decided from: whether this device holds a business, with the first
 * hydration decision in the store. The boot's decision stands when it made one; when the boot ran past its
 * time limit before it came to it, the decision is made here.
 */
export async function readStartUpStatus(): Promise<{ hasBusiness: boolean }> {
  const id = await getBusinessId();
  let nameMissing = nameAskedAtStart;
  // A boot still under way past its time limit may be waiting on the database itself: the root is drawn from
  // what is known rather than wait on it too.
  if (id !== '' && !hydrationPrimedByBoot && !inFlight) {
    const { businessNameMissing } = await import('../setup/freshStart');
    nameMissing = await businessNameMissing();
  }
  const hasBusiness = id !== '' && !nameMissing;
  if (!hydrationPrimedByBoot) await primeHydrationState();
  return { hasBusiness };
}

/**
 * The start-up status when nothing is left to ask for it: the boot made the hydration decision and the page
 * knows its business. The root then draws the screen it leads to in its first frame, not the splash first.
 */
export function startUpStatusNow(): { hasBusiness: boolean } | undefined {
  return hydrationPrimedByBoot && !nameAskedAtStart && knownBusinessId() !== undefined ? { hasBusiness: true } : undefined;
}

/**
 * Runs the steps up to the sign-in screen; answers their failures (empty when
 * all went well) and leaves the deferred ones waiting for the screen. A call
 * while a boot runs gets that boot's result instead of starting another.
 */
export function bootApp(steps?: BootStep[]): Promise<BootFailure[]> {
  if (!inFlight) hydrationPrimedByBoot = false;
  inFlight ??= runSteps(steps ?? bootSteps()).finally(() => {
    inFlight = undefined;
  });
  return inFlight;
}

/** Consecutive steps in runs: a step marked `alongside` joins the run before it. */
function inRuns(steps: readonly BootStep[]): BootStep[][] {
  const runs: BootStep[][] = [];
  for (const step of steps) {
    const last = runs[runs.length - 1];
    if (step.alongside && last) last.push(step);
    else runs.push([step]);
  }
  return runs;
}

/** Runs the steps run by run, adding to `failures`; false once an unguarded step failed. */
async function runInRuns(steps: readonly BootStep[], failures: BootFailure[], client: boolean): Promise<boolean> {
  for (const run of inRuns(steps)) {
    const outcomes = await Promise.allSettled(run.map((step) => step.run()));
    let fatal = false;
    for (const [i, step] of run.entries()) {
      const outcome = outcomes[i];
      if (outcome?.status !== 'rejected') continue;
      const err: unknown = outcome.reason;
      if (step.warning) console.warn(step.warning, err);
      else console.error('[app] Boot failed:', err);
      failures.push({ step: step.name, message: errorText(err), fatal: !step.warning });
      if (!step.warning) fatal = true;
    }
    if (fatal) return false;
    // A counter device has no start-up work of its own beyond its schema.
    if (client && run.some((step) => step.name === CLIENT_MODE_STOPS_AFTER)) return false;
  }
  return true;
}

async function runSteps(steps: BootStep[]): Promise<BootFailure[]> {
  const failures: BootFailure[] = [];
  const client = isLanClientHere();
  const deferred = steps.filter((step) => step.deferred);
  const goOn = await runInRuns(
    steps.filter((step) => !step.deferred),
    failures,
    client,
  );
  if (goOn && deferred.length > 0) {
    const atLatest = new Promise<void>((resolve) => setTimeout(resolve, DEFERRED_AT_LATEST_MS));
    setDeferredBootRun(
      Promise.race([deferredBootReleased, atLatest]).then(async () => {
        const later: BootFailure[] = [];
        await runInRuns(deferred, later, client);
        return later;
      }),
    );
  }
  return failures;
}

/** How long the root waits for the boot before showing itself anyway. */
export function bootTimeLimitMs(): number {
  return readKey('quillmer-pending-snapshot-fixup') !== null ? 300_000 : 15_000;
}
