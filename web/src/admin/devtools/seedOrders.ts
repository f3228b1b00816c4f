/**
 * Generates paid counter orders over the last days from the catalogue's
 * sellable items: orders, their lines in the stored quantity scale, their
 * payments and a "sale" movement per line, written in groups of 100 in one
 * transaction (all or nothing). The orders are backdated and numbered by the
 * generator itself, which the counter's own sale never does, so the rows are
 * written here rather than through it.
 */
import { and, eq, isNull } from 'drizzle-orm';
import { dbTransaction } from '../../data/database';
import { order_items, orders, payments, stock_movements, variants } from '../../data/schema';
import { newId, writeScope } from '../../catalogue/context';
import { toFixedQty } from '../../catalogue/quantity';
import { compactLocalDate, dice, insertInGroups, localTimeDaysBack, seedTax, taxedLines, type GeneratorOptions } from './common';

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
  const result = await dbTransaction(async (tx) => {
    const sellable = await tx
      .select({ id: variants.id, price: variants.price_cents, cost: variants.cost_price_cents })
      .from(variants)
      .where(and(eq(variants.business_id, businessId), eq(variants.is_sellable, true), eq(variants.active, true), isNull(variants.deleted_at)));
    if (!sellable.length) return null;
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
      let subtotal = 0;
      for (const { variant: v, units, gross, tax } of taxedLines(d, sellable, 6, 5)) {
        subtotal += gross;
        const qty = toFixedQty(units);
        itemRows.push({
          ...scope, id: newId(), order_id: orderId, variant_id: v.id, batch_no: '', qty, unit_factor: 10_000,
          price_cents: v.price, tax_cents: tax, total_cents: gross + tax, cost_cents: v.cost ?? 0, created_at: createdAt,
        });
        movementRows.push({
          ...scope, id: newId(), variant_id: v.id, batch_no: '', type: 'sale', qty_delta: -qty, ref_id: orderId, ref_type: 'order', created_at: createdAt,
        });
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
    return { orders: orderRows.length, items: itemRows.length, payments: paymentRows.length, movements: movementRows.length };
  });
  if (!result) {
    console.warn(NO_SELLABLE_VARIANTS);
    return 0;
  }
  console.log(`Seeded ${result.orders} orders, ${result.items} items, ${result.payments} payments, ${result.movements} movements.`);
  return result.orders;
}
