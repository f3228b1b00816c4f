/**
 * Generates confirmed B2B sales invoices over the last 90 days from the
 * catalogue's sellable items, with their lines and the customers' ledger
 * rows (the invoice, and the payment when one was made), written in groups
 * of 100 in one transaction (all or nothing). Ledger rows take their numbers
 * and accounts from the party ledger's own rules (`nextTransactionNumbers`,
 * `resolvePartyAccount`) but the invoice's backdated time, which the
 * invoicing service never writes, so the rows are written here. No stock
 * moves.
 */
import { and, eq, isNull } from 'drizzle-orm';
import { dbTransaction, type Db } from '../../data/database';
import { customer_transactions, customers, sales_invoice_items, sales_invoices, variants } from '../../data/schema';
import { newId, writeScope } from '../../catalogue/context';
import { toFixedQty } from '../../catalogue/quantity';
import { searchKey } from '../../catalogue/textKeys';
import { nextTransactionNumbers } from '../../data/numbers';
import { resolvePartyAccount } from '../../ledger/partyLedger';
import { dice, insertInGroups, localTimeDaysBack, seedTax, taxedLines, utcDateFrom, type GeneratorOptions } from './common';
import { SEED_CUSTOMERS } from './names';

type Method = 'cash' | 'card' | 'e-wallet';
const METHODS: readonly Method[] = ['cash', 'card', 'e-wallet'];

export const NO_SELLABLE_FOR_INVOICES = 'No sellable variants — seed products first.';

async function customerIdsFor(tx: Db, businessId: string, deviceId: string, now: string): Promise<string[]> {
  const rows = await tx
    .select({ id: customers.id })
    .from(customers)
    .where(and(eq(customers.business_id, businessId), eq(customers.active, true), isNull(customers.deleted_at)));
  if (rows.length) return rows.map((r) => r.id);
  const made = SEED_CUSTOMERS.map((name) => ({
    id: newId(), business_id: businessId, device_id: deviceId, name, search_name: searchKey(name), active: true, created_at: now,
  }));
  await tx.insert(customers).values(made);
  return made.map((c) => c.id);
}

/** Makes `count` invoices; answers how many (0, with a warning, when nothing can be sold). */
export async function seedInvoices(count: number, options: GeneratorOptions = {}): Promise<number> {
  const d = dice(options);
  const start = d.now();
  const { businessId, deviceId } = await writeScope();
  const result = await dbTransaction(async (tx) => {
    const sellable = await tx
      .select({ id: variants.id, price: variants.price_cents, cost: variants.cost_price_cents, unit: variants.base_unit })
      .from(variants)
      .where(and(eq(variants.business_id, businessId), eq(variants.is_sellable, true), eq(variants.active, true), isNull(variants.deleted_at)));
    if (!sellable.length) return null;
    const customerIds = await customerIdsFor(tx, businessId, deviceId, localTimeDaysBack(start, 0, start.getHours(), start.getMinutes()));
    const scope = { business_id: businessId, device_id: deviceId };
    const invoiceRows: (typeof sales_invoices.$inferInsert)[] = [];
    const itemRows: (typeof sales_invoice_items.$inferInsert)[] = [];
    const ledger: Omit<typeof customer_transactions.$inferInsert, 'txn_no' | 'account_id'>[] = [];
    for (let i = 0; i < count; i += 1) {
      const invoiceId = newId();
      const customerId = d.pick(customerIds);
      const daysBack = d.int(0, 90);
      const createdAt = localTimeDaysBack(start, daysBack, d.int(8, 18), d.int(0, 59), d.int(0, 59));
      let subtotal = 0;
      for (const { variant: v, units, gross, tax } of taxedLines(d, sellable, 8, 10)) {
        subtotal += gross;
        itemRows.push({
          ...scope, id: newId(), invoice_id: invoiceId, variant_id: v.id, batch_no: 'MAIN', qty: toFixedQty(units), unit: v.unit,
          unit_factor: 10_000, price_cents: v.price, tax_cents: tax, total_cents: gross + tax, cost_cents: v.cost ?? 0, created_at: createdAt,
        });
      }
      const tax = seedTax(subtotal);
      const discount = d.chance(0.3) ? d.int(0, 20) * 100 : 0;
      const total = Math.max(0, subtotal + tax - discount);
      const r = d.random();
      const paid = r < 0.35 ? total : r < 0.7 ? Math.round(total * (0.3 + d.random() * 0.5)) : 0;
      invoiceRows.push({
        ...scope, id: invoiceId, customer_id: customerId, invoice_no: `INV-S${start.getTime()}-${i}`, type: 'invoice', status: 'confirmed',
        subtotal_cents: subtotal, discount_cents: discount, tax_cents: tax, total_cents: total, paid_cents: paid,
        due_date: utcDateFrom(start, d.int(7, 30) - daysBack), created_at: createdAt,
      });
      if (total > 0) ledger.push({ ...scope, id: newId(), customer_id: customerId, type: 'invoice', amount_cents: total, invoice_id: invoiceId, created_at: createdAt });
      if (paid > 0) {
        ledger.push({
          ...scope, id: newId(), customer_id: customerId, type: 'payment', amount_cents: paid, invoice_id: invoiceId, method: d.pick(METHODS), created_at: createdAt,
        });
      }
    }
    const numbers = await nextTransactionNumbers('customer_txn', ledger.length, tx);
    const accountOf = new Map<string, string | null>();
    for (const row of ledger) {
      const key = `${row.type}|${row.method ?? ''}`;
      if (!accountOf.has(key)) accountOf.set(key, await resolvePartyAccount({ type: row.type, method: row.method ?? null }, tx));
    }
    const ledgerRows = ledger.map((row, i) => ({ ...row, txn_no: numbers[i] ?? null, account_id: accountOf.get(`${row.type}|${row.method ?? ''}`) ?? null }));
    await insertInGroups(tx, sales_invoices, invoiceRows);
    await insertInGroups(tx, sales_invoice_items, itemRows);
    await insertInGroups(tx, customer_transactions, ledgerRows);
    return { invoices: invoiceRows.length, items: itemRows.length, transactions: ledgerRows.length };
  });
  if (!result) {
    console.warn(NO_SELLABLE_FOR_INVOICES);
    return 0;
  }
  console.log(`Seeded ${result.invoices} invoices, ${result.items} items, ${result.transactions} transactions.`);
  return result.invoices;
}
