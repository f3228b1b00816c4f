/**
 * The pure rules of a purchase: its number and automatic batch, the checks
 * of what a caller sends (each throws before anything is written), line
 * rows and totals, and the advance a bill may use. Nothing here reads or
 * writes the database.
 *
 * Quantities are stored × 10,000 (`QTY_SCALE`); money is in whole cents.
 */
import { refuseUnstorableMoney } from '../catalogue/context';
import { QTY_SCALE } from '../catalogue/quantity';
import type { SerialCondition } from '../catalogue/serials';
import { roundHalfUp } from '../lib/rounding';
import { PURCHASE_ERRORS, PURCHASE_TEXT_KEYS, purchaseError, purchaseTextError } from './errors';
import { storedCentsProblem } from '../lib/money';

export { DEFAULT_BATCH_NO } from '../catalogue/stock';

export type PurchaseRecordType = 'full' | 'attachment_only';
export type PurchaseStatus = 'draft' | 'received' | 'cancelled';
export type ExpiryStatus = 'short' | 'long';

/** One serial unit of a serialized line. */
export interface PurchaseSerialInput {
  serial_no: string;
  condition?: SerialCondition | null;
  compliance_status?: string | null;
  /** The unit's own cost; the line's cost when absent. */
  cost_cents?: number | null;
}

/** One line as the editor sends it: quantities in base units (decimals), money in cents. */
export interface PurchaseLineInput {
  variant_id: string;
  /** Base units, above 0. */
  qty: number;
  /** Cost of one base unit, 0 or more (the stock's cost; it may have been rounded from the unit's price). */
  cost_cents: number;
  /**
   * The price of one entered unit as typed (a box's price for a line in
   * boxes). When given, the line's money is its quantity in that unit times
   * this price, exactly, never the rounded base cost multiplied back.
   */
  unit_cost_cents?: number | null;
  /** The line total when the user typed one; else worked out. */
  total_cents?: number | null;
  /** The alternate unit the line was entered in, with its factor to the base unit. */
  unit?: string | null;
  unit_factor?: number | null;
  /** Typed batch; blank takes the purchase's automatic batch. */
  batch_no?: string | null;
  expiry_date?: string | null;
  expiry_status?: ExpiryStatus | null;
  note?: string | null;
  /** Units of a serialized line: as many as `qty`. */
  serials?: PurchaseSerialInput[] | null;
}

/** A file to attach (a scanned bill, a delivery note). */
export interface PurchaseFile extends Blob {
  readonly name: string;
}

/** What `createPurchase` takes (and `updatePurchase` without `status` and `id`). */
export interface PurchaseInput {
  /** Fixed by the caller before the first try, so a retry never stores the purchase twice. */
  id?: string;
  supplier_id?: string | null;
  /** The supplier's bill number; the next "PUR" number when blank. */
  purchase_no?: string | null;
  /** "YYYY-MM-DD" or null. */
  purchase_date?: string | null;
  record_type?: PurchaseRecordType;
  status?: 'received' | 'draft';
  items?: PurchaseLineInput[] | null;
  discount_cents?: number | null;
  tax_cents?: number | null;
  /** The bill total when given (attachment-only records). */
  total_cents_override?: number | null;
  /** The bilty (transport charge), kept outside the total. */
  freight_cents?: number | null;
  paid_cents?: number | null;
  /**
   * The payment account the amount paid now leaves from (an active account
   * with a payment kind); the default cash account when absent. A draft
   * keeps it and pays from it when received; on an edit of a received
   * purchase it serves only money paid beyond what was paid before.
   */
  account_id?: string | null;
  /** Advance the user asks to use. */
  advance_cents?: number | null;
  note?: string | null;
  user_id?: string | null;
  files?: PurchaseFile[] | null;
}

export type PurchaseEditInput = Omit<PurchaseInput, 'status' | 'id'>;

// ---- number and batch

/** The supplier's bill number, trimmed and upper-cased; "" when blank. */
export function normalisePurchaseNo(no: string | null | undefined): string {
  return (no ?? '').trim().toUpperCase();
}

const AUTO_NUMBER = /^(?:PO|PUR)-([A-Za-z0-9]+)-(\d+)$/i;

/** PUR-AB12CD-07 gives AB12CD07; any other number is its own batch (INV-0042). */
export function derivePurchaseBatchNo(purchaseNo: string): string {
  const m = AUTO_NUMBER.exec(purchaseNo);
  if (m) return `${m[1]}${m[2]}`.toUpperCase();
  return purchaseNo;
}

/** True when `batchNo` is a batch the system derived from `purchaseNo`. */
export function isAutoPurchaseBatchNo(batchNo: string | null | undefined, purchaseNo: string | null | undefined): boolean {
  const b = batchNo ?? '';
  const n = purchaseNo ?? '';
  if (!b || !n) return false;
  return b === derivePurchaseBatchNo(n) || b === n || b.startsWith(`${n}-L`);
}

// ---- checks

// The money rule: whole cents, not negative, at most the largest amount.
const isWholeCents = (v: unknown): v is number => storedCentsProblem(v) === null;
// A line's cost may carry parts of a cent (a bill's total spread over its quantity); it keeps the rule once rounded.
const isLineCost = (v: unknown): v is number => typeof v === 'number' && storedCentsProblem(Math.round(v)) === null;

/** An optional amount: absent is 0; anything else must be whole cents, not negative, at most the largest amount. */
export function centsOrZero(v: unknown): number {
  if (v === undefined || v === null) return 0;
  if (!isWholeCents(v)) throw purchaseError(PURCHASE_ERRORS.invalidAmount);
  return v;
}

function checkLine(line: PurchaseLineInput | null | undefined): void {
  if (!line || typeof line.variant_id !== 'string' || !line.variant_id) throw purchaseError(PURCHASE_ERRORS.itemRequired);
  if (typeof line.qty !== 'number' || !Number.isFinite(line.qty) || line.qty <= 0) throw purchaseError(PURCHASE_ERRORS.invalidQuantity);
  if (!isLineCost(line.cost_cents)) throw purchaseError(PURCHASE_ERRORS.invalidAmount);
  const unitCost = line.unit_cost_cents;
  if (unitCost !== undefined && unitCost !== null && !isLineCost(unitCost)) throw purchaseError(PURCHASE_ERRORS.invalidAmount);
  if (line.total_cents !== undefined && line.total_cents !== null && (typeof line.total_cents !== 'number' || storedCentsProblem(Math.round(line.total_cents), true) !== null)) {
    throw purchaseError(PURCHASE_ERRORS.invalidAmount);
  }
  for (const s of line.serials ?? []) {
    if (s.cost_cents !== undefined && s.cost_cents !== null && (typeof s.cost_cents !== 'number' || !Number.isFinite(s.cost_cents) || s.cost_cents < 0)) {
      throw purchaseError(PURCHASE_ERRORS.invalidAmount);
    }
  }
  const serials = line.serials ?? [];
  if (serials.length && serials.length !== line.qty) throw purchaseTextError(PURCHASE_TEXT_KEYS.serialCountMismatch);
}

/** A purchase input checked and with its defaults: every failure is thrown here, before any write. */
export interface CheckedPurchase {
  supplierId: string | null;
  purchaseNo: string;
  recordType: PurchaseRecordType;
  status: 'received' | 'draft';
  lines: PurchaseLineInput[];
  discount: number;
  tax: number;
  override: number | null;
  freight: number;
  paid: number;
  advanceAsked: number;
  hasSerials: boolean;
}

export function checkPurchaseInput(input: PurchaseInput, options: { supplierAlwaysRequired?: boolean } = {}): CheckedPurchase {
  const recordType: PurchaseRecordType = input.record_type === 'attachment_only' ? 'attachment_only' : 'full';
  const status = input.status === 'draft' ? 'draft' : 'received';
  if (input.items !== undefined && input.items !== null && !Array.isArray(input.items)) throw purchaseError(PURCHASE_ERRORS.invalidQuantity);
  const lines = recordType === 'full' ? (input.items ?? []) : [];
  const hasSerials = lines.some((l) => (l.serials ?? []).length > 0);
  if (status === 'draft' && hasSerials) throw purchaseError(PURCHASE_ERRORS.draftNoSerials);
  for (const line of lines) checkLine(line);
  const discount = centsOrZero(input.discount_cents);
  const tax = centsOrZero(input.tax_cents);
  const override = input.total_cents_override === undefined || input.total_cents_override === null ? null : centsOrZero(input.total_cents_override);
  const freight = centsOrZero(input.freight_cents);
  const paid = centsOrZero(input.paid_cents);
  const advanceAsked = centsOrZero(input.advance_cents);
  const supplierId = typeof input.supplier_id === 'string' && input.supplier_id.trim() ? input.supplier_id : null;
  const checked: CheckedPurchase = {
    supplierId,
    purchaseNo: normalisePurchaseNo(input.purchase_no),
    recordType,
    status,
    lines,
    discount,
    tax,
    override,
    freight,
    paid,
    advanceAsked,
    hasSerials,
  };
  if (!supplierId) {
    // A bill that owes or pays money must say to whom; a draft or an empty record need not.
    const money = billTotal(checked) > 0 || paid > 0;
    if (options.supplierAlwaysRequired || (status === 'received' && money)) throw purchaseTextError(PURCHASE_TEXT_KEYS.supplierRequired);
  }
  return checked;
}

// ---- lines and totals

const blank = (v: string | null | undefined) => !(v ?? '').trim();

/** The factor of a line's unit to its base unit: 1 without a unit or a usable factor. */
export function lineFactor(line: Pick<PurchaseLineInput, 'unit' | 'unit_factor'>): number {
  const f = line.unit_factor;
  return !blank(line.unit) && typeof f === 'number' && Number.isFinite(f) && f > 0 ? f : 1;
}

/**
 * The money of `qty` base units at `unitCost` for one unit of `factor` base
 * units: the quantity in that unit times the price, rounded once. Worked on
 * scaled integers, so 60 pieces of a 12-piece box at 5,500 are 27,500.00.
 */
export function unitPriceCents(qty: number, factor: number, unitCost: number): number {
  const scaledQty = roundHalfUp(qty * QTY_SCALE);
  const scaledFactor = Math.max(1, roundHalfUp(factor * QTY_SCALE));
  return roundHalfUp((scaledQty * unitCost) / scaledFactor);
}

/**
 * The money of part of a stored line, `qty` of its `lineQty` (both scaled
 * alike): its share of the line's total, so all of a line is its total to
 * the cent, whatever the base cost was rounded to.
 */
export function lineShareCents(qty: number, lineQty: number, lineTotal: number): number {
  return lineQty > 0 ? roundHalfUp((lineTotal * qty) / lineQty) : 0;
}

/** What a returnable row tells of its money: its base cost, and the money and quantity (units) of its lines. */
export interface ReturnedRow {
  cost_cents: number;
  line_total_cents?: number;
  line_qty?: number;
}

/**
 * The money of `qty` units of a returnable row sent back at `cost`: its share
 * of the lines' money when sent at the row's own cost, else cost × quantity.
 */
export function returnedCents(item: ReturnedRow | undefined, qty: number, cost: number): number {
  if (cost === item?.cost_cents && item.line_qty && item.line_total_cents !== undefined) {
    return lineShareCents(roundHalfUp(qty * QTY_SCALE), roundHalfUp(item.line_qty * QTY_SCALE), item.line_total_cents);
  }
  return roundHalfUp(cost * qty);
}

/**
 * A given total wins (rounded, at least 0); a serialized line totals its
 * units; a line priced in its own unit is its quantity in that unit times
 * that price; else cost × quantity.
 */
export function purchaseLineTotal(line: PurchaseLineInput): number {
  if (line.total_cents !== undefined && line.total_cents !== null) return Math.max(0, roundHalfUp(line.total_cents));
  const serials = line.serials ?? [];
  if (serials.length) return serials.reduce((sum, s) => sum + roundHalfUp(s.cost_cents ?? line.cost_cents), 0);
  if (typeof line.unit_cost_cents === 'number') return unitPriceCents(line.qty, lineFactor(line), roundHalfUp(line.unit_cost_cents));
  return roundHalfUp(line.cost_cents * line.qty);
}

/** The bill total: the override when given, else the line totals less the discount plus the tax, never below 0. */
export function billTotal(p: Pick<CheckedPurchase, 'override' | 'lines' | 'discount' | 'tax'>): number {
  if (p.override !== null) return p.override;
  return Math.max(0, p.lines.reduce((sum, l) => sum + purchaseLineTotal(l), 0) - p.discount + p.tax);
}

/**
 * The bill total a new or edited purchase stores: lines each within the
 * money rule may still come to, or add up past, the largest amount, and
 * that is refused with its reason before anything is written.
 */
export function storableBillTotal(p: Pick<CheckedPurchase, 'override' | 'lines' | 'discount' | 'tax'>): number {
  const total = billTotal(p);
  refuseUnstorableMoney({ amounts: [...p.lines.map(purchaseLineTotal), total] });
  return total;
}

/** A `purchase_items` row as written, before its scope columns. */
export interface PurchaseLineRow {
  id: string;
  variant_id: string;
  batch_no: string;
  expiry_date: string | null;
  expiry_status: ExpiryStatus | null;
  qty: number;
  unit: string | null;
  unit_factor: number;
  cost_cents: number;
  total_cents: number;
  note: string | null;
  /** Set only for the typed batch: whether the user named one. */
  typedBatch: boolean;
  serials: PurchaseSerialInput[];
}

/** The line rows in input order: typed batch, else the automatic batch of `purchaseNo`; quantities scaled. */
export function buildLineRows(lines: readonly PurchaseLineInput[], purchaseNo: string, newId: () => string): PurchaseLineRow[] {
  const auto = derivePurchaseBatchNo(purchaseNo);
  return lines.map((line) => {
    const unit = blank(line.unit) ? null : (line.unit ?? '').trim();
    const factor = lineFactor(line);
    const typed = (line.batch_no ?? '').trim();
    return {
      id: newId(),
      variant_id: line.variant_id,
      batch_no: typed || auto,
      expiry_date: blank(line.expiry_date) ? null : (line.expiry_date ?? '').trim(),
      expiry_status: line.expiry_status === 'short' || line.expiry_status === 'long' ? line.expiry_status : null,
      qty: roundHalfUp(line.qty * QTY_SCALE),
      unit,
      unit_factor: Math.max(1, roundHalfUp(factor * QTY_SCALE)),
      cost_cents: roundHalfUp(line.cost_cents),
      total_cents: purchaseLineTotal(line),
      note: blank(line.note) ? null : (line.note ?? '').trim(),
      typedBatch: !!typed,
      serials: line.serials ?? [],
    };
  });
}

// ---- advance

/** The advance a bill uses: what was asked, at most what is left to pay and what the supplier holds. */
export function clampAdvance(requested: number, total: number, paid: number, allowance: number): number {
  if (!(requested > 0)) return 0;
  return Math.max(0, Math.min(requested, total - paid, allowance));
}

/**
 * The one rule for what a purchase bill still owes: its total less what its
 * live returns sent back, less what was paid and the advance it used, never
 * below 0. The editor shows it as the saved bill and its print say it.
 */
export function billOwedCents(bill: { total: number; returned: number; paid: number; advance: number }): number {
  return Math.max(0, bill.total - bill.returned - bill.paid - bill.advance);
}

/** What the goods and their carriage come to: the total less what live returns sent back, plus the bilty. The editor and the print say it alike. */
export function totalWithBiltyCents(bill: { total: number; returned: number; bilty: number }): number {
  return bill.total - bill.returned + bill.bilty;
}
