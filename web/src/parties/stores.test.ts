/**
 * The customer, supplier and region stores and their live refresh, against
 * the real native binary.
 */
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { handleTableChange } from '../data/changes';
import { lookupIn, type Translator } from '../i18n';
import { seedSystemAccounts } from '../ledger';
import { PARTY_ERRORS } from '../ledger/errors';
import { clearLedgerTables, freshLedgerDatabase, MIGRATION_TIMEOUT, pinClock, TEST_USER_ID } from '../ledger/testing';
import { execute } from '../../test/sql';
import { ar } from '../messages/ar';
import { MESSAGE_CATALOGUES } from '../messages/all';
import { ur } from '../messages/ur';
import {
  createCustomer,
  createCustomerTransaction,
  createSupplier,
  deleteCustomer,
  installPartyLiveRefresh,
  setInvoiceSummarySource,
  useCustomerStore,
  useRegionStore,
  useSupplierStore,
  type InvoiceSummary,
} from '.';
import { partyErrorText } from './screens/formText';

startFileNativeServer();
silenceConsoleInEachTest();

const initial = {
  customers: useCustomerStore.getState(),
  suppliers: useSupplierStore.getState(),
  regions: useRegionStore.getState(),
};

beforeAll(() => freshLedgerDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);

beforeEach(async () => {
  await clearLedgerTables();
  await seedSystemAccounts();
  useCustomerStore.setState(initial.customers, true);
  useSupplierStore.setState(initial.suppliers, true);
  useRegionStore.setState(initial.regions, true);
});

afterEach(() => {
  setInvoiceSummarySource();
});

/** Makes every read of a table fail until the returned function puts it back. */
async function breakTable(table: string): Promise<() => Promise<void>> {
  await execute(`ALTER TABLE ${table} RENAME TO ${table}_away`);
  return () => execute(`ALTER TABLE ${table}_away RENAME TO ${table}`);
}

describe('customer store', () => {
  it('reuses the list for 60 seconds unless forced', async () => {
    const move = pinClock('2024-06-01 09:00:00');
    await createCustomer({ name: 'First' });
    await useCustomerStore.getState().fetchCustomers();
    await createCustomer({ name: 'Second' });
    move('2024-06-01 09:00:59');
    await useCustomerStore.getState().fetchCustomers();
    expect(useCustomerStore.getState().customers).toHaveLength(1);
    move('2024-06-01 09:01:01');
    await useCustomerStore.getState().fetchCustomers();
    expect(useCustomerStore.getState().customers).toHaveLength(2);
  });

  it('keeps the previous list when a load fails, and never throws', async () => {
    await createCustomer({ name: 'Kept' });
    await useCustomerStore.getState().fetchCustomers(true);
    const restore = await breakTable('customers');
    try {
      await expect(useCustomerStore.getState().fetchCustomers(true)).resolves.toBeUndefined();
      await expect(useCustomerStore.getState().fetchLedger('x')).resolves.toBeUndefined();
    } finally {
      await restore();
    }
    expect(useCustomerStore.getState().customers.map((c) => c.name)).toEqual(['Kept']);
    expect(useCustomerStore.getState().loading).toBe(false);
  });

  it('refreshes the balance, the feed and the open ledger after a ledger write', async () => {
    const id = await createCustomer({ name: 'Buyer', initial_balance_cents: 1000 });
    const store = useCustomerStore.getState();
    await Promise.all([store.fetchCustomers(true), store.fetchRecentTransactions(10), store.fetchLedger(id)]);
    await store.addTransaction({ customer_id: id, type: 'payment', amount_cents: 400, method: 'cash', user_id: TEST_USER_ID });
    const state = useCustomerStore.getState();
    expect(state.getCustomer(id)?.balance_cents).toBe(600);
    expect(state.recentTransactions.map((r) => r.type)).toEqual(['payment', 'debit_adjustment']);
    expect(state.ledgerTransactions).toHaveLength(2);
    const [payment] = state.ledgerTransactions;
    await store.reverseTransaction(payment?.id ?? '');
    expect(useCustomerStore.getState().getCustomer(id)?.balance_cents).toBe(1000);
    await expect(store.reverseTransaction(payment?.id ?? '')).rejects.toThrow('TRANSACTION_ALREADY_REVERSED');
  });

  it('shows the ledger of the customer asked for last', async () => {
    const a = await createCustomer({ name: 'A', initial_balance_cents: 100 });
    const b = await createCustomer({ name: 'B', initial_balance_cents: 200 });
    const store = useCustomerStore.getState();
    const first = store.fetchLedger(a);
    const second = store.fetchLedger(b);
    await Promise.all([first, second]);
    const state = useCustomerStore.getState();
    expect(state.ledgerCustomerId).toBe(b);
    expect(state.ledgerTransactions.map((r) => r.amount_cents)).toEqual([200]);
    state.clearLedger();
    expect(useCustomerStore.getState().ledgerTransactions).toEqual([]);
  });

  it('adds a loaded customer to the list and drops a deleted one', async () => {
    const id = await createCustomer({ name: 'Loaded later' });
    expect((await useCustomerStore.getState().ensureCustomerLoaded(id))?.name).toBe('Loaded later');
    expect(useCustomerStore.getState().customers.map((c) => c.id)).toEqual([id]);
    expect(await useCustomerStore.getState().ensureCustomerLoaded('missing')).toBeNull();
    await useCustomerStore.getState().removeCustomer(id);
    expect(useCustomerStore.getState().customers).toEqual([]);
  });

  it.each([
    ['customer', 'ur', PARTY_ERRORS.customerNotFound, ur.exchanges?.errors?.partyMissing],
    ['supplier', 'ar', PARTY_ERRORS.supplierNotFound, ar.exchanges?.errors?.partyMissing],
  ] as const)('deleting a %s already deleted fails with a code the %s lists show as their text', async (kind, language, code, text) => {
    const remove = async (id: string) => {
      if (kind === 'customer') await useCustomerStore.getState().removeCustomer(id, TEST_USER_ID);
      else await useSupplierStore.getState().removeSupplier(id, TEST_USER_ID);
    };
    const id = kind === 'customer' ? await createCustomer({ name: 'Deleted elsewhere' }) : await createSupplier({ name: 'Deleted elsewhere' });
    await remove(id);
    const failure = await remove(id).then(
      () => null,
      (err: unknown) => err,
    );
    expect(failure).toEqual(new Error(code));
    const t = ((key: string) => lookupIn(MESSAGE_CATALOGUES, key, language)) as Translator;
    expect(text).toBeTruthy();
    expect(partyErrorText(failure, t, kind)).toBe(text);
  });

  it('reads the list again when a change fails, so a party deleted elsewhere leaves it', async () => {
    const id = await createCustomer({ name: 'Gone on the other till' });
    await useCustomerStore.getState().fetchCustomers(true);
    expect(useCustomerStore.getState().customers.map((c) => c.id)).toContain(id);
    await deleteCustomer(id);
    await expect(useCustomerStore.getState().removeCustomer(id, TEST_USER_ID)).rejects.toThrow(PARTY_ERRORS.customerNotFound);
    expect(useCustomerStore.getState().customers.map((c) => c.id)).not.toContain(id);
  });

  it('posts an opening balance that moves no money', async () => {
    const id = await createCustomer({ name: 'Later opening' });
    await useCustomerStore.getState().addOpeningBalance(id, 5000, TEST_USER_ID);
    await useCustomerStore.getState().fetchLedger(id);
    expect(useCustomerStore.getState().ledgerTransactions).toMatchObject([
      { type: 'debit_adjustment', amount_cents: 5000, reference: 'Opening Balance', account_id: null },
    ]);
  });

  it('adds the standing of the invoices the feed names, and none when they cannot be read', async () => {
    const id = await createCustomer({ name: 'Invoiced' });
    await execute(
      "INSERT INTO sales_invoices (id, business_id, device_id, customer_id, invoice_no, created_at) SELECT 'inv9', business_id, device_id, id, 'INV-9', created_at FROM customers WHERE id = ?",
      [id],
    );
    await createCustomerTransaction({ customer_id: id, type: 'payment', amount_cents: 100, method: 'cash' });
    await execute("UPDATE customer_transactions SET invoice_id = 'inv9'");
    const summary: InvoiceSummary = {
      invoice_id: 'inv9',
      invoice_no: 'INV-9',
      total_cents: 100,
      returns_total_cents: 0,
      net_cents: 100,
      edit_count: 0,
      cancelled: false,
    };
    const asked: string[][] = [];
    setInvoiceSummarySource({
      byIds: (ids) => {
        asked.push([...ids]);
        return Promise.resolve([summary]);
      },
      forCustomer: () => Promise.reject(new Error('invoices unavailable')),
    });
    await useCustomerStore.getState().fetchRecentTransactions();
    expect(asked).toEqual([['inv9']]);
    expect(useCustomerStore.getState().recentInvoiceSummaries).toEqual({ inv9: summary });
    await useCustomerStore.getState().fetchLedger(id);
    expect(useCustomerStore.getState().ledgerInvoiceSummaries).toEqual({});
    expect(useCustomerStore.getState().ledgerTransactions).toHaveLength(1);
  });
});

describe('supplier and region stores', () => {
  it('writes through the supplier store and refetches', async () => {
    const store = useSupplierStore.getState();
    const id = await store.addSupplier({ name: 'Store supplier', initial_balance_cents: 900 });
    expect(useSupplierStore.getState().getSupplier(id)?.balance_cents).toBe(900);
    await store.fetchLedger(id);
    await store.addTransaction({ supplier_id: id, type: 'payment', amount_cents: 900, method: 'cash' });
    expect(useSupplierStore.getState().getSupplier(id)?.balance_cents).toBe(0);
    expect(useSupplierStore.getState().ledgerTransactions).toHaveLength(2);
    await expect(store.addSupplier({ name: 'store  SUPPLIER' })).rejects.toThrow('DUPLICATE_NAME');
  });

  it('refetches regions after every write', async () => {
    const store = useRegionStore.getState();
    const id = await store.createRegion('Gulshan');
    expect(await store.findOrCreate('gulshan')).toBe(id);
    await store.updateRegion(id, 'Gulshan-e-Iqbal', null);
    expect(useRegionStore.getState().regions.map((r) => r.name)).toEqual(['Gulshan-e-Iqbal']);
    await store.removeRegion(id);
    expect(useRegionStore.getState().regions).toEqual([]);
  });
});

describe('live refresh', () => {
  it('reloads what a store holds when another device changes its tables', async () => {
    const id = await createCustomer({ name: 'Remote', initial_balance_cents: 300 });
    await useCustomerStore.getState().fetchCustomers(true);
    await useCustomerStore.getState().fetchLedger(id);
    const remove = installPartyLiveRefresh(0);
    try {
      // Another device's row arrives by replay, outside this page's services.
      await execute(
        "INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, created_at) SELECT 'remote-row', business_id, 'other-device', id, 'invoice', 700, '2024-06-02 00:00:00' FROM customers WHERE id = ?",
        [id],
      );
      handleTableChange('customer_transactions');
      await expect.poll(() => useCustomerStore.getState().getCustomer(id)?.balance_cents).toBe(1000);
      await expect.poll(() => useCustomerStore.getState().ledgerTransactions.length).toBe(2);
      // A store that loaded nothing stays empty.
      handleTableChange('suppliers');
      await new Promise((resolve) => setTimeout(resolve, 20));
      expect(useSupplierStore.getState().lastFetchedAt).toBe(0);
    } finally {
      remove();
    }
  });
});
