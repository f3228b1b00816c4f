/**
 * What the item sources of the ledger report share: the lines of one
 * document named the way the report lists them (the product's name, the
 * quantity in the unit it was entered in, the price of that unit, and the
 * serial numbers of its units). Each document kind reads its own lines and
 * installs its source with `setLedgerItemSource`; this module only names
 * them. Reads only; a database failure reaches the report, which logs it.
 */
import { eq, inArray } from 'drizzle-orm';
import { fromFixedQty, roundQty } from '../catalogue/quantity';
import { db } from '../data/database';
import { products, serial_units, variants } from '../data/schema';
import { trimmedOrNull } from '../ledger/scope';
import type { LedgerItem } from './ledgerView';

/** One stored line: quantities as stored (scaled by 10,000). */
export interface StoredItemLine {
  variant_id: string;
  qty: number;
  unit: string | null;
  unit_factor: number;
  /** The price of one `unit` when `perBaseUnit` is false, of one base unit when it is true. */
  price_cents: number;
  /** The line keeps its quantity and price in base units (purchases); the report shows the entered unit. */
  perBaseUnit: boolean;
  /** Ids of the serial units the line carries. */
  serial_ids: readonly string[];
}

/** The serial number of each unit, or its id when it has none; unknown ids are left out. */
export async function serialLabels(ids: readonly string[]): Promise<Map<string, string>> {
  const wanted = [...new Set(ids.filter(Boolean))];
  if (!wanted.length) return new Map();
  const rows = await db.select({ id: serial_units.id, serial_no: serial_units.serial_no }).from(serial_units).where(inArray(serial_units.id, wanted));
  return new Map(rows.map((r) => [r.id, trimmedOrNull(r.serial_no) ?? r.id]));
}

/** The lines as the report lists them, in the order given. */
export async function describeItemLines(lines: readonly StoredItemLine[]): Promise<LedgerItem[]> {
  if (!lines.length) return [];
  const variantIds = [...new Set(lines.map((l) => l.variant_id))];
  const [names, serials] = await Promise.all([
    db.select({ id: variants.id, name: products.name }).from(variants).leftJoin(products, eq(products.id, variants.product_id)).where(inArray(variants.id, variantIds)),
    serialLabels(lines.flatMap((l) => l.serial_ids)),
  ]);
  const nameOf = new Map(names.map((n) => [n.id, n.name]));
  return lines.map((line) => {
    const factor = line.unit && line.unit_factor > 0 ? fromFixedQty(line.unit_factor) : 1;
    const qty = fromFixedQty(line.qty);
    return {
      variant_id: line.variant_id,
      name: nameOf.get(line.variant_id) ?? line.variant_id,
      qty: line.perBaseUnit ? roundQty(qty / factor) : qty,
      unit: line.unit,
      price_cents: line.perBaseUnit ? Math.round(line.price_cents * factor) : line.price_cents,
      serials: line.serial_ids.map((id) => serials.get(id)).filter((s): s is string => Boolean(s)),
    };
  });
}
