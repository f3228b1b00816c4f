/**
 * A small schema of our own for the data layer's tests, independent of the
 * real migration list: just the columns the data layer itself reads and
 * writes.
 */
import type { MigrationEntry } from '../src/data/migration-types';

export const FIXTURE_MIGRATIONS: readonly MigrationEntry[] = [
  {
    version: 1,
    description: 'fixture tables',
    sql: [
      'CREATE TABLE businesses (id TEXT PRIMARY KEY, name TEXT NOT NULL)',
      'CREATE TABLE devices (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, created_at TEXT)',
      "CREATE TABLE meta (device_id TEXT PRIMARY KEY REFERENCES devices(id), business_id TEXT NOT NULL, created_at TEXT, settings_json TEXT, pin_lockouts TEXT DEFAULT '{}')",
      'CREATE TABLE locations (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, device_id TEXT NOT NULL, name TEXT, type TEXT, active INTEGER, created_at TEXT)',
      'CREATE TABLE products (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, device_id TEXT NOT NULL, name TEXT NOT NULL, deleted_at TEXT)',
      'CREATE TABLE audit_logs (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, action TEXT)',
      'CREATE TABLE sales_invoices (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, invoice_no TEXT, deleted_at TEXT)',
      'CREATE TABLE purchases (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, invoice_no TEXT, deleted_at TEXT)',
      'CREATE TABLE exchanges (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, exchange_no TEXT)',
      'CREATE TABLE customer_transactions (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, txn_no TEXT)',
      'CREATE TABLE event_log (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, device_id TEXT NOT NULL, seq INTEGER, ' +
        'capture_seq INTEGER, entity_type TEXT, entity_id TEXT, op TEXT, payload TEXT, applied_at TEXT, ' +
        'compacted INTEGER DEFAULT 0, schema_version INTEGER, pulled_from TEXT, pushed_at TEXT)',
    ],
  },
];
