/**
 * The data statements of the migration list against the real native binary:
 * seeds, backfills and permission edits do their work once, leave alone what
 * they must, and change nothing when a version runs a second time.
 */
import { describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { getRawDbConnection, resetDbConnection, type PlainHandle } from './database';
import { runMigrationsWithReport } from './migrate';
import { ENTITY_ID_BACKFILL_SQL, MIGRATIONS } from './migrations';

startFileNativeServer();

silenceConsoleInEachTest();

type Row = Record<string, unknown>;
const BIZ = 'biz-1';
const DEV = 'dev-1';
const S = { business_id: BIZ, device_id: DEV };

const upTo = (version: number) => MIGRATIONS.filter((entry) => entry.version <= version);

async function databaseAt(version: number): Promise<PlainHandle> {
  switchToFreshDatabase();
  resetDbConnection();
  const db = await getRawDbConnection();
  await runMigrationsWithReport(upTo(version));
  return db;
}

async function insert(db: PlainHandle, table: string, row: Row): Promise<void> {
  const names = Object.keys(row);
  await db.execute(
    `INSERT INTO ${table} (${names.join(', ')}) VALUES (${names.map(() => '?').join(', ')})`,
    Object.values(row),
  );
}

/** Every table's definition, indexes and rows, in a stable order. */
async function snapshot(db: PlainHandle): Promise<Row> {
  const objects = await db.select<{ type: string; name: string; sql: string | null }>(
    "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND name <> '_migrations' ORDER BY name",
  );
  const rows: Row = {};
  for (const { name } of objects.filter((o) => o.type === 'table')) {
    rows[name] = await db.select(`SELECT * FROM "${name}" ORDER BY 1`);
  }
  return { objects, rows };
}

describe('a version run a second time', () => {
  it('changes nothing on the database it left, apart from the skips it tolerates', async () => {
    const db = await databaseAt(1);
    await insert(db, 'businesses', { id: BIZ, name: 'Shop', settings_json: '{"features":{"quantityInput":{"enabled":false}}}' });
    await insert(db, 'devices', { id: DEV, business_id: BIZ });
    await insert(db, 'meta', { device_id: DEV, business_id: BIZ });
    await insert(db, 'users', { id: 'user-1', ...S, name: 'Ali', pin_hash: 'h' });
    await insert(db, 'shifts', { id: 'shift-1', ...S, user_id: 'user-1' });
    await insert(db, 'customers', { id: 'cust-1', ...S, name: 'Bilal' });
    await insert(db, 'orders', { id: 'ord-1', ...S, order_no: 'REC-1', total_cents: 500, shift_id: 'shift-1' });
    await insert(db, 'payments', { id: 'pay-1', ...S, order_id: 'ord-1', method: 'card', amount_cents: 500 });
    await insert(db, 'sales_invoices', { id: 'inv-1', ...S, customer_id: 'cust-1', invoice_no: 'INV-1', user_id: 'user-1' });
    await insert(db, 'customer_transactions', { id: 'ctx-1', ...S, customer_id: 'cust-1', type: 'payment', method: 'cash', amount_cents: 100 });
    await insert(db, 'expenses', { id: 'exp-1', ...S, amount_cents: 50, payment_method: 'other' });
    await insert(db, 'event_log', {
      id: 'ev-1',
      ...S,
      seq: 1,
      entity_type: 'products',
      entity_id: '',
      op: 'INSERT',
      payload: JSON.stringify({ statements: [{ sql: 'insert into "products" ("id", "name") values (?, ?)', params: ['prod-0001', 'Tea'] }] }),
      applied_at: '2026-01-01 00:00:00',
    });
    // Rows for tables and columns that arrive later, written as soon as they exist.
    const later: Record<number, () => Promise<void>> = {
      9: () => insert(db, 'roles', { id: 'role-1', ...S, key: 'cashier', name: 'Cashier', permissions: '["make_sale","manage_products","manage_customers"]' }),
      13: async () => {
        await insert(db, 'products', { id: 'prod-1', ...S, name: 'Phone' });
        await insert(db, 'variants', { id: 'var-1', ...S, product_id: 'prod-1', is_serialized: 1 });
        await insert(db, 'serial_units', { id: 'su-1', ...S, variant_id: 'var-1', imei1: '3500', serial_no: '3500', search_imei: '3500' });
      },
    };

    for (const entry of MIGRATIONS.slice(1)) {
      await runMigrationsWithReport(upTo(entry.version));
      await later[entry.version]?.();
      const before = await snapshot(db);
      await db.execute('DELETE FROM _migrations WHERE version = ?', [entry.version]);
      const report = await runMigrationsWithReport(upTo(entry.version));
      expect([entry.version, report.applied]).toEqual([entry.version, [entry.version]]);
      expect([entry.version, await snapshot(db)]).toEqual([entry.version, before]);
    }
  }, 120_000);
});

describe('entity ids of old events', () => {
  const payload = (sql: unknown, params: unknown) => JSON.stringify({ statements: [{ sql, params }] });
  // [what the event holds, its payload, the entity id it had, the entity id after]
  const cases: [string, string, string, string][] = [
    ['an update by quoted, qualified id', payload('update "products" set "name" = ? where "products"."id" = ?', ['Tea', 'prod-00000001']), '', 'prod-00000001'],
    ['a delete by quoted, qualified id', payload('delete from "stocks" where "stocks"."id" = ?', ['stock-0000001']), '', 'stock-0000001'],
    ['an insert whose columns begin with the id', payload('insert into "brands" ("id", "name") values (?, ?)', ['brand-000001', 'Tapal']), '', 'brand-000001'],
    ['an update after blanks, in capitals', payload('\n  UPDATE "users" SET "name" = ? WHERE "users"."id" = ?', ['Ali', 'user-0000001']), '', 'user-0000001'],
    ['an update by an unquoted id', payload('update products set name = ? where id = ?', ['Tea', 'prod-00000001']), '', ''],
    ['an insert without the id first', payload('insert into "brands" ("name", "id") values (?, ?)', ['Tapal', 'brand-000001']), '', ''],
    ['an id shorter than 8 characters', payload('delete from "stocks" where "stocks"."id" = ?', ['s-1']), '', ''],
    ['an id with a blank', payload('delete from "stocks" where "stocks"."id" = ?', ['stock 0000001']), '', ''],
    ['a numeric id', payload('delete from "stocks" where "stocks"."id" = ?', [123456789]), '', ''],
    ['a statement without parameters', payload('delete from "stocks" where "stocks"."id" = 1', []), '', ''],
    ['parameters that are not a list', payload('delete from "stocks" where "stocks"."id" = ?', 'stock-0000001'), '', ''],
    ['a statement text that is not text', payload(42, ['stock-0000001']), '', ''],
    ['a payload that is not JSON', '{"statements": [', '', ''],
    ['an entity id already set', payload('delete from "stocks" where "stocks"."id" = ?', ['stock-0000001']), 'kept-id', 'kept-id'],
  ];

  it('are derived from the first statement where it names one, and nothing fails', async () => {
    const db = await databaseAt(51);
    for (const [i, [, body, entityId]] of cases.entries()) {
      await insert(db, 'event_log', {
        id: `ev-${i}`,
        ...S,
        seq: i,
        entity_type: 't',
        entity_id: entityId,
        op: 'UPDATE',
        payload: body,
        applied_at: '2026-01-01 00:00:00',
      });
    }
    await db.execute(ENTITY_ID_BACKFILL_SQL);
    const rows = await db.select<{ id: string; entity_id: string }>('SELECT id, entity_id FROM event_log ORDER BY seq');
    expect(rows.map((r, i) => [cases[i]?.[0], r.entity_id])).toEqual(cases.map(([label, , , after]) => [label, after]));
    // Done once, it matches nothing.
    await expect(db.execute(ENTITY_ID_BACKFILL_SQL)).resolves.toMatchObject({ rowsAffected: 0 });
  });
});

describe('seeds and backfills', () => {
  it('seeds the main location from the first live business, as "local" without a device row', async () => {
    const db = await databaseAt(17);
    await runMigrationsWithReport(upTo(18));
    await expect(db.select('SELECT COUNT(*) AS n FROM locations')).resolves.toEqual([{ n: 0 }]);

    const other = await databaseAt(17);
    await insert(other, 'businesses', { id: 'biz-gone', name: 'Closed', deleted_at: '2025-01-01 00:00:00' });
    await insert(other, 'businesses', { id: BIZ, name: 'Shop' });
    await runMigrationsWithReport(upTo(18));
    await expect(other.select('SELECT id, business_id, device_id, name, type, active FROM locations')).resolves.toEqual([
      { id: 'default', business_id: BIZ, device_id: 'local', name: 'Main Store', type: 'store', active: 1 },
    ]);
  });

  it('gives each business its own system accounts, and keeps a default the user chose', async () => {
    const db = await databaseAt(38);
    await insert(db, 'businesses', { id: 'biz-a', name: 'A' });
    await insert(db, 'businesses', { id: 'biz-b', name: 'B' });
    await runMigrationsWithReport(upTo(41));
    // Between two builds, the user of B flags a bank account of their own.
    await db.execute("UPDATE ledger_accounts SET is_default = 0 WHERE business_id = 'biz-b' AND system_key = 'bank'");
    await insert(db, 'ledger_accounts', { id: 'own-bank', business_id: 'biz-b', device_id: DEV, name: 'HBL', payment_kind: 'bank', is_default: 1 });
    await db.execute('DELETE FROM _migrations WHERE version = 41');
    await runMigrationsWithReport(upTo(42));

    const rows = await db.select(
      "SELECT id, business_id, device_id, system_key, is_default FROM ledger_accounts WHERE payment_kind = 'bank' OR system_key IN ('cash_in_hand', 'opening_balance_equity') ORDER BY id",
    );
    expect(rows).toEqual([
      { id: 'own-bank', business_id: 'biz-b', device_id: DEV, system_key: null, is_default: 1 },
      { id: 'sysacct-bank-biz-a', business_id: 'biz-a', device_id: 'migration', system_key: 'bank', is_default: 1 },
      { id: 'sysacct-bank-biz-b', business_id: 'biz-b', device_id: 'migration', system_key: 'bank', is_default: 0 },
      { id: 'sysacct-cash-biz-a', business_id: 'biz-a', device_id: 'migration', system_key: 'cash_in_hand', is_default: 1 },
      { id: 'sysacct-cash-biz-b', business_id: 'biz-b', device_id: 'migration', system_key: 'cash_in_hand', is_default: 1 },
      { id: 'sysacct-obe-biz-a', business_id: 'biz-a', device_id: 'migration', system_key: 'opening_balance_equity', is_default: 0 },
      { id: 'sysacct-obe-biz-b', business_id: 'biz-b', device_id: 'migration', system_key: 'opening_balance_equity', is_default: 0 },
    ]);
    await expect(db.select('SELECT COUNT(*) AS n FROM ledger_accounts WHERE updated_at IS NOT NULL')).resolves.toEqual([{ n: 0 }]);
  });

  it('points each paid row at the account of its tender, and leaves rows that moved no tracked money', async () => {
    const db = await databaseAt(38);
    await insert(db, 'businesses', { id: BIZ, name: 'Shop' });
    await insert(db, 'customers', { id: 'cust-1', ...S, name: 'Bilal' });
    await insert(db, 'suppliers', { id: 'supp-1', ...S, name: 'Mills' });
    await insert(db, 'orders', { id: 'ord-1', ...S, order_no: 'REC-1' });
    const payments: [string, string][] = [['pay-cash', 'cash'], ['pay-card', 'card'], ['pay-wallet', 'e-wallet']];
    for (const [id, method] of payments) await insert(db, 'payments', { id, ...S, order_id: 'ord-1', method, amount_cents: 5 });
    await insert(db, 'payments', { id: 'pay-deleted', ...S, order_id: 'ord-1', method: 'card', amount_cents: 5, deleted_at: 'x' });
    const ledger: [string, string, string | null][] = [
      ['ct-cash', 'payment', 'cash'],
      ['ct-card', 'payment', 'card'],
      ['ct-none', 'payment', null],
      ['ct-adjust', 'debit_adjustment', 'cash'],
    ];
    for (const [id, type, method] of ledger) {
      await insert(db, 'customer_transactions', { id, ...S, customer_id: 'cust-1', type, method, amount_cents: 5 });
      await insert(db, 'supplier_transactions', { id: id.replace('ct', 'st'), ...S, supplier_id: 'supp-1', type, method, amount_cents: 5 });
    }
    for (const method of ['cash', 'card', 'bank_transfer', 'e-wallet', 'other']) {
      await insert(db, 'expenses', { id: `exp-${method}`, ...S, amount_cents: 5, payment_method: method });
    }
    await runMigrationsWithReport(MIGRATIONS);

    const account = (kind: string) => `sysacct-${kind}-${BIZ}`;
    const accountOf = async (table: string) =>
      Object.fromEntries(
        (await db.select<{ id: string; account_id: string | null }>(`SELECT id, account_id FROM ${table}`)).map((r) => [r.id, r.account_id]),
      );
    await expect(accountOf('payments')).resolves.toEqual({
      'pay-cash': account('cash'),
      'pay-card': account('bank'),
      'pay-wallet': account('wallet'),
      'pay-deleted': null,
    });
    const ledgerAccounts = { cash: account('cash'), card: account('bank'), none: null, adjust: null };
    await expect(accountOf('customer_transactions')).resolves.toEqual(
      Object.fromEntries(Object.entries(ledgerAccounts).map(([k, v]) => [`ct-${k}`, v])),
    );
    await expect(accountOf('supplier_transactions')).resolves.toEqual(
      Object.fromEntries(Object.entries(ledgerAccounts).map(([k, v]) => [`st-${k}`, v])),
    );
    await expect(accountOf('expenses')).resolves.toEqual({
      'exp-cash': account('cash'),
      'exp-card': account('bank'),
      'exp-bank_transfer': account('bank'),
      'exp-e-wallet': account('wallet'),
      'exp-other': account('other'),
    });
  });

  it('turns the quantity box on only where valid settings hold it off', async () => {
    const db = await databaseAt(45);
    const settings: [string, string | null, unknown][] = [
      ['off', '{"features":{"quantityInput":{"enabled":false},"x":1}}', { features: { quantityInput: { enabled: true }, x: 1 } }],
      ['on', '{"features":{"quantityInput":{"enabled":true}}}', { features: { quantityInput: { enabled: true } } }],
      ['absent', '{"features":{}}', { features: {} }],
      ['zero', '{"features":{"quantityInput":{"enabled":0}}}', { features: { quantityInput: { enabled: 0 } } }],
      ['broken', '{"features": {', '{"features": {'],
      ['none', null, null],
    ];
    for (const [id, json] of settings) await insert(db, 'businesses', { id, name: id, settings_json: json });
    await runMigrationsWithReport(upTo(46));
    const rows = await db.select<{ id: string; settings_json: string | null }>('SELECT id, settings_json FROM businesses');
    const read = (text: string | null) => {
      if (text === null) return null;
      try {
        return JSON.parse(text) as unknown;
      } catch {
        return text;
      }
    };
    expect(Object.fromEntries(rows.map((r) => [r.id, read(r.settings_json)]))).toEqual(
      Object.fromEntries(settings.map(([id, , after]) => [id, after])),
    );
  });

  it('hands new permissions to the roles that hold their anchors, once each', async () => {
    const db = await databaseAt(36);
    // [permissions before version 37, permissions after the whole list]
    const roles: [string[], string[]][] = [
      [[], []],
      [['make_sale'], ['view_dashboard', 'make_sale', 'view_orders']],
      [['make_sale', 'view_reports'], ['view_dashboard', 'make_sale', 'view_reports', 'view_orders']],
      [['view_expenses', 'manage_expenses'], ['view_dashboard', 'view_expenses', 'manage_expenses', 'view_accounts', 'manage_accounts']],
      [['manage_products'], ['view_dashboard', 'manage_products', 'manage_promotions', 'override_promotion', 'print_barcodes']],
      [
        ['manage_products', 'manage_customers', 'view_products'],
        ['view_dashboard', 'manage_products', 'manage_customers', 'view_products', 'view_promotions', 'manage_promotions', 'override_promotion', 'print_barcodes', 'import_data', 'record_payment'],
      ],
      [['return_order'], ['view_dashboard', 'return_order']],
      [['return_order', 'adjust_stock'], ['view_dashboard', 'return_order', 'adjust_stock', 'return_without_receipt']],
      [['manage_customers', 'manage_suppliers'], ['view_dashboard', 'manage_customers', 'manage_suppliers', 'record_payment']],
      [['manage_suppliers'], ['view_dashboard', 'manage_suppliers', 'record_payment']],
      [['view_purchases'], ['view_dashboard', 'view_purchases']],
      [['view_purchases', 'view_sales', 'manage_purchases', 'manage_sales'], ['view_dashboard', 'view_purchases', 'view_sales', 'manage_purchases', 'manage_sales', 'view_exchanges', 'manage_exchanges']],
      [['view_dashboard', 'make_sale', 'view_orders'], ['view_dashboard', 'make_sale', 'view_orders']],
    ];
    for (const [i, [before]] of roles.entries()) {
      await insert(db, 'roles', { id: `role-${i}`, ...S, key: `role-${i}`, name: `Role ${i}`, permissions: JSON.stringify(before) });
    }
    await runMigrationsWithReport(MIGRATIONS);
    const rows = await db.select<{ id: string; permissions: string; updated_at: string | null }>(
      'SELECT id, permissions, updated_at FROM roles ORDER BY rowid',
    );
    const sorted = (keys: string[]) => [...keys].sort();
    expect(rows.map((r) => sorted(JSON.parse(r.permissions) as string[]))).toEqual(roles.map(([, after]) => sorted(after)));
    expect(rows.map((r) => (JSON.parse(r.permissions) as string[])[0])).toEqual(
      roles.map(([, after]) => after[0]),
    );
    expect(rows.every((r) => r.updated_at === null)).toBe(true);
  });

  it('copies the salesman and the paid amount of old documents without touching updated_at', async () => {
    const db = await databaseAt(4);
    await insert(db, 'businesses', { id: BIZ, name: 'Shop' });
    await insert(db, 'customers', { id: 'cust-1', ...S, name: 'Bilal' });
    await insert(db, 'users', { id: 'user-x', ...S, name: 'Ali', pin_hash: 'h' });
    await insert(db, 'orders', { id: 'ord-1', ...S, order_no: 'REC-1', total_cents: 700 });
    await insert(db, 'sales_invoices', { id: 'inv-1', ...S, customer_id: 'cust-1', invoice_no: 'INV-1', user_id: 'user-x' });
    await insert(db, 'sales_invoices', { id: 'inv-2', ...S, customer_id: 'cust-1', invoice_no: 'INV-2' });
    await runMigrationsWithReport(MIGRATIONS);
    await expect(db.select('SELECT paid_cents, updated_at FROM orders')).resolves.toEqual([{ paid_cents: 700, updated_at: null }]);
    await expect(db.select('SELECT id, salesman_id, updated_at FROM sales_invoices ORDER BY id')).resolves.toEqual([
      { id: 'inv-1', salesman_id: 'user-x', updated_at: null },
      { id: 'inv-2', salesman_id: null, updated_at: null },
    ]);
  });

  it('keeps the serial search text through the rename of its column', async () => {
    const db = await databaseAt(48);
    await insert(db, 'businesses', { id: BIZ, name: 'Shop' });
    await insert(db, 'products', { id: 'prod-1', ...S, name: 'Phone' });
    await insert(db, 'variants', { id: 'var-1', ...S, product_id: 'prod-1' });
    await insert(db, 'serial_units', { id: 'su-1', ...S, variant_id: 'var-1', serial_no: 'SN-1', search_imei: 'sn1' });
    await runMigrationsWithReport(MIGRATIONS);
    await expect(db.select('SELECT search_serial FROM serial_units')).resolves.toEqual([{ search_serial: 'sn1' }]);
  });
});
