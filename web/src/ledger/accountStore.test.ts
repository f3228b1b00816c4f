/**
 * The ledger account store and its live refresh, against the real native binary.
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { handleTableChange } from '../data/changes';
import { installLedgerLiveRefresh, seedSystemAccounts, useLedgerAccountStore } from '.';
import { clearLedgerTables, freshLedgerDatabase, MIGRATION_TIMEOUT, pinClock, TEST_BUSINESS_ID, TEST_DEVICE_ID } from './testing';
import { execute } from '../../test/sql';

startFileNativeServer();
silenceConsoleInEachTest();

const initial = useLedgerAccountStore.getState();
const CASH = `sysacct-cash-${TEST_BUSINESS_ID}`;

beforeAll(() => freshLedgerDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);

beforeEach(async () => {
  await clearLedgerTables();
  await seedSystemAccounts();
  useLedgerAccountStore.setState(initial, true);
});

describe('ledger account store', () => {
  it('lists every account with its balance and the payment accounts apart', async () => {
    const store = useLedgerAccountStore.getState();
    await Promise.all([store.fetchAccounts(), store.fetchPaymentAccounts()]);
    const state = useLedgerAccountStore.getState();
    expect(state.accounts).toHaveLength(7);
    expect(state.paymentAccounts.map((a) => a.payment_kind)).toEqual(['cash', 'bank', 'wallet', 'other']);
  });

  it('reloads both lists after a write and raises the stale counter', async () => {
    pinClock('2024-06-01 09:00:00');
    const store = useLedgerAccountStore.getState();
    await store.fetchAccounts();
    const tick = useLedgerAccountStore.getState().staleTick;
    const id = await store.addAccount({ name: 'Meezan', nature: 'asset', payment_kind: 'bank', opening_balance_cents: 2500 });
    const state = useLedgerAccountStore.getState();
    expect(state.staleTick).toBeGreaterThan(tick);
    expect(state.getAccount(id)?.balance_cents).toBe(2500);
    expect(state.paymentAccounts.map((a) => a.id)).toContain(id);
    await expect(store.removeAccount(CASH)).rejects.toThrow('ACCOUNT_IS_SYSTEM');
    await store.editAccount(id, { active: false });
    expect(useLedgerAccountStore.getState().paymentAccounts.map((a) => a.id)).not.toContain(id);
  });

  it('reloads the balances when another device moves money', async () => {
    await useLedgerAccountStore.getState().fetchAccounts();
    const remove = installLedgerLiveRefresh(0);
    try {
      await execute(
        "INSERT INTO expenses (id, business_id, device_id, amount_cents, account_id, created_at) VALUES ('remote', ?, ?, 800, ?, '2024-06-01 09:00:00')",
        [TEST_BUSINESS_ID, TEST_DEVICE_ID, CASH],
      );
      handleTableChange('expenses');
      await expect.poll(() => useLedgerAccountStore.getState().getAccount(CASH)?.balance_cents).toBe(-800);
    } finally {
      remove();
    }
  });
});
