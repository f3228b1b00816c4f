/**
 * Promotions ("schemes" on screen) as stored: the rows and their service,
 * the store that the counter and the invoice editor read, the state a
 * promotion is in today, and the sentence that says what one does.
 */
import { and, desc, eq, isNull } from 'drizzle-orm';
import { create } from 'zustand';
import { db, dbSelectRaw } from '../data/database';
import { promotions } from '../data/schema';
import { translate } from '../i18n';
import { formatDisplayDate } from '../lib/dates';
import { formatMoney } from '../lib/money';
import { currentBusinessId, newId, writeScope } from './context';
import { isWithinPromotionWindow, type PromotionRow } from './promo';
import { QTY_SCALE } from './quantity';
import { catalogueNow, nowDbTime } from './seams';

export type Promotion = typeof promotions.$inferSelect;

export interface PromotionInput {
  name: string;
  description?: string | null;
  code?: string | null;
  requires_code?: boolean;
  type: 'percent' | 'fixed' | 'bogo' | 'bundle';
  value?: number | null;
  applies_to?: 'line' | 'bill' | null;
  scope?: 'all' | 'category' | 'brand' | 'product' | 'variant' | null;
  scope_id?: string | null;
  channel?: 'all' | 'pos' | 'b2b' | null;
  audience?: 'all' | 'region' | 'category' | 'group' | 'customer' | null;
  audience_ids?: readonly string[] | null;
  buy_qty?: number | null;
  get_qty?: number | null;
  get_variant_id?: string | null;
  min_order_cents?: number | null;
  min_qty?: number | null;
  max_uses?: number | null;
  per_customer_limit?: number | null;
  repeats?: boolean | null;
  priority?: number | null;
  stackable?: boolean | null;
  location_id?: string | null;
  weekdays?: readonly number[] | null;
  time_from?: string | null;
  time_to?: string | null;
  valid_from?: string | null;
  valid_until?: string | null;
  active?: boolean | null;
}

const trimmedOrNull = (v: string | null | undefined) => (v?.trim() ? v.trim() : null);
const listText = (list: readonly (string | number)[] | null | undefined) => (list?.length ? list.join(',') : null);

/** The row values of an input: every field present, absent ones at their defaults. */
export function normalizePromotionInput(input: PromotionInput) {
  return {
    name: input.name.trim(),
    description: trimmedOrNull(input.description),
    code: trimmedOrNull(input.code)?.toUpperCase() ?? null,
    requires_code: input.requires_code ?? false,
    type: input.type,
    value: input.value ?? 0,
    applies_to: input.applies_to ?? 'line',
    scope: input.scope ?? 'all',
    scope_id: trimmedOrNull(input.scope_id),
    channel: input.channel ?? 'all',
    audience: input.audience ?? 'all',
    audience_ids: listText(input.audience_ids),
    buy_qty: input.buy_qty ?? null,
    get_qty: input.get_qty ?? null,
    get_variant_id: trimmedOrNull(input.get_variant_id),
    min_order_cents: input.min_order_cents ?? null,
    min_qty: input.min_qty ?? null,
    max_uses: input.max_uses ?? null,
    per_customer_limit: input.per_customer_limit ?? null,
    repeats: input.repeats ?? true,
    priority: input.priority ?? 0,
    stackable: input.stackable ?? false,
    location_id: trimmedOrNull(input.location_id),
    weekdays: listText(input.weekdays ? [...input.weekdays].sort((a, b) => a - b) : null),
    time_from: trimmedOrNull(input.time_from),
    time_to: trimmedOrNull(input.time_to),
    valid_from: trimmedOrNull(input.valid_from),
    valid_until: trimmedOrNull(input.valid_until),
    active: input.active ?? true,
  };
}

export async function listPromotions(): Promise<Promotion[]> {
  const businessId = await currentBusinessId();
  return db
    .select()
    .from(promotions)
    .where(and(eq(promotions.business_id, businessId), isNull(promotions.deleted_at)))
    .orderBy(desc(promotions.priority), desc(promotions.created_at));
}

export async function listActivePromotions(): Promise<Promotion[]> {
  const businessId = await currentBusinessId();
  return db
    .select()
    .from(promotions)
    .where(and(eq(promotions.business_id, businessId), eq(promotions.active, true), isNull(promotions.deleted_at)))
    .orderBy(desc(promotions.priority));
}

export async function insertPromotion(input: PromotionInput): Promise<string> {
  const { businessId, deviceId } = await writeScope();
  const id = newId();
  const now = nowDbTime();
  await db.insert(promotions).values({ id, business_id: businessId, device_id: deviceId, ...normalizePromotionInput(input), current_uses: 0, created_at: now, updated_at: now });
  return id;
}

export async function savePromotion(id: string, input: PromotionInput): Promise<void> {
  await db.update(promotions).set({ ...normalizePromotionInput(input), updated_at: nowDbTime() }).where(eq(promotions.id, id));
}

export async function setPromotionActive(id: string, active: boolean): Promise<void> {
  await db.update(promotions).set({ active, updated_at: nowDbTime() }).where(eq(promotions.id, id));
}

export async function deletePromotion(id: string): Promise<void> {
  const now = nowDbTime();
  await db.update(promotions).set({ deleted_at: now, updated_at: now }).where(eq(promotions.id, id));
}

/** How many counter orders and sales invoices (not deleted) name each promotion. */
export async function getPromotionUsage(ids: readonly string[]): Promise<Record<string, number>> {
  if (!ids.length) return {};
  const marks = ids.map(() => '?').join(', ');
  const rows = await dbSelectRaw<{ id: string; n: number }>(
    `SELECT promotion_id AS id, COUNT(*) AS n FROM (
      SELECT promotion_id FROM orders WHERE promotion_id IN (${marks}) AND deleted_at IS NULL
      UNION ALL
      SELECT promotion_id FROM sales_invoices WHERE promotion_id IN (${marks}) AND deleted_at IS NULL
    ) GROUP BY promotion_id`,
    [...ids, ...ids],
    ['id', 'n'],
  );
  const out: Record<string, number> = {};
  for (const r of rows) out[r.id] = r.n;
  return out;
}

// ---- state

export type PromotionState = 'live' | 'scheduled' | 'dormant' | 'expired' | 'paused';

const pad2 = (v: number) => String(v).padStart(2, '0');
const localDate = (d: Date) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;

export function promotionState(p: Pick<PromotionRow, 'active' | 'valid_from' | 'valid_until' | 'weekdays' | 'time_from' | 'time_to'> & { id?: string; name?: string; type?: string }, now: Date = catalogueNow()): PromotionState {
  if (!p.active) return 'paused';
  const today = localDate(now);
  if (p.valid_from && today < p.valid_from.slice(0, 10)) return 'scheduled';
  if (p.valid_until && today > p.valid_until.slice(0, 10)) return 'expired';
  return isWithinPromotionWindow({ id: p.id ?? '', name: p.name ?? '', type: p.type ?? 'percent', ...p }, now) ? 'live' : 'dormant';
}

// ---- store

export interface PromotionStore {
  promotions: Promotion[];
  activePromotions: Promotion[];
  usage: Record<string, number>;
  loading: boolean;
  lastFetchedAt: number;
  fetchPromotions: (force?: boolean) => Promise<void>;
  refreshActive: () => Promise<void>;
  createPromotion: (input: PromotionInput) => Promise<string>;
  updatePromotion: (id: string, input: PromotionInput) => Promise<void>;
  togglePromotion: (id: string, active: boolean) => Promise<void>;
  removePromotion: (id: string) => Promise<void>;
  invalidate: () => void;
}

export const PROMOTIONS_FRESH_MS = 60_000;

export const usePromotionStore = create<PromotionStore>()((set, get) => ({
  promotions: [],
  activePromotions: [],
  usage: {},
  loading: false,
  lastFetchedAt: 0,
  fetchPromotions: async (force = false) => {
    const s = get();
    if (s.loading) return;
    if (!force && s.promotions.length > 0 && catalogueNow().getTime() - s.lastFetchedAt < PROMOTIONS_FRESH_MS) return;
    set({ loading: true });
    try {
      const rows = await listPromotions();
      let usage: Record<string, number> = {};
      try {
        usage = await getPromotionUsage(rows.map((r) => r.id));
      } catch (err) {
        console.error('[PromotionStore] Failed to count scheme usage:', err);
      }
      set({ promotions: rows, activePromotions: rows.filter((r) => r.active), usage, loading: false, lastFetchedAt: catalogueNow().getTime() });
    } catch (err) {
      console.error('[PromotionStore] Failed to load schemes:', err);
      set({ loading: false });
    }
  },
  refreshActive: async () => {
    try {
      set({ activePromotions: await listActivePromotions() });
    } catch (err) {
      console.error('[PromotionStore] Failed to load active schemes:', err);
    }
  },
  createPromotion: async (input) => {
    const id = await insertPromotion(input);
    await get().fetchPromotions(true);
    return id;
  },
  updatePromotion: async (id, input) => {
    await savePromotion(id, input);
    await get().fetchPromotions(true);
  },
  togglePromotion: async (id, active) => {
    await setPromotionActive(id, active);
    await get().fetchPromotions(true);
  },
  removePromotion: async (id) => {
    await deletePromotion(id);
    await get().fetchPromotions(true);
  },
  invalidate: () => { set({ lastFetchedAt: 0 }); },
}));

export const refreshActivePromotions = (): Promise<void> => usePromotionStore.getState().refreshActive();

// ---- the sentence

export interface PromotionDescription {
  reward: 'bogo' | 'percent' | 'fixed';
  /** Percent, or amount in currency units. */
  amount: number;
  appliesTo: 'line' | 'bill';
  buyQty: number;
  getQty: number;
  giftName: string | null;
  repeats: boolean;
  scope: string;
  scopeName: string | null;
  minQty: number;
  minOrder: number;
  audience: string;
  audienceNames: readonly string[];
  channel: string;
  validFrom: string | null;
  validUntil: string | null;
  weekdays: readonly number[];
  timeFrom: string | null;
  timeTo: string | null;
  code: string | null;
}

export const WEEKDAY_KEYS = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'] as const;

const tr = (key: string, params?: Record<string, string | number>) => translate(key, params);

/** One sentence saying who gets what, on what and when, in the user's language. */
export function describePromotion(d: PromotionDescription): string {
  let who = tr('catalog.promotions.sentence.whoAll');
  if (d.audience !== 'all' && d.audienceNames.length) {
    const names = d.audienceNames.length > 3 ? tr('catalog.promotions.sentence.andMore', { names: d.audienceNames.slice(0, 3).join(', '), n: d.audienceNames.length - 3 }) : d.audienceNames.join(', ');
    const key = { region: 'catalog.promotions.sentence.whoRegion', category: 'catalog.promotions.sentence.whoCategory', group: 'catalog.promotions.sentence.whoGroup', customer: 'catalog.promotions.sentence.whoCustomer' }[d.audience] ?? 'catalog.promotions.sentence.whoCustomer';
    who = tr(key, { names });
  }
  const what = d.scope === 'all' || !d.scopeName ? tr('catalog.promotions.sentence.whatAll') : d.scopeName;
  let give: string;
  if (d.reward === 'bogo') {
    if (!(d.buyQty > 0) || !(d.getQty > 0)) give = tr('catalog.promotions.sentence.giveIncomplete');
    else if (d.giftName) give = tr('catalog.promotions.sentence.giveFreeOther', { get: d.getQty, gift: d.giftName, buy: d.buyQty, what });
    else give = tr('catalog.promotions.sentence.giveFreeSame', { get: d.getQty, buy: d.buyQty, what });
  } else if (!(d.amount > 0)) give = tr('catalog.promotions.sentence.giveIncomplete');
  else if (d.reward === 'percent') give = d.appliesTo === 'bill' ? tr('catalog.promotions.sentence.givePercentBill', { pct: d.amount }) : tr('catalog.promotions.sentence.givePercentLine', { pct: d.amount, what });
  else {
    const amount = formatMoney(Math.round(d.amount * 100));
    give = d.appliesTo === 'bill' ? tr('catalog.promotions.sentence.giveFixedBill', { amount }) : tr('catalog.promotions.sentence.giveFixedLine', { amount, what });
  }
  let out = tr('catalog.promotions.sentence.frame', { who, give });
  if (d.reward !== 'bogo') {
    if (d.appliesTo === 'bill' && d.minOrder > 0) out += ` ${tr('catalog.promotions.sentence.minOrder', { amount: formatMoney(Math.round(d.minOrder * 100)) })}`;
    if (d.appliesTo === 'line' && d.minQty > 0) out += ` ${tr('catalog.promotions.sentence.minQty', { qty: d.minQty })}`;
  } else {
    out += ` — ${tr(d.repeats ? 'catalog.promotions.sentence.repeats' : 'catalog.promotions.sentence.onceOnly')}`;
  }
  const pieces: string[] = [];
  if (d.validFrom && d.validUntil) pieces.push(tr('catalog.promotions.sentence.betweenDates', { from: formatDisplayDate(d.validFrom), to: formatDisplayDate(d.validUntil) }));
  else if (d.validUntil) pieces.push(tr('catalog.promotions.sentence.untilDate', { to: formatDisplayDate(d.validUntil) }));
  else if (d.validFrom) pieces.push(tr('catalog.promotions.sentence.fromDate', { from: formatDisplayDate(d.validFrom) }));
  const days = [...new Set(d.weekdays)].filter((n) => n >= 0 && n <= 6).sort((a, b) => a - b);
  if (days.length > 0 && days.length < 7) pieces.push(tr('catalog.promotions.sentence.onDays', { days: days.map((n) => translate(`catalog.promotions.day.${WEEKDAY_KEYS[n] ?? "sun"}`)).join(', ') }));
  if (d.timeFrom || d.timeTo) pieces.push(tr('catalog.promotions.sentence.betweenTimes', { from: d.timeFrom ?? '00:00', to: d.timeTo ?? '23:59' }));
  if (d.channel === 'pos') pieces.push(tr('catalog.promotions.sentence.channelPos'));
  if (d.channel === 'b2b') pieces.push(tr('catalog.promotions.sentence.channelB2b'));
  if (d.code) pieces.push(tr('catalog.promotions.sentence.withCode', { code: d.code }));
  for (const p of pieces) out += `, ${p}`;
  return `${out}.`;
}

export interface RowNames {
  scopeName: string | null;
  giftName: string | null;
  audienceNames: readonly string[];
}

/** The sentence of a stored row, given the names of its target, gift and audience. */
export function describePromotionRow(p: Promotion, names: RowNames): string {
  const reward = p.type === 'fixed' ? 'fixed' : p.type === 'bogo' ? 'bogo' : 'percent';
  return describePromotion({
    reward,
    amount: p.value / 100,
    appliesTo: p.applies_to,
    buyQty: (p.buy_qty ?? 0) / QTY_SCALE,
    getQty: (p.get_qty ?? 0) / QTY_SCALE,
    giftName: names.giftName,
    repeats: p.repeats,
    scope: p.scope,
    scopeName: names.scopeName,
    minQty: (p.min_qty ?? 0) / QTY_SCALE,
    minOrder: (p.min_order_cents ?? 0) / 100,
    audience: p.audience,
    audienceNames: names.audienceNames,
    channel: p.channel,
    validFrom: p.valid_from,
    validUntil: p.valid_until,
    weekdays: (p.weekdays ?? '').split(',').filter((s) => /^[0-6]$/.test(s.trim())).map(Number),
    timeFrom: p.time_from,
    timeTo: p.time_to,
    code: p.requires_code ? p.code : null,
  });
}
