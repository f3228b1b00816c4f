/**
 * The invoice editor's arithmetic, pure so that every keystroke can run it
 * and tests can pin it: a row's gross, tax, manual discount, Net and Total;
 * the totals panel (promotions, invoice discount, GST, extra tax), the
 * payment modes and the credit panel; the lines sent to `createInvoice` /
 * `updateInvoice`; and the rows rebuilt from a stored invoice for editing.
 *
 * Money is in cents; typed amounts are decimal currency units read with
 * `parseDecimal` (Urdu and Arabic digits read as digits). In percentage
 * mode every discount is clamped to 0..30 % and rounds down; an amount
 * discount is never above the gross; a discount never goes negative.
 */
import type { PromotionLine, PromotionResult } from '../catalogue/promo';
import { parseDecimal } from '../lib/digits';
import type { MessageKey } from '../messages';
import { MONEY_PROBLEM_KEYS, PERCENT_PROBLEM_KEYS, readTypedPercent, toCents, typedMoneyProblemKey, type MoneyAmountProblem } from '../lib/money';
import { roundHalfUp } from '../lib/rounding';
import type { InvoiceLineInput } from './allocation';
import { extraTaxFor, NO_EXTRA_TAX, type ExtraTax, type TaxationConfig, type TaxedCustomer } from './totals';

export type DiscountMode = 'amount' | 'percentage';
export type PaymentMode = 'unpaid' | 'partial' | 'full' | 'advance';

/** The highest percentage discount, on a line or the invoice. */
export const DISCOUNT_PCT_CAP = 30;
/** What remains of a credit limit at or under this share warns that the customer is close to it. */
export const CREDIT_NEAR_SHARE = 0.15;

export type AutoPrice = { source: 'list' } | { source: 'last'; invoice_no: string; invoice_at: string; total_cents: number; qty: number };

export interface SerialPick {
  id: string;
  label: string;
}

/** One line of the editor as typed. */
export interface EditorRow {
  /** Stable per row, for React and the promotion preview. */
  key: string;
  product_name: string;
  product_id: string | null;
  variant_id: string | null;
  sku: string;
  scanned_barcode: string | null;
  qty: string;
  price: string;
  discount: string;
  /** An exact manual discount, set when the user types a Net or Total. */
  discount_cents_override: number | null;
  batch_no: string | null;
  batch_qty: number | null;
  tax_rate_bps: number | null;
  tax_amount_cents: number | null;
  unit: string | null;
  unit_factor: number;
  serial_label: string;
  serials: SerialPick[];
  promo_off: boolean;
  auto_price: AutoPrice | null;
  /** Set once the new product of this row was created by a save that failed later, so a retry reuses it. */
  created_product: boolean;
}

export function emptyRow(key: string): EditorRow {
  return {
    key,
    product_name: '',
    product_id: null,
    variant_id: null,
    sku: '',
    scanned_barcode: null,
    qty: '1',
    price: '',
    discount: '',
    discount_cents_override: null,
    batch_no: null,
    batch_qty: null,
    tax_rate_bps: null,
    tax_amount_cents: null,
    unit: null,
    unit_factor: 1,
    serial_label: '',
    serials: [],
    promo_off: false,
    auto_price: null,
    created_product: false,
  };
}

/** A typed number, 0 for empty or unreadable text. */
export function typedNumber(text: string): number {
  const n = parseDecimal(text);
  return Number.isFinite(n) ? n : 0;
}

export const typedCents = (text: string): number => Math.max(0, toCents(typedNumber(text)));

/** Why a typed price cannot stand (it would otherwise be read as 0 or changed); null when it is blank or fine. */
export function typedMoneyProblem(text: string, keys: Readonly<Record<MoneyAmountProblem, MessageKey>> = MONEY_PROBLEM_KEYS): MessageKey | null {
  return typedMoneyProblemKey(text, keys);
}

/**
 * Why a typed discount cannot stand. A percentage above 100 is no discount
 * at all, so it is refused rather than quietly held to the cap; up to 100
 * the cap rules apply as they always have. An amount follows the money rule.
 */
export function typedDiscountProblem(text: string, mode: DiscountMode): MessageKey | null {
  if (!text.trim()) return null;
  if (mode === 'amount') return typedMoneyProblem(text);
  const read = readTypedPercent(text);
  return read.kind === 'refused' ? PERCENT_PROBLEM_KEYS[read.problem] : null;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** A typed percentage held to 0..30. */
export const cappedPct = (pct: number): number => clamp(Number.isFinite(pct) ? pct : 0, 0, DISCOUNT_PCT_CAP);

/** A discount as typed, in cents on a gross, under the cap rules of the mode. */
export function cappedDiscount(typed: string, gross: number, mode: DiscountMode): number {
  if (gross <= 0) return 0;
  if (mode === 'percentage') return Math.min(gross, Math.floor((gross * cappedPct(typedNumber(typed))) / 100));
  return clamp(typedCents(typed), 0, gross);
}

/** A discount in cents shown back in the mode: a percentage with two decimals at most, else currency units. */
export function discountText(cents: number, gross: number, mode: DiscountMode): string {
  if (cents <= 0) return '';
  if (mode === 'percentage') return gross > 0 ? String(Math.round(((cents * 100) / gross) * 100) / 100) : '';
  return String(cents / 100);
}

export interface RowFigures {
  qty: number;
  price_cents: number;
  gross: number;
  tax: number;
  manual: number;
  /** gross − manual + tax. */
  total: number;
  /** total ÷ qty, or 0 without a quantity. */
  net: number;
}

/** The last price's discount: what makes the line cost what the customer paid last time for this quantity. */
function lastPriceDiscount(auto: Extract<AutoPrice, { source: 'last' }>, gross: number, tax: number, qty: number): number {
  const last = auto.qty > 0 && qty > 0 ? roundHalfUp((auto.total_cents * qty) / auto.qty) : 0;
  return clamp(gross + tax - last, 0, gross);
}

export function rowFigures(row: EditorRow, mode: DiscountMode): RowFigures {
  const qty = Math.max(0, typedNumber(row.qty));
  const price = typedCents(row.price);
  const gross = roundHalfUp(price * qty);
  const known = row.variant_id !== null;
  const tax = known
    ? (row.tax_rate_bps ? roundHalfUp((gross * row.tax_rate_bps) / 10_000) : 0) + (row.tax_amount_cents ? roundHalfUp(row.tax_amount_cents * qty) : 0)
    : 0;
  let manual: number;
  if (row.auto_price?.source === 'last') manual = lastPriceDiscount(row.auto_price, gross, tax, qty);
  else if (row.discount_cents_override !== null) manual = clamp(row.discount_cents_override, 0, gross);
  else manual = cappedDiscount(row.discount, gross, mode);
  const total = gross - manual + tax;
  return { qty, price_cents: price, gross, tax, manual, total, net: qty > 0 ? roundHalfUp(total / qty) : 0 };
}

/**
 * The row after the user typed a Total (or a Net, times the quantity): the
 * manual discount becomes gross + tax − that total, held to 0..gross, kept
 * as the override and shown back in the mode. The last-price link is kept
 * off, since the user named the amount.
 */
export function withTypedTotal(row: EditorRow, totalCents: number, mode: DiscountMode): EditorRow {
  const f = rowFigures({ ...row, auto_price: null, discount_cents_override: 0 }, mode);
  const discount = clamp(f.gross + f.tax - totalCents, 0, f.gross);
  return { ...row, auto_price: null, discount_cents_override: discount, discount: discountText(discount, f.gross, mode) };
}

export const withTypedNet = (row: EditorRow, netCents: number, mode: DiscountMode): EditorRow =>
  withTypedTotal(row, roundHalfUp(netCents * Math.max(0, typedNumber(row.qty))), mode);

/** Typing a price, quantity or discount drops the override; a price or discount also drops the last price. */
export function withTyped(row: EditorRow, field: 'price' | 'qty' | 'discount', text: string): EditorRow {
  const next = { ...row, [field]: text, discount_cents_override: null };
  if (field !== 'qty' && next.auto_price?.source === 'last') next.auto_price = { source: 'list' };
  return next;
}

export interface PromoCustomer {
  id: string | null;
  region_id?: string | null;
  category?: string | null;
  customer_group?: string | null;
}

export interface RowVariantFacts {
  product_id: string;
  category_id: string | null;
  brand_id: string | null;
  is_serialized: boolean;
}

/** The promotion engine's lines: one per row with a variant and a quantity above 0, keyed by the row's position. */
export function promotionLines(rows: readonly EditorRow[], mode: DiscountMode, facts: (variantId: string) => RowVariantFacts | undefined): PromotionLine[] {
  const out: PromotionLine[] = [];
  rows.forEach((row, i) => {
    if (!row.variant_id) return;
    const f = rowFigures(row, mode);
    if (f.qty <= 0) return;
    const v = facts(row.variant_id);
    out.push({
      key: String(i),
      variant_id: row.variant_id,
      product_id: v?.product_id ?? row.product_id,
      category_id: v?.category_id ?? null,
      brand_id: v?.brand_id ?? null,
      qty: f.qty,
      price_cents: f.price_cents,
      altFactor: row.unit_factor,
      manualDiscountCents: f.manual,
      serialized: Boolean(v?.is_serialized) || row.serials.length > 0,
      promoOff: row.promo_off,
    });
  });
  return out;
}

/** The promotion's discount on the row at that position, never above what the manual discount leaves. */
export function promoDiscountOf(promo: Pick<PromotionResult, 'lineDiscounts'>, index: number, f: RowFigures): { cents: number; promotion_id: string | null } {
  const hit = promo.lineDiscounts.find((d) => d.key === String(index));
  if (!hit) return { cents: 0, promotion_id: null };
  return { cents: Math.min(hit.discount_cents, Math.max(0, f.gross - f.manual)), promotion_id: hit.promotion_id };
}

export interface TotalsInput {
  rows: readonly EditorRow[];
  mode: DiscountMode;
  invoiceDiscount: string;
  promo: Pick<PromotionResult, 'lineDiscounts' | 'billDiscountCents'>;
  taxation: Partial<TaxationConfig>;
  /** The matched customer; none computes no extra tax. */
  customer: TaxedCustomer | null;
}

export interface EditorTotals {
  figures: RowFigures[];
  /** Sum of (gross − manual) less the promotion line discounts. */
  subtotal: number;
  /** The typed invoice discount (on the subtotal) plus the bill promotion's. */
  invoiceDiscount: number;
  manualInvoiceDiscount: number;
  gst: number;
  extra: ExtraTax;
  total: number;
}

export function editorTotals(input: TotalsInput): EditorTotals {
  const figures = input.rows.map((r) => rowFigures(r, input.mode));
  let subtotal = 0;
  let gst = 0;
  let taxedBase = 0;
  figures.forEach((f, i) => {
    subtotal += f.gross - f.manual - promoDiscountOf(input.promo, i, f).cents;
    gst += f.tax;
    const r = input.rows[i];
    if (r?.variant_id && (r.tax_rate_bps || r.tax_amount_cents)) taxedBase += f.total;
  });
  const manualInvoiceDiscount = cappedDiscount(input.invoiceDiscount, Math.max(0, subtotal), input.mode);
  const invoiceDiscount = manualInvoiceDiscount + input.promo.billDiscountCents;
  const extra = input.customer ? extraTaxFor(input.taxation, input.customer, taxedBase) : NO_EXTRA_TAX;
  const total = Math.max(0, subtotal - invoiceDiscount) + gst + extra.extra_tax_cents;
  return { figures, subtotal, invoiceDiscount, manualInvoiceDiscount, gst, extra, total };
}

export interface PaymentFigures {
  /** Money received now. */
  paid: number;
  appliedAdvance: number;
  advanceLeft: number;
  debt: number;
}

/** What each payment mode takes: Full pays the total, Unpaid nothing, Advance the open advance first. */
export function paymentFigures(mode: PaymentMode, total: number, typedPaid: number, openAdvance: number): PaymentFigures {
  const applied = mode === 'advance' ? Math.max(0, Math.min(openAdvance, total)) : 0;
  const paid = mode === 'full' ? total : mode === 'unpaid' ? 0 : Math.max(0, typedPaid);
  return { paid, appliedAdvance: applied, advanceLeft: Math.max(0, openAdvance - applied), debt: Math.max(0, total - paid - applied) };
}

export interface CreditPanel {
  limit: number;
  currentDebt: number;
  debtAfter: number;
  remaining: number;
  usagePct: number;
  exceeded: boolean;
  near: boolean;
}

/**
 * The credit panel of a customer with a limit, when the invoice leaves a
 * debt; `heldBefore` is the unpaid amount the edited invoice already put on
 * the balance (0 for a new invoice).
 */
export function creditPanel(limit: number | null | undefined, balance: number, heldBefore: number, total: number, paid: number, debt: number): CreditPanel | null {
  if (!limit || limit <= 0 || debt <= 0) return null;
  const debtAfter = balance - heldBefore + (total - paid);
  const remaining = limit - debtAfter;
  return {
    limit,
    currentDebt: Math.max(0, balance),
    debtAfter,
    remaining,
    usagePct: Math.round((debtAfter / limit) * 100),
    exceeded: debtAfter > limit,
    near: debtAfter <= limit && remaining <= roundHalfUp(limit * CREDIT_NEAR_SHARE),
  };
}

export interface SaveBlockInput {
  saving: boolean;
  rowCount: number;
  exceeded: boolean;
  mode: PaymentMode;
  paid: number;
  total: number;
  appliedAdvance: number;
}

/** The two save buttons are off while saving, with no rows, over the limit, or with a paid amount the mode refuses. */
export function saveBlocked(s: SaveBlockInput): boolean {
  if (s.saving || s.rowCount === 0 || s.exceeded) return true;
  if (s.mode === 'partial' && (s.paid <= 0 || s.paid >= s.total)) return true;
  if (s.mode === 'advance' && s.paid > s.total - s.appliedAdvance) return true;
  return false;
}

/** A total split into n parts, the first parts one cent more until the remainder is used. */
export function splitEvenly(total: number, n: number): number[] {
  if (n <= 0) return [];
  const base = Math.floor(total / n);
  const rest = total - base * n;
  return Array.from({ length: n }, (_, i) => base + (i < rest ? 1 : 0));
}

/**
 * The lines sent to the service, in row order: a row with serial units
 * becomes one line per unit (its discounts split evenly), others one line;
 * the promotion's free lines follow. `variantOf` gives each row's variant
 * (rows created as new products during the save included).
 */
export function serviceLines(
  rows: readonly EditorRow[],
  mode: DiscountMode,
  promo: Pick<PromotionResult, 'lineDiscounts' | 'freeLines'>,
  manualBatches: boolean,
  variantOf: (row: EditorRow) => string,
): InvoiceLineInput[] {
  const out: InvoiceLineInput[] = [];
  rows.forEach((row, i) => {
    const f = rowFigures(row, mode);
    const p = promoDiscountOf(promo, i, f);
    const taxes = row.variant_id ? { tax_rate_bps: row.tax_rate_bps, tax_amount_cents: row.tax_amount_cents } : {};
    const promotion_id = p.cents > 0 ? p.promotion_id : null;
    const variant_id = variantOf(row);
    if (row.serials.length > 0) {
      const discounts = splitEvenly(f.manual + p.cents, row.serials.length);
      const promos = splitEvenly(p.cents, row.serials.length);
      row.serials.forEach((unit, u) => {
        out.push({
          variant_id,
          qty: 1,
          batch_no: unit.id,
          price_cents: f.price_cents,
          discount_cents: discounts[u] ?? 0,
          promo_discount_cents: promos[u] ?? 0,
          promotion_id,
          ...taxes,
        });
      });
      return;
    }
    const alt = row.unit && row.unit_factor !== 1;
    out.push({
      variant_id,
      qty: f.qty,
      qty_stock: f.qty * row.unit_factor,
      alt_unit: alt ? row.unit : null,
      alt_factor: alt ? row.unit_factor : null,
      batch_no: manualBatches ? row.batch_no : null,
      price_cents: f.price_cents,
      discount_cents: f.manual + p.cents,
      promo_discount_cents: p.cents,
      promotion_id,
      ...taxes,
    });
  });
  for (const free of promo.freeLines) {
    if (!free.variant_id) continue;
    out.push({ variant_id: free.variant_id, qty: free.qty, price_cents: 0, discount_cents: 0, promo_discount_cents: 0, promotion_id: free.promotion_id });
  }
  return out;
}

/** Two rows clash when they carry the same product and SKU or, outside manual batches, the same variant, unit and batch. */
export function duplicateRowIndexes(rows: readonly EditorRow[], manualBatches: boolean): Set<number> {
  const seen = new Map<string, number>();
  const clash = new Set<number>();
  rows.forEach((r, i) => {
    if (!r.product_name.trim() && !r.variant_id) return;
    const keys = [`p|${r.product_id ?? r.product_name.trim().toLowerCase()}|${r.sku.trim().toLowerCase()}`];
    if (!manualBatches && r.variant_id) keys.push(`v|${r.variant_id}|${r.unit ?? ''}|${r.batch_no ?? ''}`);
    if (manualBatches && r.variant_id) keys[0] = `m|${r.variant_id}|${r.unit ?? ''}|${r.batch_no ?? ''}`;
    for (const k of keys) {
      const first = seen.get(k);
      if (first !== undefined) clash.add(i);
      else seen.set(k, i);
    }
  });
  return clash;
}

/** The name key of a customer: accents removed, lower case, only a-z, digits and single spaces, trimmed. */
export function customerNameKey(name: string): string {
  return name
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9 ]+/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

/** The payment mode of a stored invoice. */
export function storedPaymentMode(inv: { paid_cents: number; advance_cents: number; total_cents: number }): PaymentMode {
  if (inv.advance_cents > 0) return 'advance';
  if (inv.paid_cents <= 0) return 'unpaid';
  return inv.paid_cents >= inv.total_cents ? 'full' : 'partial';
}

export interface StoredEditLine {
  variant_id: string;
  batch_no: string | null;
  qty: number;
  unit: string | null;
  unit_factor: number;
  price_cents: number;
  discount_cents: number;
  promo_discount_cents: number;
  promotion_id: string | null;
  tax_rate_bps: number | null;
  tax_amount_cents: number | null;
  product_name: string;
  sku: string | null;
  serial_label: string | null;
  product_id?: string | null;
}

/**
 * The rows of a stored invoice: free promotion lines dropped (the preview
 * gives them again); serialized lines merged per variant and price into one
 * row listing their units; in manual batch mode one row per line with its
 * batch, else merged per variant, unit and price with the batch cleared.
 * Each row keeps its manual discount (stored less promotion) as the override.
 */
export function rowsFromStored(lines: readonly StoredEditLine[], mode: DiscountMode, manualBatches: boolean, serialized: (variantId: string) => boolean, newKey: () => string): EditorRow[] {
  const groups = new Map<string, { row: EditorRow; qty: number; gross: number; manual: number }>();
  const out: { row: EditorRow; qty: number; gross: number; manual: number }[] = [];
  lines.forEach((l, i) => {
    if (l.promotion_id && l.price_cents === 0) return;
    const isSerial = serialized(l.variant_id);
    const key = isSerial
      ? `s|${l.variant_id}|${l.price_cents}`
      : manualBatches
        ? `line|${i}`
        : `m|${l.variant_id}|${l.unit ?? ''}|${l.unit_factor}|${l.price_cents}`;
    const manual = Math.max(0, l.discount_cents - l.promo_discount_cents);
    const gross = roundHalfUp(l.price_cents * l.qty);
    let g = groups.get(key);
    if (!g) {
      g = {
        row: {
          ...emptyRow(newKey()),
          product_name: l.product_name,
          product_id: l.product_id ?? null,
          variant_id: l.variant_id,
          sku: l.sku ?? '',
          price: String(l.price_cents / 100),
          batch_no: manualBatches && !isSerial ? l.batch_no : null,
          tax_rate_bps: l.tax_rate_bps,
          tax_amount_cents: l.tax_amount_cents,
          unit: l.unit,
          unit_factor: l.unit_factor || 1,
          auto_price: { source: 'list' },
        },
        qty: 0,
        gross: 0,
        manual: 0,
      };
      groups.set(key, g);
      out.push(g);
    }
    g.qty += l.qty;
    g.gross += gross;
    g.manual += manual;
    if (isSerial && l.batch_no) g.row.serials = [...g.row.serials, { id: l.batch_no, label: l.serial_label ?? l.batch_no }];
  });
  return out.map(({ row, qty, gross, manual }) => ({
    ...row,
    qty: String(Math.round(qty * 10_000) / 10_000),
    serial_label: row.serials.map((s) => s.label).join(', '),
    discount_cents_override: manual > 0 ? manual : null,
    discount: discountText(manual, gross, mode),
  }));
}

/** The form counts as empty (and its draft is removed) with no rows and blank customer, region, opening balance and note. */
export function isBlankInvoice(form: { items: readonly EditorRow[]; note: string }, extra: { customerInput: string; regionInput: string; openingBalance: string }): boolean {
  const rowsBlank = form.items.every((r) => !r.product_name.trim() && !r.variant_id);
  return rowsBlank && !form.note.trim() && !extra.customerInput.trim() && !extra.regionInput.trim() && !extra.openingBalance.trim();
}
