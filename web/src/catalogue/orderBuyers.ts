/**
 * The buyers of a list of orders, as the counter's lists and the serial
 * units' page show who took the goods; and the buyer columns an order row is
 * read with.
 */
import { sql } from 'drizzle-orm';
import { db } from '../data/database';
import { chunks } from '../lib/chunks';
import { buyerFromOrder, type BuyerRecord } from './buyer';
import { currentBusinessId, rowsOf } from './context';

export const BUYER_ROW_COLUMNS = ['id', 'order_no', 'created_at', 'buyer_name', 'buyer_phone', 'buyer_cnic', 'buyer_address', 'buyer_region_id', 'buyer_extra'] as const;
export type BuyerRow = Record<(typeof BUYER_ROW_COLUMNS)[number], unknown>;
export const SELECT_BUYER = sql.raw(BUYER_ROW_COLUMNS.join(', '));

const IDS_PER_QUERY = 900;

/** Order id → its buyer, for the orders that have one. */
export async function getOrderBuyers(orderIds: readonly string[]): Promise<Map<string, BuyerRecord>> {
  const out = new Map<string, BuyerRecord>();
  const ids = [...new Set(orderIds.filter(Boolean))];
  if (!ids.length) return out;
  const businessId = await currentBusinessId();
  for (const part of chunks(ids, IDS_PER_QUERY)) {
    const rows = await rowsOf<BuyerRow>(
      db,
      sql`SELECT ${SELECT_BUYER} FROM orders WHERE business_id = ${businessId} AND id IN (${sql.join(
        part.map((id) => sql`${id}`),
        sql`, `,
      )})`,
      BUYER_ROW_COLUMNS,
    );
    for (const row of rows) {
      const buyer = buyerFromOrder(row);
      if (buyer) out.set(String(row.id), buyer);
    }
  }
  return out;
}
