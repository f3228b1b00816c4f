/**
 * The notification rules against a real database, and the store's
 * refresh: first sight without toasts, later ones with at most three.
 */
import { beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { installPermissionRegistry } from '../access';
import { freshAccessDatabase, signInAs, TEST_BUSINESS_ID as B, TEST_DEVICE_ID as D } from '../access/testing';
import { execute } from '../../test/sql';
import { collectNotifications, nextSalaryDue, type NotificationContext, type NotificationSettings } from './rules';
import { setNotificationClock, useNotificationStore } from './store';

startFileNativeServer();
silenceConsoleInEachTest();

// 05:00 in Karachi on 15 June 2024.
const NOW = Date.parse('2024-06-15T00:00:00Z');
const DAY = 86_400_000;
const T0 = '2024-01-01 00:00:00';
const ON: NotificationSettings = { lowStock: true, expiry: true, receivables: true, salaryDue: true, unpaidDays: 14, sound: true };

function context(settings: Partial<NotificationSettings> = {}): NotificationContext {
  return {
    settings: { ...ON, ...settings },
    expiry: { warnDays: 30, criticalDays: 7 },
    t: (key) => `<${key}>`,
    money: (cents) => `Rs ${String(cents / 100)}`,
    now: NOW,
  };
}

const dbTime = (ms: number) => new Date(ms).toISOString().slice(0, 19).replace('T', ' ');
const ymdUtc = (ms: number) => new Date(ms).toISOString().slice(0, 10);

async function variant(id: string, { batches = false } = {}): Promise<void> {
  await execute('INSERT INTO products (id, business_id, device_id, name, active, created_at) VALUES (?, ?, ?, ?, 1, ?)', [`p-${id}`, B, D, `Product ${id}`, T0]);
  await execute(
    'INSERT INTO variants (id, business_id, device_id, product_id, sku, base_unit, track_quantity, track_batches, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?)',
    [id, B, D, `p-${id}`, `SKU-${id}`, 'pcs', batches ? 1 : 0, T0],
  );
}

async function stock(variantId: string, qty: number, minQty: number, batch = '', expiry: string | null = null): Promise<void> {
  await execute(
    'INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, expiry_date, qty, min_qty, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [`${variantId}:${batch}`, B, D, variantId, batch, expiry, qty * 10_000, minQty * 10_000, T0],
  );
}

beforeEach(async () => {
  await freshAccessDatabase(switchToMigratedDatabase);
});

describe('stock rules', () => {
  it('lists a variant at or under its reorder level, and any variant without stock, worst first', async () => {
    await variant('low');
    await variant('out', { batches: true });
    await variant('fine');
    await variant('noLevel');
    await variant('emptyNoLevel');
    await stock('low', 3, 5);
    await stock('out', 0, 2);
    await stock('fine', 9, 5);
    await stock('noLevel', 4, 0);
    await stock('emptyNoLevel', 0, 0);
    const items = await collectNotifications(context({ expiry: false, receivables: false, salaryDue: false }));
    expect(items.map((i) => [i.id, i.severity, i.actionDialog])).toEqual([
      ['stock_out:out', 'critical', 'manage-batches'],
      ['stock_out:emptyNoLevel', 'critical', 'stock-adjust'],
      ['stock_low:low', 'warning', 'stock-adjust'],
    ]);
    expect(items[2]).toMatchObject({ title: 'Product low', code: 'SKU-low', body: '<notifications.lowStock> · 3 PCS / 5 PCS', permission: 'view_inventory' });
  });

  it('warns of batches by their expiry: 31 days nothing, 30 a warning, 7 critical, begun expired', async () => {
    await variant('v', { batches: true });
    const cases: [string, number][] = [
      ['B31', 31],
      ['B30', 30],
      ['B7', 7],
      ['MAIN', 0],
      ['OLD', -1],
    ];
    for (const [batch, inDays] of cases) await stock('v', 5, 0, batch, ymdUtc(NOW + inDays * DAY));
    await stock('v', 0, 0, 'EMPTY', ymdUtc(NOW - DAY));
    const items = await collectNotifications(context({ lowStock: false }));
    const byBatch = Object.fromEntries(items.map((i): [string, string[]] => [i.id.split(':')[2] ?? '', [i.severity, i.body]]));
    expect(byBatch).toEqual({
      B30: ['warning', '<notifications.batch> B30 • <notifications.expiresIn> 30<notifications.daysShort>'],
      B7: ['critical', '<notifications.batch> B7 • <notifications.expiresIn> 7<notifications.daysShort>'],
      MAIN: ['critical', '<notifications.expiresIn> 0<notifications.daysShort>'],
      OLD: ['critical', '<notifications.batch> OLD • <notifications.expired>'],
    });
  });
});

describe('receivables', () => {
  async function customer(id: string, limitCents: number | null, rows: [type: string, cents: number, daysAgo: number][]): Promise<void> {
    await execute('INSERT INTO customers (id, business_id, device_id, name, credit_limit_cents, created_at) VALUES (?, ?, ?, ?, ?, ?)', [id, B, D, `Customer ${id}`, limitCents, T0]);
    let n = 0;
    for (const [type, cents, daysAgo] of rows) {
      await execute(
        'INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
        [`${id}-${String(n++)}`, B, D, id, type, cents, dbTime(NOW - daysAgo * DAY)],
      );
    }
  }

  it('is critical over the credit limit whatever the age; otherwise by days since the last payment', async () => {
    await customer('over', 1000, [['invoice', 5000, 1]]);
    await customer('d13', null, [['invoice', 9000, 40], ['payment', 1000, 13]]);
    await customer('d14', null, [['invoice', 9000, 40], ['payment', 1000, 14]]);
    await customer('d28', 0, [['order', 9000, 40], ['payment', 1000, 28]]);
    await customer('never', null, [['debit_adjustment', 2500, 20]]);
    await customer('settled', null, [['invoice', 1000, 90], ['payment', 1000, 80]]);
    const items = await collectNotifications(context({ lowStock: false, expiry: false, salaryDue: false }));
    const got = Object.fromEntries(items.map((i) => [i.id, [i.severity, i.body]]));
    expect(got).toEqual({
      'receivable:over': ['critical', '<notifications.overLimit> • Rs 50'],
      'receivable:d14': ['warning', 'Rs 80 • <notifications.unpaidFor> 14<notifications.daysShort>'],
      'receivable:d28': ['critical', 'Rs 80 • <notifications.unpaidFor> 28<notifications.daysShort>'],
      'receivable:never': ['warning', 'Rs 25 • <notifications.unpaidFor> 20<notifications.daysShort>'],
    });
    expect(items[0]?.actionDialog).toBe('customer-transactions');
  });
});

describe('salaries', () => {
  it.each([
    ['paid 30 days ago on a monthly salary is due today', 30, '2024-05-16', null, '2024-06-15'],
    ['paid 61 days ago is 31 days overdue', 30, '2024-04-15', null, '2024-05-15'],
    ['joined 2 days ago is not due yet', 30, null, '2024-06-13', '2024-07-13'],
    ['never paid and joined long ago is due today', 30, null, '2023-01-01', '2024-06-15'],
  ])('%s', (_case, period, lastPaid, joined, due) => {
    expect(nextSalaryDue(period, lastPaid, joined, null, '2024-06-15')).toBe(due);
  });

  it('raises one item per period with the period and the days overdue', async () => {
    const staff: [string, string, number][] = [
      ['today', '2024-05-16', 30],
      ['late', '2024-04-15', 30],
      ['weekly', '2024-06-10', 7],
    ];
    for (const [id, paidAt, period] of staff) {
      await execute(
        'INSERT INTO users (id, business_id, device_id, name, pin_hash, role, active, can_login, salary_cents, salary_period_days, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, 0, ?, ?, ?)',
        [id, B, D, `Staff ${id}`, '', 'cashier', 2_500_000, period, T0],
      );
      await execute('INSERT INTO expenses (id, business_id, device_id, amount_cents, paid_at, staff_user_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)', [`e-${id}`, B, D, 2_500_000, paidAt, id, T0]);
    }
    const items = await collectNotifications(context({ lowStock: false, expiry: false, receivables: false }));
    expect(items.map((i) => [i.id, i.severity, i.body])).toEqual([
      ['salary_due:late:2024-05-15', 'critical', 'Rs 25000 • <users.periodMonthly> • <notifications.salaryOverdue> 31<notifications.daysShort>'],
      ['salary_due:today:2024-06-15', 'warning', 'Rs 25000 • <users.periodMonthly> • <notifications.salaryDueToday>'],
    ]);
  });
});

describe('refresh', () => {
  it('shows the first computation without toasts; later new items toast, three at most, never for items the user may not see', async () => {
    installPermissionRegistry([
      { key: 'boss', permissions: ['view_inventory', 'view_customers'], full_access: false },
      { key: 'till', permissions: ['view_customers'], full_access: false },
    ]);
    signInAs({ id: 'u1', role: 'till' });
    let now = NOW;
    const chimes: number[] = [];
    setNotificationClock(() => now, () => chimes.push(now));
    await variant('a');
    await stock('a', 0, 1);
    const store = useNotificationStore.getState();
    await store.refresh(true);
    expect(useNotificationStore.getState().items).toEqual([]);
    expect(useNotificationStore.getState().toasts).toEqual([]);
    expect(useNotificationStore.getState().firstSeenAt['stock_out:a']).toBe(NOW);

    signInAs({ id: 'u2', role: 'boss' });
    for (const id of ['b', 'c', 'd', 'e']) {
      await variant(id);
      await stock(id, 0, 1);
    }
    now += 20_000;
    await store.refresh();
    const state = useNotificationStore.getState();
    expect(state.items).toHaveLength(5);
    expect(state.unreadCount).toBe(5);
    // The item seen before is not new; of the four new ones three toast.
    expect(state.toasts.map((t) => t.id)).toEqual(['stock_out:b', 'stock_out:c', 'stock_out:d']);
    expect(chimes).toHaveLength(1);

    // Within the throttle nothing runs; snoozing hides the item and its toast at once.
    state.snooze('stock_out:b', 86_400_000);
    expect(useNotificationStore.getState().items.map((i) => i.id)).not.toContain('stock_out:b');
    expect(useNotificationStore.getState().toasts.map((t) => t.id)).toEqual(['stock_out:c', 'stock_out:d']);
    state.markRead('stock_out:c');
    expect(useNotificationStore.getState().unreadCount).toBe(3);
  });
});

describe('reading marks', () => {
  it('keeps read and snooze marks per signed-in user, and first sight per device', async () => {
    installPermissionRegistry([{ key: 'boss', permissions: ['view_inventory'], full_access: false }]);
    let now = NOW + 100 * DAY;
    setNotificationClock(() => now, () => undefined);
    await variant('m');
    await stock('m', 0, 1);
    await variant('n');
    await stock('n', 0, 1);
    const store = useNotificationStore.getState();

    signInAs({ id: 'reader-1', role: 'boss' });
    await store.refresh(true);
    const firstSeen = useNotificationStore.getState().firstSeenAt['stock_out:m'];
    store.markRead('stock_out:m');
    store.snooze('stock_out:n', DAY);
    expect(useNotificationStore.getState().unreadCount).toBe(0);

    signInAs({ id: 'reader-2', role: 'boss' });
    now += 1_000;
    await store.refresh(true);
    const other = useNotificationStore.getState();
    expect(other.items.map((i) => i.id).sort()).toEqual(['stock_out:m', 'stock_out:n']);
    expect(other.unreadCount).toBe(2);
    expect(other.firstSeenAt['stock_out:m']).toBe(firstSeen);

    signInAs({ id: 'reader-1', role: 'boss' });
    now += 1_000;
    await store.refresh(true);
    const back = useNotificationStore.getState();
    expect(back.items.map((i) => i.id)).toEqual(['stock_out:m']);
    expect(back.unreadCount).toBe(0);
  });
});
