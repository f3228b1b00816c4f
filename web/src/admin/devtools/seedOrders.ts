/**
 * Generates paid counter orders over the last days from the catalogue's
 * sellable items: orders, their lines in the stored quantity scale, their
 * payments, written in groups of 100 in one transaction (all or nothing).
 * Like the counter's sale, a line of a stock-tracked item takes what the
 * shelf holds, batch by batch with the earliest expiry first, lowers those
 * stock rows and records a "sale" movement for each; an item with nothing
 * left is not sold. The orders are backdated and numbered by the generator
 * itself, which the counter's own sale never does, so the rows are written
 * here rather than through it.
 */
import { and, eq, gt, inArray, isNull, sql } from 'drizzle-orm';
import type { BatchItem } from 'drizzle-orm/batch';
import { dbTransaction } from '../../data/database';
import { getActiveLocationId } from '../../data/identity';
import { order_items, orders, payments, stock_movements, stocks, variants } from '../../data/schema';
import { newId, writeScope } from '../../catalogue/context';
import { toFixedQty } from '../../catalogue/quantity';
import { compactLocalDate, dice, insertInGroups, localTimeDaysBack, seedTax, type Dice, type GeneratorOptions } from './common';

interface Sellable {
  id: string;
  price: number;
  cost: number | null;
  tracked: boolean;
}

interface ShelfRow {
  id: string;
  batch_no: string;
  qty: number;
  cost: number;
  expiry: string | null;
  created_at: string;
}

/** Earliest expiry first, rows without one last, then the oldest row: the counter's default order. */
const shelfOrder = (a: ShelfRow, b: ShelfRow) =>
  (a.expiry ?? '~') !== (b.expiry ?? '~') ? ((a.expiry ?? '~') < (b.expiry ?? '~') ? -1 : 1) : a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0;

interface LinePart {
  variant: Sellable;
  batch_no: string;
  qty: number;
  cost: number;
}

/** Up to `wanted` stored units of the item, taken from its shelf rows; none of a tracked item whose shelf is empty. */
function takeFromShelf(variant: Sellable, wanted: number, shelf: Map<string, ShelfRow[]>, taken: Map<string, number>): LinePart[] {
  if (!variant.tracked) return [{ variant, batch_no: '', qty: wanted, cost: variant.cost ?? 0 }];
  const parts: LinePart[] = [];
  let left = wanted;
  for (const row of shelf.get(variant.id) ?? []) {
    if (left <= 0) break;
    const part = Math.min(left, row.qty);
    if (part <= 0) continue;
    row.qty -= part;
    left -= part;
    taken.set(row.id, (taken.get(row.id) ?? 0) + part);
    parts.push({ variant, batch_no: row.batch_no, qty: part, cost: row.cost > 0 ? row.cost : (variant.cost ?? 0) });
  }
  return parts;
}

/** One to `maxLines` lines of one to `maxUnits` whole units each; a pick with nothing on the shelf is drawn again a few times. */
function shelfLines(d: Dice, sellable: readonly Sellable[], shelf: Map<string, ShelfRow[]>, taken: Map<string, number>, maxLines: number, maxUnits: number): LinePart[] {
  const parts: LinePart[] = [];
  const lines = d.int(1, maxLines);
  for (let line = 0; line < lines; line += 1) {
    const units = d.int(1, maxUnits);
    for (let attempt = 0; attempt < 5; attempt += 1) {
      const got = takeFromShelf(d.pick(sellable), toFixedQty(units), shelf, taken);
      if (got.length) {
        parts.push(...got);
        break;
      }
    }
  }
  return parts;
}

type Method = 'cash' | 'card' | 'e-wallet';
const METHODS: readonly Method[] = ['cash', 'card', 'e-wallet'];

function pickMethod(r: number): Method {
  if (r < 0.5) return 'cash';
  return r < 0.8 ? 'card' : 'e-wallet';
}

export const NO_SELLABLE_VARIANTS = 'No sellable variants found — seed products first.';

/** Makes `count` orders; answers how many (0, with a warning, when nothing can be sold). */
export async function seedOrders(count: number, options: GeneratorOptions = {}): Promise<number> {
  const d = dice(options);
  const start = d.now();
  const { businessId, deviceId } = await writeScope();
  const locationId = getActiveLocationId();
  const result = await dbTransaction(async (tx) => {
    const sellable: Sellable[] = (
      await tx
        .select({ id: variants.id, price: variants.price_cents, cost: variants.cost_price_cents, tracked: variants.track_quantity })
        .from(variants)
        .where(and(eq(variants.business_id, businessId), eq(variants.is_sellable, true), eq(variants.active, true), isNull(variants.deleted_at)))
    );
    if (!sellable.length) return null;
    const trackedIds = sellable.filter((v) => v.tracked).map((v) => v.id);
    const shelf = new Map<string, ShelfRow[]>();
    for (let i = 0; i < trackedIds.length; i += 500) {
      const rows = await tx
        .select({ id: stocks.id, variant_id: stocks.variant_id, batch_no: stocks.batch_no, qty: stocks.qty, cost: stocks.cost_cents, expiry: stocks.expiry_date, created_at: stocks.created_at })
        .from(stocks)
        .where(and(inArray(stocks.variant_id, trackedIds.slice(i, i + 500)), eq(stocks.location_id, locationId), gt(stocks.qty, 0)));
      for (const { variant_id, ...row } of rows) shelf.set(variant_id, [...(shelf.get(variant_id) ?? []), row]);
    }
    for (const rows of shelf.values()) rows.sort(shelfOrder);
    const taken = new Map<string, number>();
    const orderRows: (typeof orders.$inferInsert)[] = [];
    const itemRows: (typeof order_items.$inferInsert)[] = [];
    const paymentRows: (typeof payments.$inferInsert)[] = [];
    const movementRows: (typeof stock_movements.$inferInsert)[] = [];
    const scope = { business_id: businessId, device_id: deviceId };
    for (let i = 0; i < count; i += 1) {
      const orderId = newId();
      const daysBack = d.int(0, 3);
      const createdAt = localTimeDaysBack(start, daysBack, d.int(8, 21), d.int(0, 59), d.int(0, 59));
      const day = new Date(start.getFullYear(), start.getMonth(), start.getDate() - daysBack);
      const parts = shelfLines(d, sellable, shelf, taken, 6, 5);
      // Every shelf is empty: no more orders can be rung up.
      if (!parts.length) break;
      let subtotal = 0;
      for (const { variant: v, batch_no, qty, cost } of parts) {
        const gross = Math.round((v.price * qty) / 10_000);
        const lineTax = seedTax(gross);
        subtotal += gross;
        itemRows.push({
          ...scope, id: newId(), order_id: orderId, variant_id: v.id, batch_no, qty, unit_factor: 10_000,
          price_cents: v.price, tax_cents: lineTax, total_cents: gross + lineTax, cost_cents: cost, created_at: createdAt,
        });
        if (v.tracked) {
          movementRows.push({
            ...scope, id: newId(), variant_id: v.id, batch_no, location_id: locationId, type: 'sale', qty_delta: -qty, ref_id: orderId, ref_type: 'order', created_at: createdAt,
          });
        }
      }
    const tax = seedTax(subtotal);
      const discount = d.chance(0.25) ? d.int(0, 15) * 100 : 0;
      const total = Math.max(0, subtotal + tax - discount);
      let method: Method | 'mixed' = pickMethod(d.random());
      const split = d.chance(0.08) && total > 500;
      if (split) {
        const first = method;
        const second = d.pick(METHODS.filter((m) => m !== first));
        const firstPart = Math.round(total * (0.3 + d.random() * 0.4));
        paymentRows.push({ ...scope, id: newId(), order_id: orderId, method: first, amount_cents: firstPart, created_at: createdAt });
        paymentRows.push({ ...scope, id: newId(), order_id: orderId, method: second, amount_cents: total - firstPart, created_at: createdAt });
        method = 'mixed';
      } else {
        paymentRows.push({ ...scope, id: newId(), order_id: orderId, method, amount_cents: total, created_at: createdAt });
      }
      orderRows.push({
        ...scope, id: orderId, order_no: `ORD-${compactLocalDate(day)}-S${start.getTime()}-${i}`, subtotal_cents: subtotal, discount_cents: discount,
        tax_cents: tax, total_cents: total, paid_cents: total, payment_type: method, status: 'paid', type: 'sale', created_at: createdAt,
      });
    }
    await insertInGroups(tx, orders, orderRows);
    await insertInGroups(tx, order_items, itemRows);
    await insertInGroups(tx, payments, paymentRows);
    await insertInGroups(tx, stock_movements, movementRows);
    const now = localTimeDaysBack(start, 0, start.getHours(), start.getMinutes(), start.getSeconds());
    const lowered: BatchItem<'sqlite'>[] = [...taken].map(([id, qty]) =>
      tx.update(stocks).set({ qty: sql`MAX(0, ${stocks.qty} - ${qty})`, last_updated: now, updated_at: now }).where(eq(stocks.id, id)),
    );
    const [first, ...rest] = lowered;
    if (first) await tx.batch([first, ...rest]);
    return { orders: orderRows.length, items: itemRows.length, payments: paymentRows.length, movements: movementRows.length };
  });
  if (!result) {
    console.warn(NO_SELLABLE_VARIANTS);
    return 0;
  }
  console.log(`Seeded ${result.orders} orders, ${result.items} items, ${result.payments} payments, ${result.movements} movements.`);
  return result.orders;
}
