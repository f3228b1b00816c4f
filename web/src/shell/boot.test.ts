/**
 * The boot routine against the real native binary: its steps, in order, and
 * what a failing guarded step does.
 */
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_BUSINESS_ID } from '../ledger/testing';
import { execute, selectRows } from '../../test/sql';
import { upsertWorkspace } from '../workspace/workspaces';
import { bootApp, bootSteps } from './boot';

startFileNativeServer();
silenceConsoleInEachTest();

// The test database is a branch workspace: the registry must know it, or the boot would leave it.
beforeAll(async () => {
  let id = '';
  await freshLedgerDatabase(() => (id = switchToFreshDatabase()));
  await upsertWorkspace({ id, kind: 'branch', businessId: TEST_BUSINESS_ID, name: 'Test branch', addedAt: '2024-01-01 00:00:00' });
}, MIGRATION_TIMEOUT);

describe('boot', () => {
  it('runs its steps in order, the ledger seed after the roles, each after the schema', () => {
    expect(bootSteps().map((s) => [s.name, Boolean(s.warning)])).toEqual([
      ['workspace registry', true],
      ['head office schema', false],
      ['migrations', false],
      ['workspace integrity', true],
      ['settings', true],
      ['business settings', true],
      ['roles', true],
      ['system accounts', true],
      ['startup backup', true],
    ]);
  });

  it('leaves the business with its system accounts', async () => {
    await execute('DELETE FROM ledger_accounts');
    expect(await bootApp()).toEqual([]);
    const rows = await selectRows<{ id: string }>('SELECT id FROM ledger_accounts ORDER BY sort_order');
    expect(rows.map((r) => r.id)).toEqual(
      ['cash', 'bank', 'wallet', 'other', 'obe'].map((kind) => `sysacct-${kind}-${TEST_BUSINESS_ID}`),
    );
  }, MIGRATION_TIMEOUT);

  it('records a failed seed for the retry screen and does not stop the boot', async () => {
    // A step after the seed shows that the boot went on.
    const after = vi.fn(() => Promise.resolve());
    const steps = [...bootSteps(), { name: 'later', run: after }];
    await execute('ALTER TABLE ledger_accounts RENAME TO ledger_accounts_away');
    try {
      const failures = await bootApp(steps);
      expect(failures).toEqual([{ step: 'system accounts', message: expect.stringContaining('ledger_accounts') as string, fatal: false }]);
      expect(console.warn).toHaveBeenCalledWith('[accounts] seed skipped:', expect.anything());
      expect(after).toHaveBeenCalledOnce();
    } finally {
      await execute('ALTER TABLE ledger_accounts_away RENAME TO ledger_accounts');
    }
  }, MIGRATION_TIMEOUT);
});
