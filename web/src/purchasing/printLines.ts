/**
 * The lines a printed purchase shows, and its returns netted into them.
 * Pure: the callers read the rows. Quantities are base units as stored; a
 * line in an alternate unit is shown divided by its factor.
 *
 * Netting: a return line whose variant and batch name a purchase line goes
 * to that exact pool; one whose batch is on no purchase line of its variant
 * goes to the variant's pool. Each purchase line, in order, takes what it
 * can from its exact pool, then from its variant's pool; a take carries the
 * pool's money in proportion, or all that is left when it empties the pool,
 * so the cents always add up to the returns' totals.
 */
import { isAutoPurchaseBatchNo, DEFAULT_BATCH_NO } from './rules';
import { roundHalfUp } from '../lib/rounding';

/** Quantities closer than this are equal (stored quantities have four decimals). */
export const NET_QTY_TOLERANCE = 0.0001;

export interface PrintSerial {
  id: string;
  variant_id: string;
  purchase_item_id: string | null;
  serial_no: string | null;
  condition: string;
  cost_cents: number;
  compliance_status: string | null;
}

export interface PurchasePrintLine {
  id: string;
  variant_id: string;
  name: string;
  sku: string | null;
  batch_no: string;
  expiry_date: string | null;
  expiry_status: 'short' | 'long' | null;
  /** Base units. */
  qty: number;
  unit: string | null;
  unit_factor: number;
  cost_cents: number;
  total_cents: number;
  serials: PrintSerial[];
}

export interface PrintSourceLine {
  id: string;
  variant_id: string;
  batch_no: string;
  expiry_date: string | null;
  expiry_status: 'short' | 'long' | null;
  qty: number;
  unit: string | null;
  unit_factor: number;
  cost_cents: number;
  total_cents: number;
}

/**
 * Names each line (the product's name, else the start of the variant id) and
 * gives it its serial units: those that point at the line, and units without
 * a line of the same variant.
 */
export function buildPrintLines(
  lines: readonly PrintSourceLine[],
  names: ReadonlyMap<string, { name: string; sku: string | null }>,
  serials: readonly PrintSerial[],
): PurchasePrintLine[] {
  return lines.map((l) => {
    const named = names.get(l.variant_id);
    return {
      ...l,
      name: named?.name.trim() ? named.name : `${l.variant_id.slice(0, 8)}...`,
      sku: named?.sku ?? null,
      serials: serials.filter((s) => (s.purchase_item_id ? s.purchase_item_id === l.id : s.variant_id === l.variant_id)),
    };
  });
}

/** The quantity in the line's own unit. */
export const lineUnitQty = (l: Pick<PurchasePrintLine, 'qty' | 'unit' | 'unit_factor'>): number =>
  l.unit && l.unit_factor > 0 ? roundQty(l.qty / l.unit_factor) : l.qty;

/** Cost of one line unit: the total over the quantity when both are positive, else the stored base cost times the factor. */
export function lineUnitCost(l: Pick<PurchasePrintLine, 'qty' | 'unit' | 'unit_factor' | 'cost_cents' | 'total_cents'>): number {
  const q = lineUnitQty(l);
  if (q > 0 && l.total_cents > 0) return roundHalfUp(l.total_cents / q);
  return roundHalfUp(l.cost_cents * (l.unit ? l.unit_factor : 1));
}

/** A batch worth printing: neither the default one nor one derived from the number. */
export const shownBatch = (batch: string | null | undefined, purchaseNo: string | null | undefined): string | null =>
  batch && batch !== DEFAULT_BATCH_NO && !isAutoPurchaseBatchNo(batch, purchaseNo) ? batch : null;

export interface ReturnedPart {
  variant_id: string;
  batch_no: string;
  /** Base units. */
  qty: number;
  total_cents: number;
}

export interface NettedLine {
  /** Base units sent back against the line. */
  returned_qty: number;
  returned_cents: number;
  net_qty: number;
  net_cents: number;
  /** Nothing of it is left. */
  struck: boolean;
}

const roundQty = (q: number) => Math.round(q * 10_000) / 10_000;

export function netReturns(lines: readonly Pick<PrintSourceLine, 'variant_id' | 'batch_no' | 'qty' | 'total_cents'>[], returned: readonly ReturnedPart[]): NettedLine[] {
  const exactKey = (variant: string, batch: string) => `${variant}\u0000${batch}`;
  const onLines = new Set(lines.map((l) => exactKey(l.variant_id, l.batch_no)));
  const exact = new Map<string, { qty: number; cents: number }>();
  const byVariant = new Map<string, { qty: number; cents: number }>();
  for (const r of returned) {
    const key = exactKey(r.variant_id, r.batch_no);
    const pools = onLines.has(key) ? exact : byVariant;
    const poolKey = onLines.has(key) ? key : r.variant_id;
    const pool = pools.get(poolKey) ?? { qty: 0, cents: 0 };
    pool.qty += r.qty;
    pool.cents += r.total_cents;
    pools.set(poolKey, pool);
  }
  const takeFrom = (pool: { qty: number; cents: number } | undefined, wanted: number) => {
    if (!pool || pool.qty <= NET_QTY_TOLERANCE || wanted <= NET_QTY_TOLERANCE) return { qty: 0, cents: 0 };
    const qty = Math.min(pool.qty, wanted);
    const emptied = pool.qty - qty <= NET_QTY_TOLERANCE;
    const cents = emptied ? pool.cents : roundHalfUp((pool.cents * qty) / pool.qty);
    pool.qty = emptied ? 0 : pool.qty - qty;
    pool.cents -= cents;
    return { qty, cents };
  };
  return lines.map((l) => {
    const first = takeFrom(exact.get(exactKey(l.variant_id, l.batch_no)), l.qty);
    const second = takeFrom(byVariant.get(l.variant_id), l.qty - first.qty);
    const returnedQty = roundQty(first.qty + second.qty);
    const returnedCents = first.cents + second.cents;
    const netQty = Math.max(0, roundQty(l.qty - returnedQty));
    return {
      returned_qty: returnedQty,
      returned_cents: returnedCents,
      net_qty: netQty,
      net_cents: Math.max(0, l.total_cents - returnedCents),
      struck: returnedQty > 0 && netQty <= NET_QTY_TOLERANCE,
    };
  });
}

/** The print's title: the number and the supplier, the number alone, or "purchase". */
export function purchasePrintTitleText(invoiceNo: string | null | undefined, supplierName: string | null | undefined): string {
  const no = invoiceNo?.trim() ?? '';
  if (!no) return 'purchase';
  return supplierName?.trim() ? `${no} — ${supplierName.trim()}` : no;
}
