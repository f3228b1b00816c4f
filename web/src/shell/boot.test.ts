/**
 * The boot routine against the real native binary: its steps, in order, the
 * calls a page's boot makes on a current database before the sign-in screen,
 * the deferred steps waiting for that screen, and what a failing guarded step
 * does.
 */
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_BUSINESS_ID } from '../ledger/testing';
import { execute, selectRows } from '../../test/sql';
import { isPermissionRegistryLoaded, useBusinessSettingsStore } from '../access';
import { getUsers } from '../access/users';
import { resetDbConnection } from '../data/database';
import { configureHost } from '../host';
import { getDeviceId } from '../data/identity';
import { stopCloudSyncWorkers, workersStarted } from '../sync/engine';
import { stopHydrationGuard } from '../sync/hydration';
import { PENDING_FIXUP_KEY, readCatchUpMarker } from '../sync/restore';
import { INITIAL_SYNC_FIELDS, useSyncStore } from '../sync/status';
import { upsertWorkspace } from '../workspace/workspaces';
import { bootApp, bootSteps, readStartUpStatus, releaseDeferredBoot, whenDeferredBootDone, type BootStep } from './boot';

const server = startFileNativeServer();
silenceConsoleInEachTest();

interface Call {
  command: string;
  body: string;
}

/** Runs `work` with every call it makes recorded, in the order they were sent. */
async function recordingCalls<T>(work: () => Promise<T>): Promise<{ result: T; calls: Call[] }> {
  const { baseUrl, token } = server();
  const calls: Call[] = [];
  configureHost({
    baseUrl,
    token,
    window: 'main',
    fetch: (url, init) => {
      calls.push({ command: decodeURIComponent(url.slice(url.lastIndexOf('/') + 1)), body: typeof init.body === 'string' ? init.body : '' });
      return fetch(url, init);
    },
  });
  try {
    return { result: await work(), calls };
  } finally {
    configureHost({ baseUrl, token, window: 'main' });
  }
}

// The test database is a branch workspace: the registry must know it, or the boot would leave it.
beforeAll(async () => {
  let id = '';
  await freshLedgerDatabase(() => (id = switchToFreshDatabase()));
  await upsertWorkspace({ id, kind: 'branch', businessId: TEST_BUSINESS_ID, name: 'Test branch', addedAt: '2024-01-01 00:00:00' });
}, MIGRATION_TIMEOUT);

// The deferred steps start the hydration guard on real timers.
afterEach(() => {
  stopHydrationGuard();
});

describe('boot', () => {
  it('runs its steps in order, the ledger seed after the roles, each after the schema; what sign-in does not need waits', () => {
    const flags = (s: BootStep) => [s.name, Boolean(s.warning), s.alongside ? 'alongside' : s.deferred ? 'deferred' : 'in turn'];
    expect(bootSteps().map(flags)).toEqual([
      ['server session', true, 'in turn'],
      ['workspace registry', true, 'alongside'],
      ['head office schema', false, 'in turn'],
      ['migrations', false, 'in turn'],
      ['workspace integrity', true, 'in turn'],
      ['restored database', true, 'in turn'],
      ['business row', true, 'in turn'],
      ['hydration state', true, 'in turn'],
      ['sign-in list', true, 'alongside'],
      ['settings', true, 'alongside'],
      ['local network server', false, 'alongside'],
      ['business settings', true, 'alongside'],
      ['roles', true, 'deferred'],
      ['system accounts', true, 'deferred'],
      ['cloud sync workers', true, 'deferred'],
      ['hydration guard', true, 'deferred'],
      ['cloud sync enablement', true, 'deferred'],
      ['business logo', true, 'deferred'],
      ['startup backup', true, 'deferred'],
      ['device enrolment', true, 'deferred'],
    ]);
  });

  it('on a current database opens it once with its key, checks the schema in one call, and leaves the deferred work for the sign-in screen', async () => {
    // A new page: nothing open on its side, the schema already current.
    await execute('DELETE FROM ledger_accounts');
    resetDbConnection();
    const later = vi.fn(() => Promise.resolve());
    const steps = [...bootSteps(), { name: 'later', warning: '[later]', deferred: true, run: later }];
    const { result, calls } = await recordingCalls(() => bootApp(steps));
    expect(result).toEqual([]);

    const loads = calls.filter((c) => c.command === 'plugin:sql|load');
    expect(loads).toHaveLength(1);
    expect(JSON.parse(loads[0]?.body ?? '{}')).toHaveProperty('key');
    expect(calls.filter((c) => c.body.includes('_migrations'))).toHaveLength(1);
    expect(calls.map((c) => c.command)).not.toContain('plugin:sql|close');

    // What the sign-in screen shows is there: the business's settings and its users.
    expect(useBusinessSettingsStore.getState().business?.name).toBe('Test Shop');
    await expect(getUsers()).resolves.toBeInstanceOf(Array);
    // The deferred steps have not run: no roles, no seed.
    expect(later).not.toHaveBeenCalled();
    expect(isPermissionRegistryLoaded()).toBe(false);
    expect(await selectRows('SELECT id FROM ledger_accounts')).toEqual([]);

    releaseDeferredBoot();
    expect(await whenDeferredBootDone()).toEqual([]);
    expect(later).toHaveBeenCalledOnce();
    expect(isPermissionRegistryLoaded()).toBe(true);
    // The sync workers run, dormant: cloud sync is not on for this device.
    expect(workersStarted()).toBe(true);
    stopCloudSyncWorkers();
  }, MIGRATION_TIMEOUT);

  it('leaves the root the first hydration decision it made, so the first screen reads nothing more; without it the root decides', async () => {
    await bootApp(bootSteps());
    releaseDeferredBoot();
    await whenDeferredBootDone();
    stopCloudSyncWorkers();
    const after = await recordingCalls(() => readStartUpStatus());
    expect(after.result).toEqual({ hasBusiness: true });
    expect(after.calls).toEqual([]);
    // A boot that has not come to the decision (one cut off by its time limit): the root looks at the data itself.
    await bootApp([{ name: 'still on the migrations', run: () => Promise.resolve() }]);
    const without = await recordingCalls(() => readStartUpStatus());
    expect(without.result).toEqual({ hasBusiness: true });
    expect(without.calls.filter((c) => c.body.includes('SELECT 1 AS one FROM')).length).toBeGreaterThan(0);
  }, MIGRATION_TIMEOUT);

  it('runs a step marked alongside side by side with the one before it', async () => {
    let startSecond: () => void = () => undefined;
    const secondStarted = new Promise<void>((resolve) => (startSecond = resolve));
    const order: string[] = [];
    const failures = await bootApp([
      {
        name: 'first',
        run: async () => {
          // In turn, the second step could never start while this one waits for it.
          await secondStarted;
          order.push('first');
        },
      },
      {
        name: 'second',
        alongside: true,
        run: () => {
          startSecond();
          order.push('second');
          return Promise.resolve();
        },
      },
      {
        name: 'third',
        run: () => {
          order.push('third');
          return Promise.resolve();
        },
      },
    ]);
    expect(failures).toEqual([]);
    expect(order).toEqual(['second', 'first', 'third']);
  });

  it('leaves the business with its system accounts', async () => {
    await execute('DELETE FROM ledger_accounts');
    releaseDeferredBoot();
    expect(await bootApp()).toEqual([]);
    expect(await whenDeferredBootDone()).toEqual([]);
    const rows = await selectRows<{ id: string }>('SELECT id FROM ledger_accounts ORDER BY sort_order');
    expect(rows.map((r) => r.id)).toEqual(
      ['cash', 'bank', 'wallet', 'other', 'obe', 'short', 'over'].map((kind) => `sysacct-${kind}-${TEST_BUSINESS_ID}`),
    );
  }, MIGRATION_TIMEOUT);

  it('adapts a restored database to this device and primes the hydration state before the sign-in screen', async () => {
    useSyncStore.setState({ ...INITIAL_SYNC_FIELDS });
    localStorage.setItem(PENDING_FIXUP_KEY, JSON.stringify({ businessId: TEST_BUSINESS_ID, upToSeq: 55, snapshotId: 'snap-boot' }));
    releaseDeferredBoot();
    expect(await bootApp()).toEqual([]);
    expect(localStorage.getItem(PENDING_FIXUP_KEY)).toBeNull();
    expect(readCatchUpMarker()).toEqual({ businessId: TEST_BUSINESS_ID, fromSeq: 55 });
    const rows = await selectRows<{ cursor: number }>('SELECT cloud_pull_cursor AS cursor FROM meta WHERE device_id = ?', [await getDeviceId()]);
    expect(rows).toEqual([{ cursor: 55 }]);
    // The business has its users here: ready before any server is asked.
    expect([useSyncStore.getState().setupState, useSyncStore.getState().hydrated]).toEqual(['ready', true]);
    expect(await whenDeferredBootDone()).toEqual([]);
    stopCloudSyncWorkers();
  }, MIGRATION_TIMEOUT);

  it('records a failed seed among the deferred failures and runs the deferred steps after it', async () => {
    // A step after the seed shows that the boot went on.
    const after = vi.fn(() => Promise.resolve());
    const steps = [...bootSteps(), { name: 'later', warning: '[later]', deferred: true, run: after }];
    await execute('ALTER TABLE ledger_accounts RENAME TO ledger_accounts_away');
    try {
      expect(await bootApp(steps)).toEqual([]);
      const failures = await whenDeferredBootDone();
      expect(failures).toEqual([{ step: 'system accounts', message: expect.stringContaining('ledger_accounts') as string, fatal: false }]);
      expect(console.warn).toHaveBeenCalledWith('[accounts] seed skipped:', expect.anything());
      expect(after).toHaveBeenCalledOnce();
    } finally {
      await execute('ALTER TABLE ledger_accounts_away RENAME TO ledger_accounts');
    }
  }, MIGRATION_TIMEOUT);
});
