/**
 * The numbered migrations: the only definition of the database.
 *
 * A version that has run anywhere is frozen; a fault in it is repaired by a
 * new version. Every statement can meet a database that already has its work
 * (an earlier build, a run cut short), so each one either carries IF EXISTS /
 * IF NOT EXISTS, matches nothing once done, or fails with a text the runner
 * treats as safe ("duplicate column", "already exists", "no such table",
 * "no such column", "no such module"). Migrations are never captured for sync:
 * every device runs them on its own copy, so they write no random ids and
 * never touch `updated_at`.
 */
import type { MigrationEntry } from './migration-types';
import { DEFAULT_TIMESTAMP_SQL, FIRST_SCHEMA_SQL } from './schema';
import { foldArabicScriptSql } from '../lib/arabicLetters';
import { retiredSearchDropSql } from './retiredSearch';

export { DEFAULT_TIMESTAMP_SQL };

/**
 * Eight statements that rebuild `table` with new constraints (SQLite cannot
 * change a CHECK in place) and survive an interruption at any point: the rows
 * wait in `<table>_build` until the new table holds them. `<table>_new` is
 * where an earlier form of the rebuild kept them; its copy normally fails with
 * "no such table", which is safe. Indexes are the caller's to re-create.
 */
export function rebuildTableSql(table: string, columnDefinitions: string, columnList: string): string[] {
  return [
    `CREATE TABLE IF NOT EXISTS ${table}_build (${columnDefinitions})`,
    `INSERT OR IGNORE INTO ${table}_build (${columnList}) SELECT ${columnList} FROM ${table}`,
    `INSERT OR IGNORE INTO ${table}_build (${columnList}) SELECT ${columnList} FROM ${table}_new`,
    `DROP TABLE IF EXISTS ${table}`,
    `DROP TABLE IF EXISTS ${table}_new`,
    `CREATE TABLE ${table} (${columnDefinitions})`,
    `INSERT OR IGNORE INTO ${table} (${columnList}) SELECT ${columnList} FROM ${table}_build`,
    `DROP TABLE IF EXISTS ${table}_build`,
  ];
}

/**
 * Gives events an `entity_id` taken from their first statement: the last
 * parameter of an UPDATE or DELETE by a quoted, table-qualified id, or the
 * first of an INSERT whose column list begins with the id. Kept only when it
 * is text of at least 8 characters without a blank, else ''. The sync engine
 * runs it again before it retries quarantined events.
 */
const ENTITY_ID_CANDIDATE = `COALESCE((
  SELECT CASE WHEN typeof(v) = 'text' AND length(v) >= 8 AND instr(v, ' ') = 0 THEN v END
  FROM (SELECT CASE
    WHEN substr(lower(ltrim(json_extract(event_log.payload, '$.statements[0].sql'), ' ' || char(9, 10, 13))), 1, 7) IN ('update ', 'delete ')
      AND instr(json_extract(event_log.payload, '$.statements[0].sql'), '."id" = ') > 0
      THEN json_extract(event_log.payload, '$.statements[0].params[#-1]')
    WHEN substr(lower(ltrim(json_extract(event_log.payload, '$.statements[0].sql'), ' ' || char(9, 10, 13))), 1, 12) = 'insert into '
      AND instr(json_extract(event_log.payload, '$.statements[0].sql'), '("id",') > 0
      THEN json_extract(event_log.payload, '$.statements[0].params[0]')
  END AS v)
), '')`;

export const ENTITY_ID_BACKFILL_SQL = `UPDATE event_log
SET entity_id = ${ENTITY_ID_CANDIDATE}
WHERE CASE
  WHEN entity_id IS NOT NULL AND entity_id <> '' THEN 0
  -- The params array must hold at least one element: the path of the last
  -- element of an empty array is invalid, a fatal error at start-up. One
  -- CASE fixes the order of the tests, so nothing parses malformed JSON.
  WHEN NOT json_valid(payload) THEN 0
  WHEN json_type(payload, '$.statements[0].sql') IS NOT 'text' THEN 0
  WHEN json_type(payload, '$.statements[0].params') IS NOT 'array' THEN 0
  WHEN json_array_length(payload, '$.statements[0].params') = 0 THEN 0
  -- Rows whose value is already what it would become do not match, so the
  -- statement matches nothing once done.
  ELSE entity_id IS NOT ${ENTITY_ID_CANDIDATE}
END`;

/**
 * The whole body of versions 27 and 28: the push queue follows the capture
 * order, and every event gets a resolvable entity id. Convergent: the ALTERs
 * end in "duplicate column" once run, the indexes are IF NOT EXISTS and the
 * backfills match nothing once done.
 */
export const PUSH_ORDER_REPAIR_SQL: readonly string[] = [
  'ALTER TABLE event_log ADD COLUMN capture_seq INTEGER',
  'ALTER TABLE pull_apply_attempts ADD COLUMN last_error TEXT',
  'UPDATE event_log SET capture_seq = rowid WHERE capture_seq IS NULL',
  'CREATE INDEX IF NOT EXISTS idx_evlog_capture_seq ON event_log(capture_seq)',
  'CREATE INDEX IF NOT EXISTS idx_evlog_push_order ON event_log(business_id, capture_seq) WHERE pushed_at IS NULL AND pulled_from IS NULL',
  ENTITY_ID_BACKFILL_SQL,
];

/** The customer ledger as version 7 rebuilt it: its type check now takes 'order'. */
const CUSTOMER_TRANSACTIONS_V7 = `
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  customer_id TEXT NOT NULL REFERENCES customers(id) ON DELETE CASCADE,
  type TEXT NOT NULL CHECK (type IN ('invoice','credit_note','payment','debit_adjustment','credit_adjustment','order')),
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  invoice_id TEXT REFERENCES sales_invoices(id) ON DELETE SET NULL,
  order_id TEXT REFERENCES orders(id) ON DELETE SET NULL,
  method TEXT CHECK (method IN ('cash','card','e-wallet')),
  reference TEXT,
  user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  note TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  updated_at TEXT,
  deleted_at TEXT
`;

/** `users` as version 9 rebuilt it: no check on `role`, so custom role keys fit. */
const USERS_V9 = `
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  name TEXT NOT NULL,
  email TEXT,
  pin_hash TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'cashier',
  permissions TEXT,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  updated_at TEXT,
  deleted_at TEXT
`;

export const MIGRATIONS: readonly MigrationEntry[] = [
  {
    version: 1,
    description:
      'Complete schema — identity, sync, products, brands, pricing, manufacturing, commerce, transfers, promos, expenses, ledger',
    // Runs only on a database with no record of version 1: a new file, or
    // after a reset that dropped every table.
    sql: [
      'PRAGMA journal_mode=WAL',
      'PRAGMA foreign_keys=OFF',
      'DROP TABLE IF EXISTS saved_reports',
      'DROP TABLE IF EXISTS media_files',
      'DROP TABLE IF EXISTS audit_logs',
      'DROP TABLE IF EXISTS stock_movements',
      'DROP TABLE IF EXISTS expenses',
      'DROP TABLE IF EXISTS expense_categories',
      'DROP TABLE IF EXISTS promotions',
      'DROP TABLE IF EXISTS stock_transfer_items',
      'DROP TABLE IF EXISTS stock_transfers',
      'DROP TABLE IF EXISTS productions',
      'DROP TABLE IF EXISTS recipe_items',
      'DROP TABLE IF EXISTS recipes',
      'DROP TABLE IF EXISTS customer_transactions',
      'DROP TABLE IF EXISTS sales_invoice_items',
      'DROP TABLE IF EXISTS sales_invoices',
      'DROP TABLE IF EXISTS customers',
      'DROP TABLE IF EXISTS supplier_transactions',
      'DROP TABLE IF EXISTS purchase_items',
      'DROP TABLE IF EXISTS purchases',
      'DROP TABLE IF EXISTS suppliers',
      'DROP TABLE IF EXISTS regions',
      'DROP TABLE IF EXISTS payments',
      'DROP TABLE IF EXISTS order_items',
      'DROP TABLE IF EXISTS orders',
      'DROP TABLE IF EXISTS shifts',
      'DROP TABLE IF EXISTS price_list_items',
      'DROP TABLE IF EXISTS price_lists',
      'DROP TABLE IF EXISTS stocks',
      'DROP TABLE IF EXISTS variants',
      'DROP TABLE IF EXISTS products',
      'DROP TABLE IF EXISTS product_categories',
      'DROP TABLE IF EXISTS brands',
      'DROP TABLE IF EXISTS users',
      'DROP TABLE IF EXISTS locations',
      'DROP TABLE IF EXISTS sync_snapshots',
      'DROP TABLE IF EXISTS event_log',
      'DROP TABLE IF EXISTS meta',
      'DROP TABLE IF EXISTS devices',
      'DROP TABLE IF EXISTS businesses',
      'DROP TABLE IF EXISTS product_templates',
      'DROP TABLE IF EXISTS product_variants',
      'DROP TABLE IF EXISTS categories',
      ...FIRST_SCHEMA_SQL,
      'PRAGMA foreign_keys=ON',
    ],
  },
  {
    version: 2,
    description: 'Manufacturing — production reversal columns (partial qty)',
    sql: [
      'ALTER TABLE productions ADD COLUMN reversed_at TEXT',
      'ALTER TABLE productions ADD COLUMN reversed_by_user_id TEXT REFERENCES users(id) ON DELETE SET NULL',
      'ALTER TABLE productions ADD COLUMN reversed_qty INTEGER NOT NULL DEFAULT 0',
      'CREATE INDEX IF NOT EXISTS idx_productions_reversed_at ON productions(reversed_at)',
    ],
  },
  {
    version: 3,
    description: 'P&L accuracy — snapshot cost_cents on order_items + sales_invoice_items',
    sql: [
      'ALTER TABLE order_items ADD COLUMN cost_cents INTEGER NOT NULL DEFAULT 0',
      'ALTER TABLE sales_invoice_items ADD COLUMN cost_cents INTEGER NOT NULL DEFAULT 0',
    ],
  },
  {
    version: 4,
    description: 'Trade discounts feature — per-variant GST rate (basis points)',
    sql: ['ALTER TABLE variants ADD COLUMN tax_rate_bps INTEGER'],
  },
  {
    version: 5,
    description:
      'Split payments + customer credit (katah) at POS — order↔customer link, denormalized paid, ledger↔order link',
    sql: [
      'ALTER TABLE orders ADD COLUMN customer_id TEXT REFERENCES customers(id) ON DELETE SET NULL',
      'ALTER TABLE orders ADD COLUMN paid_cents INTEGER NOT NULL DEFAULT 0',
      'ALTER TABLE customer_transactions ADD COLUMN order_id TEXT REFERENCES orders(id) ON DELETE SET NULL',
      'CREATE INDEX IF NOT EXISTS idx_orders_customer ON orders(customer_id)',
      'CREATE INDEX IF NOT EXISTS idx_ctxn_order ON customer_transactions(order_id)',
    ],
  },
  {
    version: 6,
    description: "Backfill paid_cents for pre-credit orders (all were fully paid) so they don't read as credit",
    sql: ['UPDATE orders SET paid_cents = total_cents WHERE paid_cents = 0'],
  },
  {
    version: 7,
    description: "Customer ledger — add 'order' transaction type (POS credit sale) to CHECK constraint",
    sql: [
      ...rebuildTableSql(
        'customer_transactions',
        CUSTOMER_TRANSACTIONS_V7,
        'id, business_id, device_id, customer_id, type, amount_cents, invoice_id, order_id, method, reference, user_id, note, created_at, updated_at, deleted_at',
      ),
      'CREATE INDEX IF NOT EXISTS idx_ctxn_business ON customer_transactions(business_id)',
      'CREATE INDEX IF NOT EXISTS idx_ctxn_customer ON customer_transactions(customer_id)',
      'CREATE INDEX IF NOT EXISTS idx_ctxn_type ON customer_transactions(type)',
      'CREATE INDEX IF NOT EXISTS idx_ctxn_invoice ON customer_transactions(invoice_id)',
      'CREATE INDEX IF NOT EXISTS idx_ctxn_order ON customer_transactions(order_id)',
      'CREATE INDEX IF NOT EXISTS idx_ctxn_created_at ON customer_transactions(created_at)',
    ],
  },
  {
    version: 8,
    description: 'GST feature — per-variant flat GST amount (cents), separate from percentage GST',
    sql: ['ALTER TABLE variants ADD COLUMN tax_amount_cents INTEGER'],
  },
  {
    version: 9,
    description:
      'Editable roles & permissions — roles table + drop users.role CHECK so custom role keys are allowed',
    // Foreign keys off around the rebuild: dropping `users` with them on
    // would null (or refuse over) every row that names a user.
    sql: [
      'PRAGMA foreign_keys=OFF',
      `CREATE TABLE IF NOT EXISTS roles (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  key TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT,
  permissions TEXT NOT NULL DEFAULT '[]',
  is_system INTEGER NOT NULL DEFAULT 0,
  full_access INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  updated_at TEXT,
  deleted_at TEXT
)`,
      'CREATE INDEX IF NOT EXISTS idx_roles_business ON roles(business_id)',
      'CREATE UNIQUE INDEX IF NOT EXISTS idx_roles_business_key ON roles(business_id, key)',
      'CREATE INDEX IF NOT EXISTS idx_roles_active ON roles(active)',
      ...rebuildTableSql(
        'users',
        USERS_V9,
        'id, business_id, device_id, name, email, pin_hash, role, permissions, active, created_at, updated_at, deleted_at',
      ),
      'CREATE INDEX IF NOT EXISTS idx_users_business ON users(business_id)',
      'CREATE INDEX IF NOT EXISTS idx_users_role ON users(role)',
      'CREATE INDEX IF NOT EXISTS idx_users_active ON users(active)',
      'PRAGMA foreign_keys=ON',
    ],
  },
  {
    version: 10,
    description: 'In-place edits — edited_at + edit_count on sales_invoices and purchases',
    sql: [
      'ALTER TABLE sales_invoices ADD COLUMN edited_at TEXT',
      'ALTER TABLE sales_invoices ADD COLUMN edit_count INTEGER NOT NULL DEFAULT 0',
      'ALTER TABLE purchases ADD COLUMN edited_at TEXT',
      'ALTER TABLE purchases ADD COLUMN edit_count INTEGER NOT NULL DEFAULT 0',
    ],
  },
  {
    version: 11,
    description:
      'Taxation — customer registration numbers (NTN/STRN) + filer status; extra (advance) tax snapshot on sales_invoices',
    sql: [
      'ALTER TABLE customers ADD COLUMN tax_number TEXT',
      'ALTER TABLE customers ADD COLUMN sales_tax_number TEXT',
      'ALTER TABLE customers ADD COLUMN filer_status TEXT',
      'ALTER TABLE sales_invoices ADD COLUMN extra_tax_cents INTEGER NOT NULL DEFAULT 0',
      'ALTER TABLE sales_invoices ADD COLUMN extra_tax_rate_bps INTEGER',
      'ALTER TABLE sales_invoices ADD COLUMN extra_tax_label TEXT',
    ],
  },
  {
    version: 12,
    description:
      'Cloud sync v2 — server_seq (global per-business order) + schema_version + apply_failed dead-letter flag on event_log; cloud_pull_cursor on meta',
    // (device_id, seq) stops being unique: events of several devices that
    // reuse a sequence number must all be stored.
    sql: [
      'ALTER TABLE event_log ADD COLUMN server_seq INTEGER',
      'ALTER TABLE event_log ADD COLUMN schema_version INTEGER NOT NULL DEFAULT 0',
      'ALTER TABLE event_log ADD COLUMN apply_failed INTEGER NOT NULL DEFAULT 0',
      'CREATE INDEX IF NOT EXISTS idx_evlog_server_seq ON event_log(business_id, server_seq)',
      'ALTER TABLE meta ADD COLUMN cloud_pull_cursor INTEGER NOT NULL DEFAULT 0',
      'DROP INDEX IF EXISTS idx_evlog_seq',
      'CREATE INDEX IF NOT EXISTS idx_evlog_device_seq ON event_log(device_id, seq)',
    ],
  },
  {
    version: 13,
    description: 'Serialized (IMEI) inventory — serial_units table + variants.is_serialized.',
    // A serialized unit is a batch of quantity one whose batch number is its id.
    sql: [
      'ALTER TABLE variants ADD COLUMN is_serialized INTEGER NOT NULL DEFAULT 0',
      `CREATE TABLE IF NOT EXISTS serial_units (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  variant_id TEXT NOT NULL REFERENCES variants(id) ON DELETE CASCADE,
  imei1 TEXT,
  imei2 TEXT,
  serial_no TEXT,
  search_imei TEXT,
  condition TEXT NOT NULL DEFAULT 'new' CHECK (condition IN ('new','used','refurb')),
  status TEXT NOT NULL DEFAULT 'in_stock' CHECK (status IN ('in_stock','sold','returned','rma','written_off')),
  location_id TEXT NOT NULL DEFAULT 'default',
  cost_cents INTEGER NOT NULL DEFAULT 0,
  purchase_id TEXT REFERENCES purchases(id) ON DELETE SET NULL,
  purchase_item_id TEXT,
  sold_order_id TEXT REFERENCES orders(id) ON DELETE SET NULL,
  sold_invoice_id TEXT REFERENCES sales_invoices(id) ON DELETE SET NULL,
  sold_customer_id TEXT REFERENCES customers(id) ON DELETE SET NULL,
  sold_at TEXT,
  warranty_months INTEGER,
  warranty_until TEXT,
  compliance_status TEXT,
  note TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  updated_at TEXT,
  deleted_at TEXT
)`,
      'CREATE INDEX IF NOT EXISTS idx_sunit_business ON serial_units(business_id)',
      'CREATE INDEX IF NOT EXISTS idx_sunit_variant ON serial_units(variant_id)',
      'CREATE INDEX IF NOT EXISTS idx_sunit_status ON serial_units(business_id, status)',
      'CREATE INDEX IF NOT EXISTS idx_sunit_location ON serial_units(location_id)',
      'CREATE INDEX IF NOT EXISTS idx_sunit_search ON serial_units(search_imei)',
      'CREATE UNIQUE INDEX IF NOT EXISTS idx_sunit_imei1 ON serial_units(business_id, imei1) WHERE imei1 IS NOT NULL AND deleted_at IS NULL',
      'CREATE UNIQUE INDEX IF NOT EXISTS idx_sunit_imei2 ON serial_units(business_id, imei2) WHERE imei2 IS NOT NULL AND deleted_at IS NULL',
    ],
  },
  {
    version: 14,
    description:
      'Cloud sync — persisted pull-apply attempt counter (pull_apply_attempts), replacing the in-memory per-session Map so quarantine escalation survives app restarts and is diagnosable',
    sql: [
      `CREATE TABLE IF NOT EXISTS pull_apply_attempts (
  event_id TEXT PRIMARY KEY,
  attempts INTEGER NOT NULL DEFAULT 0,
  last_attempt_at TEXT
)`,
    ],
  },
  {
    version: 15,
    description:
      'Serialized inventory — single identifier per unit: drop serial_units.imei1 / imei2 (+ their unique indexes); serial_no is THE identifier (holds the IMEI for phones) with its own unique index.',
    sql: [
      'DROP INDEX IF EXISTS idx_sunit_imei1',
      'DROP INDEX IF EXISTS idx_sunit_imei2',
      'ALTER TABLE serial_units DROP COLUMN imei1',
      'ALTER TABLE serial_units DROP COLUMN imei2',
      'CREATE UNIQUE INDEX IF NOT EXISTS idx_sunit_serial ON serial_units(business_id, serial_no) WHERE serial_no IS NOT NULL AND deleted_at IS NULL',
    ],
  },
  {
    version: 16,
    description:
      'Remove the variant-attributes feature — drop attribute_definitions / attribute_values / variant_attributes.',
    // variants.attributes stays, holding '{}'.
    sql: [
      'DROP TABLE IF EXISTS variant_attributes',
      'DROP TABLE IF EXISTS attribute_values',
      'DROP TABLE IF EXISTS attribute_definitions',
    ],
  },
  {
    version: 17,
    description: 'Add customers.category — hardcoded customer-category slug',
    sql: ['ALTER TABLE customers ADD COLUMN category TEXT'],
  },
  {
    version: 18,
    description: "Seed the default `locations` row (id='default').",
    // Every device derives the same fixed id, so the row is never a sync
    // conflict; an empty database gets it later from ensureDefaultLocation.
    sql: [
      `INSERT OR IGNORE INTO locations (id, business_id, device_id, name, type, active, created_at)
SELECT 'default', b.id, COALESCE((SELECT m.device_id FROM meta m ORDER BY m.rowid LIMIT 1), 'local'), 'Main Store', 'store', 1, ${DEFAULT_TIMESTAMP_SQL}
FROM businesses b WHERE b.deleted_at IS NULL ORDER BY b.rowid LIMIT 1`,
    ],
  },
  {
    version: 19,
    description:
      'Human-facing transaction numbers: add txn_no to customer_transactions / supplier_transactions / payments',
    sql: [
      'ALTER TABLE customer_transactions ADD COLUMN txn_no TEXT',
      'ALTER TABLE supplier_transactions ADD COLUMN txn_no TEXT',
      'ALTER TABLE payments ADD COLUMN txn_no TEXT',
      'CREATE UNIQUE INDEX IF NOT EXISTS idx_ctxn_business_txn_no ON customer_transactions(business_id, txn_no) WHERE txn_no IS NOT NULL',
      'CREATE UNIQUE INDEX IF NOT EXISTS idx_stxn_business_txn_no ON supplier_transactions(business_id, txn_no) WHERE txn_no IS NOT NULL',
      'CREATE INDEX IF NOT EXISTS idx_payments_txn_no ON payments(business_id, txn_no)',
      `CREATE TABLE IF NOT EXISTS doc_counters (
  business_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  next_seq INTEGER NOT NULL DEFAULT 1,
  updated_at TEXT,
  PRIMARY KEY (business_id, device_id, kind)
)`,
    ],
  },
  {
    version: 20,
    localOnly: true,
    description: 'Global search index — RETIRED, body intentionally empty.',
    // The number stays claimed so a device that ran an earlier body ends like
    // a new one; version 22 removes what that body created.
    sql: [],
  },
  {
    version: 22,
    localOnly: true,
    description: 'Global search — tear out every byte it ever owned.',
    sql: retiredSearchDropSql,
  },
  {
    version: 23,
    localOnly: true,
    description: 'Drop three unused `stock_movements` indexes.',
    sql: [
      'DROP INDEX IF EXISTS idx_stockmov_batch',
      'DROP INDEX IF EXISTS idx_stockmov_location',
      'DROP INDEX IF EXISTS idx_stockmov_type',
    ],
  },
  {
    version: 24,
    description:
      "POS returns — `orders.type` ('sale' | 'return') and `orders.ref_order_id`, turning a return into its own document instead of a retroactive edit of the receipt it reverses.",
    sql: [
      "ALTER TABLE orders ADD COLUMN type TEXT NOT NULL DEFAULT 'sale'",
      'ALTER TABLE orders ADD COLUMN ref_order_id TEXT',
      'CREATE INDEX IF NOT EXISTS idx_orders_ref_order ON orders(ref_order_id) WHERE ref_order_id IS NOT NULL',
      'CREATE INDEX IF NOT EXISTS idx_orders_business_type_created ON orders(business_id, type, created_at)',
    ],
  },
  {
    version: 25,
    description: "Split 'who sold it' from 'who typed it': add `salesman_id` to sales_invoices and regions.",
    // Older invoices carried the salesman in user_id.
    sql: [
      'ALTER TABLE sales_invoices ADD COLUMN salesman_id TEXT',
      'ALTER TABLE regions ADD COLUMN salesman_id TEXT',
      'UPDATE sales_invoices SET salesman_id = user_id WHERE salesman_id IS NULL AND user_id IS NOT NULL',
      'CREATE INDEX IF NOT EXISTS idx_sinv_salesman ON sales_invoices(business_id, salesman_id)',
      'CREATE INDEX IF NOT EXISTS idx_regions_salesman ON regions(salesman_id)',
    ],
  },
  {
    version: 26,
    description: 'Record `expiry_status` on purchase_items.',
    sql: [
      "ALTER TABLE purchase_items ADD COLUMN expiry_status TEXT CHECK(expiry_status IS NULL OR expiry_status IN ('short','long'))",
    ],
  },
  {
    version: 27,
    localOnly: true,
    description:
      'Order the push queue by CAPTURE order instead of (device_id, seq), and give every event a resolvable `entity_id`.',
    // A local-network server's log holds the events of all its clients; only
    // the capture order is the site's real order, seq is per device.
    sql: PUSH_ORDER_REPAIR_SQL,
  },
  {
    version: 28,
    localOnly: true,
    description: 'Re-apply v27 convergently.',
    // For devices that recorded version 27 while its body lacked last_error.
    sql: PUSH_ORDER_REPAIR_SQL,
  },
  {
    version: 29,
    localOnly: true,
    description: 'Drop `doc_counters`.',
    // CTX, STX and PAY numbers come from MAX + 1 over their own tables.
    sql: ['DROP TABLE IF EXISTS doc_counters'],
  },
  {
    version: 30,
    description: 'Business registration numbers on `businesses`: `sales_tax_id`, `license_no`, `narcotics_license_no`.',
    sql: [
      'ALTER TABLE businesses ADD COLUMN sales_tax_id TEXT',
      'ALTER TABLE businesses ADD COLUMN license_no TEXT',
      'ALTER TABLE businesses ADD COLUMN narcotics_license_no TEXT',
    ],
  },
  {
    version: 31,
    localOnly: true,
    description: 'Drop `idx_stockmov_ref`, the last idle index on `stock_movements`.',
    sql: ['DROP INDEX IF EXISTS idx_stockmov_ref'],
  },
  {
    version: 33,
    description: 'Give `promotions` its option axes so a scheme can say WHO / WHAT / WHEN / GIVE.',
    // No checks: a value outside a set makes a scheme never fire. The
    // defaults give existing rows their earlier meaning.
    sql: [
      "ALTER TABLE promotions ADD COLUMN audience TEXT NOT NULL DEFAULT 'all'",
      'ALTER TABLE promotions ADD COLUMN audience_ids TEXT',
      'ALTER TABLE promotions ADD COLUMN get_variant_id TEXT',
      "ALTER TABLE promotions ADD COLUMN applies_to TEXT NOT NULL DEFAULT 'line'",
      'ALTER TABLE promotions ADD COLUMN repeats INTEGER NOT NULL DEFAULT 1',
      'ALTER TABLE promotions ADD COLUMN priority INTEGER NOT NULL DEFAULT 0',
      'ALTER TABLE promotions ADD COLUMN stackable INTEGER NOT NULL DEFAULT 0',
      'ALTER TABLE promotions ADD COLUMN location_id TEXT',
      'ALTER TABLE promotions ADD COLUMN weekdays TEXT',
      'ALTER TABLE promotions ADD COLUMN time_from TEXT',
      'ALTER TABLE promotions ADD COLUMN time_to TEXT',
      'CREATE INDEX IF NOT EXISTS idx_promos_business_active ON promotions(business_id, active)',
    ],
  },
  {
    version: 34,
    description: "Record how much of a sales invoice's discount came from a SCHEME rather than from the seller.",
    // 0 means the document never recorded the split.
    sql: [
      'ALTER TABLE sales_invoices ADD COLUMN promo_discount_cents INTEGER NOT NULL DEFAULT 0',
      'ALTER TABLE sales_invoice_items ADD COLUMN promo_discount_cents INTEGER NOT NULL DEFAULT 0',
    ],
  },
  {
    version: 35,
    description: 'The same scheme/seller discount split for POS, so both channels can be reported the same way.',
    sql: [
      'ALTER TABLE orders ADD COLUMN promo_discount_cents INTEGER NOT NULL DEFAULT 0',
      'ALTER TABLE order_items ADD COLUMN promo_discount_cents INTEGER NOT NULL DEFAULT 0',
    ],
  },
  {
    version: 36,
    localOnly: true,
    description: 'Move the PIN lockout somewhere the person being locked out cannot reach.',
    // meta is never captured.
    sql: ["ALTER TABLE meta ADD COLUMN pin_lockouts TEXT NOT NULL DEFAULT '{}'"],
  },
  {
    version: 37,
    localOnly: true,
    description: 'Give the receipt list its own permission, and hand it to the roles that already had it.',
    // Permission backfills edit the JSON array as text: the quoted anchor key
    // gains the quoted new key after it. Quoted, no key is part of another.
    sql: [
      `UPDATE roles SET permissions = replace(permissions, '"make_sale"', '"make_sale","view_orders"')
WHERE instr(permissions, '"make_sale"') > 0 AND instr(permissions, '"view_orders"') = 0`,
      `UPDATE roles SET permissions = replace(permissions, '"view_reports"', '"view_reports","view_orders"')
WHERE instr(permissions, '"view_reports"') > 0 AND instr(permissions, '"view_orders"') = 0`,
    ],
  },
  {
    version: 38,
    description: 'Bilty on a purchase — the delivery’s transport charge, recorded beside the bill and never inside it.',
    sql: ['ALTER TABLE purchases ADD COLUMN freight_cents INTEGER NOT NULL DEFAULT 0'],
  },
  {
    version: 39,
    description:
      'General ledger — a chart of accounts the user creates, plus the `account_id` that turns every payment row already in the app into a complete two-sided entry.',
    // No checks on the account table, so its value sets can grow without a
    // rebuild. Seeded ids derive from the business id, so every device writes
    // the same rows without a sync event.
    sql: [
      `CREATE TABLE IF NOT EXISTS ledger_accounts (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  name TEXT NOT NULL,
  search_name TEXT,
  code TEXT,
  nature TEXT NOT NULL DEFAULT 'asset',
  payment_kind TEXT,
  bank_name TEXT,
  account_no TEXT,
  system_key TEXT,
  note TEXT,
  active INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  updated_at TEXT,
  deleted_at TEXT
)`,
      'CREATE INDEX IF NOT EXISTS idx_ledgeracc_active ON ledger_accounts(active)',
      'CREATE INDEX IF NOT EXISTS idx_ledgeracc_business ON ledger_accounts(business_id)',
      'CREATE UNIQUE INDEX IF NOT EXISTS idx_ledgeracc_business_system_key ON ledger_accounts(business_id, system_key) WHERE system_key IS NOT NULL',
      'CREATE INDEX IF NOT EXISTS idx_ledgeracc_nature ON ledger_accounts(nature)',
      'CREATE INDEX IF NOT EXISTS idx_ledgeracc_payment_kind ON ledger_accounts(payment_kind)',
      'CREATE INDEX IF NOT EXISTS idx_ledgeracc_search_name ON ledger_accounts(search_name)',
      `CREATE TABLE IF NOT EXISTS journal_entries (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  voucher_no TEXT,
  type TEXT NOT NULL DEFAULT 'journal',
  entry_date TEXT NOT NULL,
  reference TEXT,
  note TEXT,
  user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  shift_id TEXT REFERENCES shifts(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  updated_at TEXT,
  deleted_at TEXT
)`,
      'CREATE INDEX IF NOT EXISTS idx_jentry_business ON journal_entries(business_id)',
      'CREATE UNIQUE INDEX IF NOT EXISTS idx_jentry_business_voucher_no ON journal_entries(business_id, voucher_no) WHERE voucher_no IS NOT NULL',
      'CREATE INDEX IF NOT EXISTS idx_jentry_created_at ON journal_entries(created_at)',
      'CREATE INDEX IF NOT EXISTS idx_jentry_date ON journal_entries(business_id, entry_date)',
      'CREATE INDEX IF NOT EXISTS idx_jentry_shift ON journal_entries(shift_id)',
      'CREATE INDEX IF NOT EXISTS idx_jentry_type ON journal_entries(type)',
      `CREATE TABLE IF NOT EXISTS journal_lines (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  entry_id TEXT NOT NULL REFERENCES journal_entries(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL REFERENCES ledger_accounts(id) ON DELETE RESTRICT,
  amount_cents INTEGER NOT NULL CHECK (amount_cents <> 0),
  note TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  updated_at TEXT,
  deleted_at TEXT
)`,
      'CREATE INDEX IF NOT EXISTS idx_jline_account ON journal_lines(business_id, account_id, created_at)',
      'CREATE INDEX IF NOT EXISTS idx_jline_business ON journal_lines(business_id)',
      'CREATE INDEX IF NOT EXISTS idx_jline_entry ON journal_lines(entry_id)',
      'ALTER TABLE payments ADD COLUMN account_id TEXT',
      'ALTER TABLE customer_transactions ADD COLUMN account_id TEXT',
      'ALTER TABLE supplier_transactions ADD COLUMN account_id TEXT',
      'ALTER TABLE expenses ADD COLUMN account_id TEXT',
      'CREATE INDEX IF NOT EXISTS idx_payments_account ON payments(business_id, account_id, created_at)',
      'CREATE INDEX IF NOT EXISTS idx_ctxn_account ON customer_transactions(business_id, account_id, created_at)',
      'CREATE INDEX IF NOT EXISTS idx_stxn_account ON supplier_transactions(business_id, account_id, created_at)',
      'CREATE INDEX IF NOT EXISTS idx_expenses_account ON expenses(business_id, account_id, paid_at)',
      `INSERT OR IGNORE INTO ledger_accounts (id, business_id, device_id, name, search_name, nature, payment_kind, system_key, sort_order)
SELECT 'sysacct-cash-' || b.id, b.id, 'migration', 'Cash in Hand', 'cash in hand', 'asset', 'cash', 'cash_in_hand', 0
FROM businesses b
WHERE NOT EXISTS (SELECT 1 FROM ledger_accounts a WHERE a.business_id = b.id AND a.system_key = 'cash_in_hand')`,
      `INSERT OR IGNORE INTO ledger_accounts (id, business_id, device_id, name, search_name, nature, payment_kind, system_key, sort_order)
SELECT 'sysacct-obe-' || b.id, b.id, 'migration', 'Opening Balance Equity', 'opening balance equity', 'equity', NULL, 'opening_balance_equity', 900
FROM businesses b
WHERE NOT EXISTS (SELECT 1 FROM ledger_accounts a WHERE a.business_id = b.id AND a.system_key = 'opening_balance_equity')`,
      // Cash rows only; other tenders wait for version 43.
      `UPDATE payments SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = payments.business_id AND a.system_key = 'cash_in_hand' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND method = 'cash'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'cash_in_hand' AND deleted_at IS NULL)`,
      `UPDATE customer_transactions SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = customer_transactions.business_id AND a.system_key = 'cash_in_hand' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND type = 'payment' AND method = 'cash'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'cash_in_hand' AND deleted_at IS NULL)`,
      `UPDATE supplier_transactions SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = supplier_transactions.business_id AND a.system_key = 'cash_in_hand' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND type = 'payment' AND method = 'cash'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'cash_in_hand' AND deleted_at IS NULL)`,
      `UPDATE expenses SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = expenses.business_id AND a.system_key = 'cash_in_hand' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND payment_method = 'cash'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'cash_in_hand' AND deleted_at IS NULL)`,
    ],
  },
  {
    version: 40,
    localOnly: true,
    description: 'Hand the new accounts permissions to the roles that already exist.',
    // "post_voucher" goes to no role.
    sql: [
      `UPDATE roles SET permissions = replace(permissions, '"view_expenses"', '"view_expenses","view_accounts"')
WHERE instr(permissions, '"view_expenses"') > 0 AND instr(permissions, '"view_accounts"') = 0`,
      `UPDATE roles SET permissions = replace(permissions, '"manage_expenses"', '"manage_expenses","manage_accounts"')
WHERE instr(permissions, '"manage_expenses"') > 0 AND instr(permissions, '"manage_accounts"') = 0`,
    ],
  },
  {
    version: 41,
    description:
      'A designated default account per tender kind, and the two seeded accounts that give card and e-wallet money somewhere to land.',
    // An account the user already flagged stays the default of its kind.
    sql: [
      'ALTER TABLE ledger_accounts ADD COLUMN is_default INTEGER NOT NULL DEFAULT 0',
      'CREATE INDEX IF NOT EXISTS idx_ledgeracc_default ON ledger_accounts(business_id, payment_kind) WHERE is_default = 1',
      `INSERT OR IGNORE INTO ledger_accounts (id, business_id, device_id, name, search_name, nature, payment_kind, system_key, sort_order)
SELECT 'sysacct-bank-' || b.id, b.id, 'migration', 'Bank', 'bank', 'asset', 'bank', 'bank', 1
FROM businesses b
WHERE NOT EXISTS (SELECT 1 FROM ledger_accounts a WHERE a.business_id = b.id AND a.system_key = 'bank')`,
      `INSERT OR IGNORE INTO ledger_accounts (id, business_id, device_id, name, search_name, nature, payment_kind, system_key, sort_order)
SELECT 'sysacct-wallet-' || b.id, b.id, 'migration', 'E-Wallet', 'e wallet', 'asset', 'wallet', 'wallet', 2
FROM businesses b
WHERE NOT EXISTS (SELECT 1 FROM ledger_accounts a WHERE a.business_id = b.id AND a.system_key = 'wallet')`,
      `UPDATE ledger_accounts SET is_default = 1
WHERE system_key IN ('cash_in_hand', 'bank', 'wallet') AND deleted_at IS NULL AND is_default = 0
  AND NOT EXISTS (SELECT 1 FROM ledger_accounts o WHERE o.business_id = ledger_accounts.business_id AND o.payment_kind = ledger_accounts.payment_kind AND o.is_default = 1 AND o.deleted_at IS NULL)`,
    ],
  },
  {
    version: 42,
    description: "A pot for money the user marked 'other', so no recorded payment is left without a destination.",
    // Existing 'other' expenses are mapped by version 43.
    sql: [
      `INSERT OR IGNORE INTO ledger_accounts (id, business_id, device_id, name, search_name, nature, payment_kind, system_key, sort_order)
SELECT 'sysacct-other-' || b.id, b.id, 'migration', 'Other', 'other', 'asset', 'other', 'other', 3
FROM businesses b
WHERE NOT EXISTS (SELECT 1 FROM ledger_accounts a WHERE a.business_id = b.id AND a.system_key = 'other')`,
      `UPDATE ledger_accounts SET is_default = 1
WHERE system_key = 'other' AND deleted_at IS NULL AND is_default = 0
  AND NOT EXISTS (SELECT 1 FROM ledger_accounts o WHERE o.business_id = ledger_accounts.business_id AND o.payment_kind = ledger_accounts.payment_kind AND o.is_default = 1 AND o.deleted_at IS NULL)`,
    ],
  },
  {
    version: 43,
    description:
      'Backfill every payment that says how it was paid, now that there is a pot for each way of paying.',
    // Adjustments and rows without a method stay NULL: they moved no tracked
    // money. A business whose seed has not run matches nothing.
    sql: [
      `UPDATE payments SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = payments.business_id AND a.system_key = 'cash_in_hand' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND deleted_at IS NULL AND method = 'cash'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'cash_in_hand' AND deleted_at IS NULL)`,
      `UPDATE payments SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = payments.business_id AND a.system_key = 'bank' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND deleted_at IS NULL AND method = 'card'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'bank' AND deleted_at IS NULL)`,
      `UPDATE payments SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = payments.business_id AND a.system_key = 'wallet' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND deleted_at IS NULL AND method = 'e-wallet'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'wallet' AND deleted_at IS NULL)`,
      `UPDATE customer_transactions SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = customer_transactions.business_id AND a.system_key = 'cash_in_hand' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND deleted_at IS NULL AND type = 'payment' AND method = 'cash'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'cash_in_hand' AND deleted_at IS NULL)`,
      `UPDATE customer_transactions SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = customer_transactions.business_id AND a.system_key = 'bank' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND deleted_at IS NULL AND type = 'payment' AND method = 'card'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'bank' AND deleted_at IS NULL)`,
      `UPDATE customer_transactions SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = customer_transactions.business_id AND a.system_key = 'wallet' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND deleted_at IS NULL AND type = 'payment' AND method = 'e-wallet'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'wallet' AND deleted_at IS NULL)`,
      `UPDATE supplier_transactions SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = supplier_transactions.business_id AND a.system_key = 'cash_in_hand' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND deleted_at IS NULL AND type = 'payment' AND method = 'cash'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'cash_in_hand' AND deleted_at IS NULL)`,
      `UPDATE supplier_transactions SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = supplier_transactions.business_id AND a.system_key = 'bank' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND deleted_at IS NULL AND type = 'payment' AND method = 'card'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'bank' AND deleted_at IS NULL)`,
      `UPDATE supplier_transactions SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = supplier_transactions.business_id AND a.system_key = 'wallet' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND deleted_at IS NULL AND type = 'payment' AND method = 'e-wallet'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'wallet' AND deleted_at IS NULL)`,
      `UPDATE expenses SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = expenses.business_id AND a.system_key = 'cash_in_hand' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND deleted_at IS NULL AND payment_method = 'cash'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'cash_in_hand' AND deleted_at IS NULL)`,
      `UPDATE expenses SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = expenses.business_id AND a.system_key = 'bank' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND deleted_at IS NULL AND payment_method IN ('card', 'bank_transfer')
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'bank' AND deleted_at IS NULL)`,
      `UPDATE expenses SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = expenses.business_id AND a.system_key = 'wallet' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND deleted_at IS NULL AND payment_method = 'e-wallet'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'wallet' AND deleted_at IS NULL)`,
      `UPDATE expenses SET account_id = (SELECT a.id FROM ledger_accounts a WHERE a.business_id = expenses.business_id AND a.system_key = 'other' AND a.deleted_at IS NULL LIMIT 1)
WHERE account_id IS NULL AND deleted_at IS NULL AND payment_method = 'other'
  AND business_id IN (SELECT business_id FROM ledger_accounts WHERE system_key = 'other' AND deleted_at IS NULL)`,
    ],
  },
  {
    version: 44,
    description:
      'Staff — turn `users` into the register of everybody the business employs, not just the people who sign in.',
    sql: [
      'ALTER TABLE users ADD COLUMN can_login INTEGER NOT NULL DEFAULT 1',
      'ALTER TABLE users ADD COLUMN phone TEXT',
      'ALTER TABLE users ADD COLUMN job_title TEXT',
      'ALTER TABLE users ADD COLUMN joined_on TEXT',
      'ALTER TABLE users ADD COLUMN notes TEXT',
      'ALTER TABLE users ADD COLUMN salary_cents INTEGER NOT NULL DEFAULT 0',
      'ALTER TABLE users ADD COLUMN salary_period_days INTEGER NOT NULL DEFAULT 30',
      'CREATE INDEX IF NOT EXISTS idx_users_can_login ON users(business_id, can_login)',
      'ALTER TABLE expenses ADD COLUMN staff_user_id TEXT REFERENCES users(id) ON DELETE SET NULL',
      'CREATE INDEX IF NOT EXISTS idx_expenses_staff ON expenses(business_id, staff_user_id, paid_at)',
    ],
  },
  {
    version: 45,
    description: 'Let one item answer to more than one printed barcode.',
    // Nothing is copied from barcode: the primary code keeps its own column.
    sql: [
      'ALTER TABLE variants ADD COLUMN barcodes TEXT',
      'ALTER TABLE variants ADD COLUMN search_barcodes TEXT',
      'CREATE INDEX IF NOT EXISTS idx_variants_search_barcodes ON variants(search_barcodes)',
    ],
  },
  {
    version: 46,
    localOnly: true,
    description: "Turn the cart's quantity box on everywhere it was left off.",
    // The CASE tests json_valid first, so malformed JSON cannot fail the run.
    sql: [
      `UPDATE businesses
SET settings_json = json_set(settings_json, '$.features.quantityInput.enabled', json('true'))
WHERE CASE
  WHEN settings_json IS NULL OR NOT json_valid(settings_json) THEN 0
  ELSE json_type(settings_json, '$.features.quantityInput.enabled') IS 'false'
END`,
    ],
  },
  {
    version: 47,
    description: 'Record WHO took the goods, when that person is not a customer.',
    sql: [
      'ALTER TABLE variants ADD COLUMN tags TEXT',
      'ALTER TABLE orders ADD COLUMN buyer_name TEXT',
      'ALTER TABLE orders ADD COLUMN buyer_phone TEXT',
      'ALTER TABLE orders ADD COLUMN buyer_cnic TEXT',
      'ALTER TABLE orders ADD COLUMN buyer_address TEXT',
      'ALTER TABLE orders ADD COLUMN buyer_region_id TEXT',
      'ALTER TABLE orders ADD COLUMN buyer_extra TEXT',
      'ALTER TABLE orders ADD COLUMN search_buyer TEXT',
      'CREATE INDEX IF NOT EXISTS idx_orders_search_buyer ON orders(business_id, search_buyer) WHERE search_buyer IS NOT NULL',
    ],
  },
  {
    version: 48,
    localOnly: true,
    description: 'Hand the last year of new permissions to the roles that already exist.',
    // An empty array gets no dashboard: a role with no permissions stays so.
    sql: [
      `UPDATE roles SET permissions = '["view_dashboard",' || substr(permissions, 2)
WHERE substr(permissions, 1, 2) = '["' AND instr(permissions, '"view_dashboard"') = 0`,
      `UPDATE roles SET permissions = replace(permissions, '"view_products"', '"view_products","view_promotions"')
WHERE instr(permissions, '"view_products"') > 0 AND instr(permissions, '"view_promotions"') = 0`,
      `UPDATE roles SET permissions = replace(permissions, '"manage_products"', '"manage_products","manage_promotions"')
WHERE instr(permissions, '"manage_products"') > 0 AND instr(permissions, '"manage_promotions"') = 0`,
      `UPDATE roles SET permissions = replace(permissions, '"manage_products"', '"manage_products","override_promotion"')
WHERE instr(permissions, '"manage_products"') > 0 AND instr(permissions, '"override_promotion"') = 0`,
      `UPDATE roles SET permissions = replace(permissions, '"manage_products"', '"manage_products","print_barcodes"')
WHERE instr(permissions, '"manage_products"') > 0 AND instr(permissions, '"print_barcodes"') = 0`,
      `UPDATE roles SET permissions = replace(permissions, '"manage_products"', '"manage_products","import_data"')
WHERE instr(permissions, '"manage_products"') > 0 AND instr(permissions, '"manage_customers"') > 0 AND instr(permissions, '"import_data"') = 0`,
      `UPDATE roles SET permissions = replace(permissions, '"return_order"', '"return_order","return_without_receipt"')
WHERE instr(permissions, '"return_order"') > 0 AND instr(permissions, '"adjust_stock"') > 0 AND instr(permissions, '"return_without_receipt"') = 0`,
      `UPDATE roles SET permissions = replace(permissions, '"manage_customers"', '"manage_customers","record_payment"')
WHERE instr(permissions, '"manage_customers"') > 0 AND instr(permissions, '"record_payment"') = 0`,
      `UPDATE roles SET permissions = replace(permissions, '"manage_suppliers"', '"manage_suppliers","record_payment"')
WHERE instr(permissions, '"manage_suppliers"') > 0 AND instr(permissions, '"record_payment"') = 0`,
    ],
  },
  {
    version: 49,
    description: 'Rename `serial_units.search_imei` to `search_serial`.',
    // The index keeps its name: search statements name it in INDEXED BY. On a
    // second run the ADD finds the column and the UPDATE and DROP COLUMN find
    // none, all safe.
    sql: [
      'ALTER TABLE serial_units ADD COLUMN search_serial TEXT',
      'UPDATE serial_units SET search_serial = search_imei WHERE search_serial IS NULL',
      'DROP INDEX IF EXISTS idx_sunit_search',
      'ALTER TABLE serial_units DROP COLUMN search_imei',
      'CREATE INDEX IF NOT EXISTS idx_sunit_search ON serial_units(search_serial)',
    ],
  },
  {
    version: 50,
    description: 'Exchanges — goods for goods with one party (barter / adla-badli).',
    // party_type, status and direction carry no check: the exchange service
    // is their only writer and validates them.
    sql: [
      `CREATE TABLE IF NOT EXISTS exchanges (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  exchange_no TEXT NOT NULL,
  party_type TEXT NOT NULL,
  customer_id TEXT REFERENCES customers(id) ON DELETE RESTRICT,
  supplier_id TEXT REFERENCES suppliers(id) ON DELETE RESTRICT,
  status TEXT NOT NULL DEFAULT 'completed',
  exchange_date TEXT,
  give_total_cents INTEGER NOT NULL DEFAULT 0,
  get_total_cents INTEGER NOT NULL DEFAULT 0,
  settled_cents INTEGER NOT NULL DEFAULT 0,
  settle_account_id TEXT REFERENCES ledger_accounts(id) ON DELETE SET NULL,
  location_id TEXT NOT NULL DEFAULT 'default',
  user_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  note TEXT,
  cancelled_at TEXT,
  cancel_reason TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  updated_at TEXT,
  deleted_at TEXT,
  CHECK (give_total_cents >= 0 AND get_total_cents >= 0 AND settled_cents >= 0)
)`,
      'CREATE INDEX IF NOT EXISTS idx_exch_business ON exchanges(business_id, created_at)',
      'CREATE UNIQUE INDEX IF NOT EXISTS idx_exch_business_no ON exchanges(business_id, exchange_no)',
      'CREATE INDEX IF NOT EXISTS idx_exch_customer ON exchanges(customer_id)',
      'CREATE INDEX IF NOT EXISTS idx_exch_supplier ON exchanges(supplier_id)',
      `CREATE TABLE IF NOT EXISTS exchange_items (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  exchange_id TEXT NOT NULL REFERENCES exchanges(id) ON DELETE CASCADE,
  direction TEXT NOT NULL,
  variant_id TEXT NOT NULL REFERENCES variants(id) ON DELETE RESTRICT,
  batch_no TEXT NOT NULL DEFAULT '',
  expiry_date TEXT,
  expiry_status TEXT,
  qty INTEGER NOT NULL CHECK (qty > 0),
  unit TEXT,
  unit_factor INTEGER NOT NULL DEFAULT 10000,
  price_cents INTEGER NOT NULL DEFAULT 0,
  cost_cents INTEGER NOT NULL DEFAULT 0,
  total_cents INTEGER NOT NULL DEFAULT 0,
  note TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
  updated_at TEXT,
  deleted_at TEXT,
  CHECK (price_cents >= 0 AND cost_cents >= 0 AND total_cents >= 0)
)`,
      'CREATE INDEX IF NOT EXISTS idx_exch_items_exchange ON exchange_items(exchange_id)',
      'CREATE INDEX IF NOT EXISTS idx_exch_items_variant ON exchange_items(variant_id)',
      'ALTER TABLE customer_transactions ADD COLUMN exchange_id TEXT',
      'ALTER TABLE supplier_transactions ADD COLUMN exchange_id TEXT',
      'CREATE INDEX IF NOT EXISTS idx_ctxn_exchange ON customer_transactions(exchange_id) WHERE exchange_id IS NOT NULL',
      'CREATE INDEX IF NOT EXISTS idx_stxn_exchange ON supplier_transactions(exchange_id) WHERE exchange_id IS NOT NULL',
    ],
  },
  {
    version: 51,
    description: 'Two unreleased changes, shipped as one version.',
    // Exchange permissions for roles that already had the matching purchase
    // and sales ones; the advances are labels only, settled = paid + advance.
    sql: [
      `UPDATE roles SET permissions = replace(permissions, '"view_purchases"', '"view_purchases","view_exchanges"')
WHERE instr(permissions, '"view_purchases"') > 0 AND instr(permissions, '"view_sales"') > 0 AND instr(permissions, '"view_exchanges"') = 0`,
      `UPDATE roles SET permissions = replace(permissions, '"manage_purchases"', '"manage_purchases","manage_exchanges"')
WHERE instr(permissions, '"manage_purchases"') > 0 AND instr(permissions, '"manage_sales"') > 0 AND instr(permissions, '"manage_exchanges"') = 0`,
      'ALTER TABLE purchases ADD COLUMN advance_cents INTEGER NOT NULL DEFAULT 0',
      'ALTER TABLE sales_invoices ADD COLUMN advance_cents INTEGER NOT NULL DEFAULT 0',
    ],
  },
  {
    version: 52,
    description: 'Keep the account a purchase is paid from with the purchase, so a draft pays from it when it is received.',
    // No reference, as on the ledger rows' account_id: a purchase replayed
    // before the account it names must still apply. Older purchases stay
    // NULL (their payment rows name their accounts).
    sql: ['ALTER TABLE purchases ADD COLUMN account_id TEXT'],
  },
  {
    version: 53,
    localOnly: true,
    description: 'Search keys fold Arabic and Urdu letter variants and Eastern digits to one form.',
    // Every device folds its own keys: the same rows on every device get the
    // same keys, and a key already folded matches nothing here.
    sql: [
      ...['brands', 'product_categories', 'products', 'variants', 'customers', 'suppliers', 'ledger_accounts'].map(
        (table) => `UPDATE ${table} SET search_name = ${foldArabicScriptSql('search_name')} WHERE search_name <> ${foldArabicScriptSql('search_name')}`,
      ),
      `UPDATE variants SET search_sku = ${foldArabicScriptSql('search_sku')} WHERE search_sku <> ${foldArabicScriptSql('search_sku')}`,
      `UPDATE orders SET search_buyer = ${foldArabicScriptSql('search_buyer')} WHERE search_buyer <> ${foldArabicScriptSql('search_buyer')}`,
    ],
  },
  {
    version: 54,
    localOnly: true,
    description: 'Index `stock_movements` by the document that made them again: a return reads what its sale took by a list of sales.',
    sql: ['CREATE INDEX IF NOT EXISTS idx_stockmov_ref ON stock_movements(ref_id)'],
  },
];

function highestVersion(entries: readonly MigrationEntry[]): number {
  return entries.reduce((high, entry) => Math.max(high, entry.version), 0);
}

/**
 * Stamped on every captured event: the newest version another device must
 * have run before it can replay this device's writes. Local-only versions do
 * not count, so device-local changes never stall the fleet's sync.
 */
export const SCHEMA_VERSION = highestVersion(MIGRATIONS.filter((entry) => entry.localOnly !== true));

/** The newest version of all. */
export const LATEST_MIGRATION_VERSION = highestVersion(MIGRATIONS);

/** Versions after whose application the database is compacted. */
export const COMPACT_AFTER: ReadonlySet<number> = new Set([22]);
