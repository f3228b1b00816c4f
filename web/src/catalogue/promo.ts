/**
 * The promotion engine ("schemes" to users): which promotions apply to a
 * cart or an invoice being written and what each gives — a line discount,
 * free goods, or a discount on the bill. Pure and synchronous: it runs on
 * every change of a cart, reads nothing and writes nothing, and never
 * throws on data (an unknown value simply never matches).
 */
import { roundHalfUp, roundQty, toFixedQty, QTY_SCALE } from './quantity';
import { filled } from './textKeys';

export type PromotionType = 'percent' | 'fixed' | 'bogo' | 'bundle';

/** The promotion fields the engine reads; flags may be booleans or 0/1. */
export interface PromotionRow {
  id: string;
  name: string;
  type: string;
  value?: number | null;
  applies_to?: string | null;
  scope?: string | null;
  scope_id?: string | null;
  channel?: string | null;
  audience?: string | null;
  audience_ids?: string | null;
  buy_qty?: number | null;
  get_qty?: number | null;
  get_variant_id?: string | null;
  repeats?: boolean | number | null;
  min_qty?: number | null;
  min_order_cents?: number | null;
  priority?: number | null;
  stackable?: boolean | number | null;
  location_id?: string | null;
  weekdays?: string | null;
  time_from?: string | null;
  time_to?: string | null;
  requires_code?: boolean | number | null;
  code?: string | null;
  valid_from?: string | null;
  valid_until?: string | null;
  active?: boolean | number | null;
  deleted_at?: string | null;
  created_at?: string | null;
}

export interface PromotionCustomer {
  id?: string | null;
  region_id?: string | null;
  category?: string | null;
  customer_group?: string | null;
}

export interface PromotionLine {
  key: string;
  variant_id?: string | null;
  product_id?: string | null;
  category_id?: string | null;
  brand_id?: string | null;
  /** Decimal quantity in the line's own unit. */
  qty: number;
  /** Unit price of the line's unit, minor units. */
  price_cents: number;
  /** Base units per line unit; absent, 0 or negative means 1. */
  altFactor?: number | null;
  manualDiscountCents?: number | null;
  serialized?: boolean | null;
  promoOff?: boolean | null;
}

export interface PromotionContext {
  /** "pos" or "b2b". */
  channel: string;
  lines: readonly PromotionLine[];
  customer?: PromotionCustomer | null;
  locationId?: string | null;
  code?: string | null;
  at?: Date | number | null;
}

export interface LineDiscount {
  key: string;
  discount_cents: number;
  promotion_id: string;
  promotion_name: string;
  promotion_type: string;
  promotion_value: number;
}

export interface FreeLine {
  sourceKey: string;
  variant_id: string | null;
  /** Decimal base units of that variant. */
  qty: number;
  promotion_id: string;
  promotion_name: string;
}

export interface PromotionProgress {
  key: string;
  promotion_id: string;
  promotion_name: string;
  /** Decimal base units still to buy. */
  needed: number;
  /** Decimal quantity the promotion gives. */
  earns: number;
}

export interface PromotionResult<P extends PromotionRow = PromotionRow> {
  lineDiscounts: LineDiscount[];
  freeLines: FreeLine[];
  billDiscountCents: number;
  billPromotion: { id: string; name: string } | null;
  applied: P[];
  progress: PromotionProgress[];
}

export const EMPTY_PROMOTION_RESULT: Readonly<PromotionResult> = Object.freeze({
  lineDiscounts: [],
  freeLines: [],
  billDiscountCents: 0,
  billPromotion: null,
  applied: [],
  progress: [],
});

const emptyResult = <P extends PromotionRow>(): PromotionResult<P> => ({
  lineDiscounts: [],
  freeLines: [],
  billDiscountCents: 0,
  billPromotion: null,
  applied: [],
  progress: [],
});

const truthy = (v: unknown) => v === true || v === 1 || v === '1';
const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const pad2 = (v: number) => String(v).padStart(2, '0');

/** The local date, "HH:MM" and weekday of a moment, computed once per evaluation. */
interface Moment {
  date: string;
  time: string;
  weekday: number;
}

function momentOf(at: Date | number | null | undefined): Moment {
  const d = at === null || at === undefined ? new Date() : new Date(at);
  return {
    date: `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`,
    time: `${pad2(d.getHours())}:${pad2(d.getMinutes())}`,
    weekday: d.getDay(),
  };
}

const listOf = (text: string | null | undefined) =>
  (text ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);

function withinWindow(p: PromotionRow, m: Moment): boolean {
  if (p.valid_from && m.date < p.valid_from.slice(0, 10)) return false;
  if (p.valid_until && m.date > p.valid_until.slice(0, 10)) return false;
  const days = listOf(p.weekdays);
  if (days.length && !days.includes(String(m.weekday))) return false;
  if (p.time_from || p.time_to) {
    const from = filled(p.time_from) ?? '00:00';
    const to = filled(p.time_to) ?? '23:59';
    const inside = from <= to ? m.time >= from && m.time <= to : m.time >= from || m.time <= to;
    if (!inside) return false;
  }
  return true;
}

export function isWithinPromotionWindow(promotion: PromotionRow, at?: Date | number | null): boolean {
  return withinWindow(promotion, momentOf(at));
}

export function matchesAudience(promotion: PromotionRow, customer?: PromotionCustomer | null): boolean {
  const audience = promotion.audience ?? 'all';
  if (audience === 'all') return true;
  const ids = listOf(promotion.audience_ids);
  if (!ids.length || !customer) return false;
  const value =
    audience === 'region' ? customer.region_id
      : audience === 'category' ? customer.category
        : audience === 'group' ? customer.customer_group
          : audience === 'customer' ? customer.id
            : undefined;
  return !!value && ids.includes(value);
}

function eligible(p: PromotionRow, ctx: PromotionContext, m: Moment): boolean {
  if (!truthy(p.active ?? true) || p.deleted_at || p.type === 'bundle') return false;
  const channel = p.channel ?? 'all';
  if (channel !== 'all' && channel !== ctx.channel) return false;
  if (p.location_id && p.location_id !== (filled(ctx.locationId) ?? 'default')) return false;
  if (!withinWindow(p, m)) return false;
  if (truthy(p.requires_code)) {
    const typed = (ctx.code ?? '').trim().toLowerCase();
    if (!typed || typed !== (p.code ?? '').trim().toLowerCase()) return false;
  }
  return matchesAudience(p, ctx.customer);
}

export function isPromotionEligible(promotion: PromotionRow, context: PromotionContext): boolean {
  return eligible(promotion, context, momentOf(context.at));
}

export function matchesScope(promotion: PromotionRow, line: PromotionLine): boolean {
  const id = promotion.scope_id;
  switch (promotion.scope ?? 'all') {
    case 'all':
      return true;
    case 'category':
      return !!line.category_id && line.category_id === id;
    case 'brand':
      return !!line.brand_id && line.brand_id === id;
    case 'product':
      return !!line.product_id && line.product_id === id;
    case 'variant':
      return !!line.variant_id && line.variant_id === id;
    default:
      return false;
  }
}

/** The fixed-point base quantity a line must reach: `buy_qty` for buy-x-get-y, `min_qty` otherwise. */
export function promotionThreshold(promotion: PromotionRow): number {
  const t = n(promotion.type === 'bogo' ? promotion.buy_qty : promotion.min_qty);
  return t > 0 ? t : 0;
}

export function isBetterPromotion(a: PromotionRow, b: PromotionRow): boolean {
  const pa = n(a.priority);
  const pb = n(b.priority);
  if (pa !== pb) return pa > pb;
  const ta = promotionThreshold(a);
  const tb = promotionThreshold(b);
  if (ta !== tb) return ta > tb;
  return (a.created_at ?? '') < (b.created_at ?? '');
}

const factorOf = (line: PromotionLine) => (typeof line.altFactor === 'number' && line.altFactor > 0 ? line.altFactor : 1);

/** The line's quantity in base units, scaled by 10,000. */
const baseFixedOf = (line: PromotionLine) => toFixedQty(n(line.qty) * factorOf(line));

/** Free base units a buy-x-get-y gives for a base quantity (decimal). */
export function bogoFreeQty(promotion: PromotionRow, baseQty: number, line?: Pick<PromotionLine, 'serialized'>): number {
  if (line?.serialized) return 0;
  const buy = n(promotion.buy_qty);
  const get = n(promotion.get_qty);
  const base = toFixedQty(baseQty);
  if (buy <= 0 || get <= 0 || base < buy) return 0;
  // In fixed point, so 0.3 kg over 0.1 kg counts three times, not 2.999….
  const times = truthy(promotion.repeats ?? true) ? Math.floor(base / buy) : 1;
  return roundQty((get * times) / QTY_SCALE);
}

const grossOf = (line: PromotionLine) => roundHalfUp(n(line.price_cents) * n(line.qty));

/**
 * A percent or fixed discount for a line, capped at what the line still
 * costs after the seller's discount and the discounts already given on it
 * (stacked promotions never take a line below zero).
 */
export function promotionLineDiscount(promotion: PromotionRow, line: PromotionLine, alreadyDiscountedCents = 0): number {
  const gross = grossOf(line);
  const net = Math.max(0, gross - n(line.manualDiscountCents) - Math.max(0, alreadyDiscountedCents));
  if (net === 0) return 0;
  let discount = 0;
  if (promotion.type === 'percent') discount = roundHalfUp((gross * n(promotion.value)) / 10_000);
  else if (promotion.type === 'fixed') discount = roundHalfUp(n(promotion.value) * n(line.qty));
  return Math.max(0, Math.min(discount, net));
}

function pickBest<P extends PromotionRow>(list: readonly P[]): P | undefined {
  let best: P | undefined;
  for (const p of list) if (!best || isBetterPromotion(p, best)) best = p;
  return best;
}

/** Evaluates every eligible promotion for the lines of a cart or an invoice. */
export function evaluatePromotions<P extends PromotionRow>(context: PromotionContext, promotions: readonly P[]): PromotionResult<P> {
  const moment = momentOf(context.at);
  const usable = promotions.filter((p) => eligible(p, context, moment));
  if (!usable.length || !context.lines.length) return emptyResult<P>();
  const linePromos = usable.filter((p) => p.applies_to !== 'bill');
  const billPromos = usable.filter((p) => p.applies_to === 'bill');
  const result = emptyResult<P>();
  const applied = new Set<P>();
  const lineDiscountTotals = new Map<string, number>();
  const give = (p: P) => {
    if (!applied.has(p)) {
      applied.add(p);
      result.applied.push(p);
    }
  };

  for (const line of context.lines) {
    if (line.promoOff) continue;
    const candidates = linePromos.filter((p) => matchesScope(p, line));
    if (!candidates.length) continue;
    const base = baseFixedOf(line);
    const reached = candidates.filter((p) => base >= promotionThreshold(p));
    let nearestBogo: P | undefined;
    for (const p of candidates) {
      if (p.type !== 'bogo' || reached.includes(p)) continue;
      if (!nearestBogo || promotionThreshold(p) < promotionThreshold(nearestBogo)) nearestBogo = p;
    }
    const best = pickBest(reached);
    const toApply = best ? [best, ...reached.filter((p) => p !== best && truthy(p.stackable))] : [];
    for (const p of toApply) {
      if (p.type === 'bogo') {
        const free = bogoFreeQty(p, base / QTY_SCALE, line);
        if (free > 0) {
          result.freeLines.push({
            sourceKey: line.key,
            variant_id: filled(p.get_variant_id) ?? filled(line.variant_id) ?? null,
            qty: free,
            promotion_id: p.id,
            promotion_name: p.name,
          });
          give(p);
        }
      } else if (p.type === 'percent' || p.type === 'fixed') {
        const already = lineDiscountTotals.get(line.key) ?? 0;
        const discount = promotionLineDiscount(p, line, already);
        if (discount > 0) {
          result.lineDiscounts.push({
            key: line.key,
            discount_cents: discount,
            promotion_id: p.id,
            promotion_name: p.name,
            promotion_type: p.type,
            promotion_value: n(p.value),
          });
          lineDiscountTotals.set(line.key, already + discount);
          give(p);
        }
      }
    }
    if (nearestBogo && !line.serialized) {
      result.progress.push({
        key: line.key,
        promotion_id: nearestBogo.id,
        promotion_name: nearestBogo.name,
        needed: roundQty((promotionThreshold(nearestBogo) - base) / QTY_SCALE),
        earns: n(nearestBogo.get_qty) / QTY_SCALE,
      });
    }
  }

  const reachedBills: { p: P; base: number }[] = [];
  for (const p of billPromos) {
    let base = 0;
    for (const line of context.lines) {
      if (!matchesScope(p, line)) continue;
      base += Math.max(0, grossOf(line) - (lineDiscountTotals.get(line.key) ?? 0) - n(line.manualDiscountCents));
    }
    const minOrder = n(p.min_order_cents);
    if (base > 0 && (minOrder <= 0 || base >= minOrder)) reachedBills.push({ p, base });
  }
  const bestBill = pickBest(reachedBills.map((r) => r.p));
  if (bestBill) {
    const base = reachedBills.find((r) => r.p === bestBill)?.base ?? 0;
    const discount = bestBill.type === 'percent' ? roundHalfUp((base * n(bestBill.value)) / 10_000) : Math.min(n(bestBill.value), base);
    if (discount > 0) {
      result.billDiscountCents = discount;
      result.billPromotion = { id: bestBill.id, name: bestBill.name };
      give(bestBill);
    }
  }
  return result;
}

// ---- scheme accounting of stored document lines

export interface SchemeLine {
  promotion_id?: string | null;
  price_cents?: number | null;
  promo_discount_cents?: number | null;
}

export interface SchemeTotals {
  free_qty_units: number;
  free_cost_cents: number;
  free_line_count: number;
  scheme_discount_cents: number;
}

/** Free goods are ordinary lines at price 0 that name their promotion. */
export function isFreePromotionLine(line: SchemeLine): boolean {
  return !!line.promotion_id && n(line.price_cents) === 0;
}

export function promotionDiscountOf(line: SchemeLine): number {
  return isFreePromotionLine(line) ? 0 : Math.max(0, n(line.promo_discount_cents));
}

export function emptySchemeTotals(): SchemeTotals {
  return { free_qty_units: 0, free_cost_cents: 0, free_line_count: 0, scheme_discount_cents: 0 };
}

export function addSchemeTotals(into: SchemeTotals, add: SchemeTotals): SchemeTotals {
  into.free_qty_units += add.free_qty_units;
  into.free_cost_cents += add.free_cost_cents;
  into.free_line_count += add.free_line_count;
  into.scheme_discount_cents += add.scheme_discount_cents;
  return into;
}

export function hasSchemeTotals(t: SchemeTotals): boolean {
  return t.free_qty_units !== 0 || t.free_cost_cents !== 0 || t.scheme_discount_cents !== 0;
}

// ---- numbers of the scheme and invoice editors

export const promoRound4 = (value: number): number => roundQty(value);
export const promoAmountToCents = (amount: number): number => (Number.isFinite(amount) ? roundHalfUp(amount * 100) : 0);
export const promoCentsToAmount = (cents: number): number => (Number.isFinite(cents) ? Math.round(cents) / 100 : 0);
