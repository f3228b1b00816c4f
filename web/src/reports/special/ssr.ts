/**
 * The sale-and-stock report's figures: one product per stocked variant of
 * the brand (a variant sold without any stock row is left out), grouped by
 * category and ordered by the brand's saved order, then alphabetically;
 * its totals; and the order record an edit saves. Rates are whole currency
 * units, floor(price × (1 − discount)), worked in integers.
 */
import type { SpecialReportOrder } from '../../access';
import { divRoundHalfUp, discountBps, ssrRate } from './amounts';
import type { SpecialReportSettings } from './codes';
import type { SpecialReportData } from './data';

export const UNCATEGORIZED_GROUP = '__uncat__';

export interface SsrProduct {
  variant_id: string;
  description: string;
  sortName: string;
  rate: number;
  pack: string;
  opening: number;
  netSales: number;
  bonus: number;
  value: number;
  closing: number;
  closingValue: number;
}

export interface SsrGroup {
  id: string;
  name: string;
  code: string;
  products: SsrProduct[];
}

export interface SsrTotals {
  opening: number;
  netSales: number;
  bonus: number;
  value: number;
  closingValue: number;
}

/** One brand's order: group ids and variant ids, each in the order to show. */
export interface SsrOrder {
  groups: string[];
  variants: string[];
}

export const EMPTY_SSR_ORDER: SsrOrder = Object.freeze({ groups: [], variants: [] });

const idList = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

/** The brand's saved order out of the settings' order record; empty lists when none. */
export function savedSsrOrder(order: SpecialReportOrder | undefined, brandId: string): SsrOrder {
  return { groups: idList(order?.groups[brandId]), variants: idList(order?.variants[brandId]) };
}

const groupCode = (i: number): string => `G${String(i + 1).padStart(2, '0')}`;

/** Listed ids first in the listed order, then the rest by the fallback comparison. */
function orderBy<T>(items: readonly T[], idOf: (t: T) => string, listed: readonly string[], rest: (a: T, b: T) => number): T[] {
  const place = new Map(listed.map((id, i) => [id, i] as const));
  const known = items.filter((t) => place.has(idOf(t))).sort((a, b) => (place.get(idOf(a)) ?? 0) - (place.get(idOf(b)) ?? 0));
  const others = items.filter((t) => !place.has(idOf(t))).sort(rest);
  return [...known, ...others];
}

/** Codes G01, G02, … in the groups' order. */
export function renumberSsrGroups(groups: readonly SsrGroup[]): SsrGroup[] {
  return groups.map((g, i) => ({ ...g, code: groupCode(i) }));
}

/** Quantities in ten-thousandths to decimals. */
const units = (n: number) => n / 10_000;

export function buildSsrGroups(data: SpecialReportData, settings: Pick<SpecialReportSettings, 'ssrDiscountPct'>, order: SsrOrder = EMPTY_SSR_ORDER): SsrGroup[] {
  const bps = discountBps(settings.ssrDiscountPct);
  interface Stocked {
    closing: number;
    first: SpecialReportData['stock'][number];
  }
  const stocked = new Map<string, Stocked>();
  for (const s of data.stock) {
    const known = stocked.get(s.variant_id);
    if (known) known.closing += s.qty_units;
    else stocked.set(s.variant_id, { closing: s.qty_units, first: s });
  }
  const sold = new Map<string, { net: number; bonus: number }>();
  // Net sales: the invoice lines less what came back on credit notes, with what was exchanged.
  for (const l of [...data.salesLines, ...data.netSalesAdjustments]) {
    const s = sold.get(l.variant_id) ?? { net: 0, bonus: 0 };
    if (l.is_bonus) s.bonus += l.qty_units;
    else s.net += l.qty_units;
    sold.set(l.variant_id, s);
  }
  const groups = new Map<string, { id: string; name: string; products: SsrProduct[] }>();
  for (const [variantId, { closing, first }] of stocked) {
    const rate = ssrRate(first.price_cents, bps);
    const { net, bonus } = sold.get(variantId) ?? { net: 0, bonus: 0 };
    const description = `${first.product_name} ${first.variant_sku ?? ''}`.trim();
    const product: SsrProduct = {
      variant_id: variantId,
      description,
      sortName: description.toLowerCase(),
      rate,
      pack: first.base_unit,
      // The distributor's system reads the purchases as part of the opening: its purchase columns stay 0.
      opening: units(closing + net + bonus),
      netSales: units(net),
      bonus: units(bonus),
      value: divRoundHalfUp(rate * net, 10_000),
      closing: units(closing),
      closingValue: divRoundHalfUp(rate * closing, 10_000),
    };
    const groupId = first.category_id ?? UNCATEGORIZED_GROUP;
    const group = groups.get(groupId) ?? { id: groupId, name: first.category_name, products: [] };
    group.products.push(product);
    groups.set(groupId, group);
  }
  const ordered = orderBy([...groups.values()], (g) => g.id, order.groups, (a, b) => a.name.localeCompare(b.name));
  return ordered.map((g, i) => ({
    id: g.id,
    name: g.name,
    code: groupCode(i),
    products: orderBy(g.products, (p) => p.variant_id, order.variants, (a, b) => a.sortName.localeCompare(b.sortName)),
  }));
}

const round4 = (n: number) => Math.round(n * 10_000) / 10_000;

/** Sums of one group's products (closing has no total). */
export function groupTotals(group: Pick<SsrGroup, 'products'>): SsrTotals {
  const t: SsrTotals = { opening: 0, netSales: 0, bonus: 0, value: 0, closingValue: 0 };
  for (const p of group.products) {
    t.opening += p.opening;
    t.netSales += p.netSales;
    t.bonus += p.bonus;
    t.value += p.value;
    t.closingValue += p.closingValue;
  }
  // Quantities are decimals of four places; summing them must not show float dust.
  return { ...t, opening: round4(t.opening), netSales: round4(t.netSales), bonus: round4(t.bonus) };
}

export function reportTotals(groups: readonly Pick<SsrGroup, 'products'>[]): SsrTotals {
  return groupTotals({ products: groups.flatMap((g) => g.products) });
}

/**
 * The order to save from the groups as shown: their ids in order, then the
 * previous order's ids absent from them, so groups and products missing
 * from this data set keep their places.
 */
export function mergeSsrOrder(groups: readonly SsrGroup[], previous: SsrOrder = EMPTY_SSR_ORDER): SsrOrder {
  const shownGroups = groups.map((g) => g.id);
  const shownVariants = groups.flatMap((g) => g.products.map((p) => p.variant_id));
  const keep = (shown: string[], before: readonly string[]) => {
    const seen = new Set(shown);
    return [...shown, ...before.filter((id) => !seen.has(id))];
  };
  return { groups: keep(shownGroups, previous.groups), variants: keep(shownVariants, previous.variants) };
}
