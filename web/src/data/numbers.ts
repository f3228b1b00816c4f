/**
 * Human-facing document and transaction numbers. Each embeds a stem of the
 * business and the device, and the running part is one more than the
 * highest number of that stem already stored: devices never collide and no
 * counter table is needed. A number is only safe from a duplicate when it
 * is drawn inside the transaction that saves its row: pass that
 * transaction's handle as `connection`.
 */
import { sql } from 'drizzle-orm';
import { db, type Db } from './database';
import { getBusinessId, getDeviceId } from './identity';

interface NumberKind {
  prefix: string;
  table: string;
  column: string;
  retired?: readonly string[];
}

export const DOCUMENT_NUMBER_KINDS = {
  order: { prefix: 'REC', table: 'orders', column: 'order_no' },
  pos_return: { prefix: 'RTN', table: 'orders', column: 'order_no' },
  invoice: { prefix: 'INV', table: 'sales_invoices', column: 'invoice_no' },
  return: { prefix: 'CR', table: 'sales_invoices', column: 'invoice_no' },
  purchase: { prefix: 'PUR', table: 'purchases', column: 'invoice_no', retired: ['PO'] },
  purchase_return: { prefix: 'DN', table: 'purchases', column: 'invoice_no' },
  exchange: { prefix: 'EXC', table: 'exchanges', column: 'exchange_no' },
} as const satisfies Record<string, NumberKind>;

export const TRANSACTION_NUMBER_KINDS = {
  customer_txn: { prefix: 'CTX', table: 'customer_transactions', column: 'txn_no' },
  supplier_txn: { prefix: 'STX', table: 'supplier_transactions', column: 'txn_no' },
  pos_payment: { prefix: 'PAY', table: 'payments', column: 'txn_no' },
  journal_voucher: { prefix: 'JV', table: 'journal_entries', column: 'voucher_no' },
} as const satisfies Record<string, NumberKind>;

export type DocumentNumberKind = keyof typeof DOCUMENT_NUMBER_KINDS;
export type TransactionNumberKind = keyof typeof TRANSACTION_NUMBER_KINDS;

const businessPart = (businessId: string, length: number) =>
  (businessId || 'local').replace(/-/g, '').toUpperCase().slice(0, length);

const devicePart = (deviceId: string) =>
  deviceId.replace(/[^0-9a-fA-F]/g, '').slice(-4).toUpperCase().padStart(4, '0');

/** "INV-7FE41B": prefix, two business characters, four device characters. */
export function numberStem(prefix: string, businessId: string, deviceId: string): string {
  return `${prefix}-${businessPart(businessId, 2)}${devicePart(deviceId)}`;
}

const running = (n: number) => String(n).padStart(2, '0');

async function maxOf(connection: Db, query: ReturnType<typeof sql>): Promise<number> {
  const rows = await connection.all<unknown[]>(query);
  const value = rows[0]?.[0];
  return typeof value === 'number' ? value : Number(value ?? 0) || 0;
}

export async function nextDocumentNumber(
  kind: DocumentNumberKind,
  businessId: string,
  deviceId: string,
  connection: Db = db,
): Promise<string> {
  const k: NumberKind = DOCUMENT_NUMBER_KINDS[kind];
  const b = businessId || 'local';
  const dev = devicePart(deviceId);
  // Earlier forms are continued, not restarted: a four-character business
  // part, a six-digit date part, and retired prefixes.
  const forms: { glob: string; from: number }[] = [];
  for (const prefix of [k.prefix, ...(k.retired ?? [])]) {
    const s2 = `${prefix}-${businessPart(b, 2)}${dev}`;
    const s4 = `${prefix}-${businessPart(b, 4)}${dev}`;
    forms.push({ glob: `${s2}-[0-9]*`, from: s2.length + 2 });
    forms.push({ glob: `${s4}-[0-9]*`, from: s4.length + 2 });
    forms.push({ glob: `${s4}[0-9][0-9][0-9][0-9][0-9][0-9]-*`, from: s4.length + 8 });
  }
  const col = sql.identifier(k.column);
  const cases = sql.join(
    forms.map((f) => sql`WHEN ${col} GLOB ${f.glob} THEN CAST(substr(${col}, ${f.from}) AS INTEGER)`),
    sql` `,
  );
  const matches = sql.join(
    forms.map((f) => sql`${col} GLOB ${f.glob}`),
    sql` OR `,
  );
  const max = await maxOf(
    connection,
    sql`SELECT MAX(CASE ${cases} END) FROM ${sql.identifier(k.table)} WHERE business_id = ${b} AND (${matches})`,
  );
  return `${numberStem(k.prefix, b, deviceId)}-${running(max + 1)}`;
}

export async function nextTransactionNumbers(
  kind: TransactionNumberKind,
  count: number,
  connection: Db = db,
): Promise<string[]> {
  if (count <= 0) return [];
  const k: NumberKind = TRANSACTION_NUMBER_KINDS[kind];
  const [businessId, deviceId] = await Promise.all([getBusinessId(), getDeviceId()]);
  const b = businessId || 'local';
  const stem = numberStem(k.prefix, b, deviceId);
  const col = sql.identifier(k.column);
  const max = await maxOf(
    connection,
    sql`SELECT MAX(CAST(substr(${col}, ${stem.length + 2}) AS INTEGER)) FROM ${sql.identifier(k.table)} WHERE business_id = ${b} AND ${col} GLOB ${`${stem}-[0-9]*`}`,
  );
  return Array.from({ length: count }, (_, i) => `${stem}-${running(max + 1 + i)}`);
}

export async function nextTransactionNumber(kind: TransactionNumberKind, connection: Db = db): Promise<string> {
  const [first] = await nextTransactionNumbers(kind, 1, connection);
  return first ?? '';
}
