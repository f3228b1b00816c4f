/**
 * Whether a variant has history (sales, purchases, stock moves, production):
 * such an item needs its name typed before it is deleted.
 */
import { dbSelectRaw } from '../../data/database';

const HISTORY_TABLES: readonly string[] = ['order_items', 'sales_invoice_items', 'purchase_items', 'stock_movements', 'productions'];

/** Rows that refer to the variant; a failed read counts as in use, so the guarded path is taken. */
export async function variantUsageCount(variantId: string): Promise<number> {
  try {
    const parts = HISTORY_TABLES.map((table) => `(SELECT COUNT(*) FROM ${table} WHERE variant_id = ?)`);
    const rows = await dbSelectRaw<{ n: number }>(`SELECT ${parts.join(' + ')} AS n`, HISTORY_TABLES.map(() => variantId));
    return rows[0]?.n ?? 1;
  } catch (err) {
    console.warn('[catalog] usage count failed:', err);
    return 1;
  }
}
