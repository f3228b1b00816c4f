/** The scheme editor's form: defaults, templates, the rules, and the mapping to and from a stored promotion. */
import type { MessageKey } from '../../messages';
import { asciiDigits, parseDecimal } from '../../lib/digits';
import { toCents } from '../../lib/money';
import type { Promotion, PromotionDescription, PromotionInput } from '../promotions';
import { QTY_SCALE, toFixedQty } from '../quantity';

export type Reward = 'bogo' | 'percent' | 'fixed';
export type Scope = 'all' | 'category' | 'brand' | 'product' | 'variant';
export type Audience = 'all' | 'region' | 'category' | 'group' | 'customer';
export type Channel = 'all' | 'pos' | 'b2b';

export interface PromotionForm {
  name: string;
  reward: Reward;
  amount: string;
  appliesTo: 'line' | 'bill';
  buyQty: string;
  getQty: string;
  getVariantId: string | null;
  repeats: boolean;
  scope: Scope;
  scopeId: string | null;
  minQty: string;
  minOrder: string;
  audience: Audience;
  audienceIds: string[];
  channel: Channel;
  validFrom: string;
  validUntil: string;
  weekdays: number[];
  timeFrom: string;
  timeTo: string;
  priority: string;
  stackable: boolean;
  code: string;
  active: boolean;
}

export const PROMOTION_FORM_DEFAULTS: Readonly<PromotionForm> = Object.freeze({
  name: '',
  reward: 'bogo',
  amount: '',
  appliesTo: 'line',
  buyQty: '',
  getQty: '',
  getVariantId: null,
  repeats: true,
  scope: 'all',
  scopeId: null,
  minQty: '',
  minOrder: '',
  audience: 'all',
  audienceIds: [],
  channel: 'all',
  validFrom: '',
  validUntil: '',
  weekdays: [],
  timeFrom: '',
  timeTo: '',
  priority: '0',
  stackable: false,
  code: '',
  active: true,
});

export const PROMOTION_TEMPLATES: readonly { key: string; label: MessageKey; values: Partial<PromotionForm> }[] = [
  { key: 'buy10get1', label: 'catalog.promotions.tplBuy10Get1', values: { reward: 'bogo', buyQty: '10', getQty: '1', repeats: true, scope: 'variant' } },
  { key: 'percentOff', label: 'catalog.promotions.tplPercentOff', values: { reward: 'percent', amount: '5', appliesTo: 'line', scope: 'category' } },
  { key: 'billOff', label: 'catalog.promotions.tplBillOff', values: { reward: 'fixed', amount: '200', appliesTo: 'bill', minOrder: '5000', scope: 'all' } },
  { key: 'weekend', label: 'catalog.promotions.tplWeekend', values: { reward: 'percent', amount: '10', appliesTo: 'bill', weekdays: [0, 6], scope: 'all' } },
];

/** A template over the defaults, keeping the typed name. */
export function applyTemplate(form: PromotionForm, key: string): PromotionForm {
  const tpl = PROMOTION_TEMPLATES.find((t) => t.key === key);
  return { ...PROMOTION_FORM_DEFAULTS, weekdays: [], audienceIds: [], ...tpl?.values, name: form.name };
}

/** Every half hour of the day: stored "HH:MM", shown in 12-hour form ("9:30"), its day period's word said by the screen. */
export const HALF_HOUR_TIMES: readonly { value: string; clock: string; period: 'common.time.am' | 'common.time.pm' }[] = Array.from({ length: 48 }, (_, i) => {
  const h = Math.floor(i / 2);
  const m = i % 2 ? '30' : '00';
  const h12 = h % 12 === 0 ? 12 : h % 12;
  return { value: `${String(h).padStart(2, '0')}:${m}`, clock: `${h12}:${m}`, period: h < 12 ? 'common.time.am' : 'common.time.pm' };
});

const num = parseDecimal;

/** The first rule the form breaks, or null. */
export function promotionFormError(f: PromotionForm): MessageKey | null {
  if (!f.name.trim()) return 'catalog.promotions.errName';
  if (f.scope !== 'all' && !f.scopeId) return 'catalog.promotions.errScope';
  if (f.audience !== 'all' && f.audienceIds.length === 0) return 'catalog.promotions.errAudience';
  if (f.reward === 'bogo') {
    if (!(num(f.buyQty) > 0) || !(num(f.getQty) > 0)) return 'catalog.promotions.errBuyGet';
    if (f.scope === 'all' && !f.getVariantId) return 'catalog.promotions.errFreeScope';
  } else if (!(num(f.amount) > 0) || (f.reward === 'percent' && num(f.amount) > 100)) return 'catalog.promotions.errAmount';
  if (f.validFrom && f.validUntil && f.validFrom > f.validUntil) return 'catalog.promotions.errDates';
  return null;
}

const orNull = (text: string) => (text.trim() ? text.trim() : null);

/** What saving the form stores. */
export function promotionInputOf(f: PromotionForm): PromotionInput {
  const free = f.reward === 'bogo';
  const appliesTo = free ? 'line' : f.appliesTo;
  const minQty = num(f.minQty);
  const minOrder = num(f.minOrder);
  const code = orNull(f.code)?.toUpperCase() ?? null;
  const priority = Number.parseInt(asciiDigits(f.priority), 10);
  return {
    name: f.name.trim(),
    type: f.reward,
    value: free ? 0 : f.reward === 'percent' ? Math.round(num(f.amount) * 100) : toCents(num(f.amount)),
    applies_to: appliesTo,
    scope: f.scope,
    scope_id: f.scope === 'all' ? null : f.scopeId,
    channel: f.channel,
    audience: f.audience,
    audience_ids: f.audience === 'all' ? null : f.audienceIds,
    buy_qty: free ? toFixedQty(num(f.buyQty)) : null,
    get_qty: free ? toFixedQty(num(f.getQty)) : null,
    get_variant_id: free ? f.getVariantId : null,
    min_qty: !free && appliesTo === 'line' && minQty > 0 ? toFixedQty(minQty) : null,
    min_order_cents: !free && appliesTo === 'bill' && minOrder > 0 ? toCents(minOrder) : null,
    repeats: f.repeats,
    priority: Number.isFinite(priority) ? priority : 0,
    stackable: f.stackable,
    weekdays: f.weekdays.length ? [...f.weekdays].sort((a, b) => a - b) : null,
    time_from: orNull(f.timeFrom),
    time_to: orNull(f.timeTo),
    valid_from: orNull(f.validFrom),
    valid_until: orNull(f.validUntil),
    code,
    requires_code: code !== null,
    active: f.active,
  };
}

const decimal = (n: number) => String(Number(n.toFixed(4)));

/** The form of a stored promotion. */
export function formFromPromotion(p: Promotion): PromotionForm {
  const reward: Reward = p.type === 'fixed' ? 'fixed' : p.type === 'bogo' ? 'bogo' : 'percent';
  return {
    name: p.name,
    reward,
    amount: reward === 'percent' ? decimal(Math.round(p.value) / 100) : reward === 'fixed' ? decimal(p.value / 100) : '',
    appliesTo: p.applies_to,
    buyQty: p.buy_qty !== null ? decimal(p.buy_qty / QTY_SCALE) : '',
    getQty: p.get_qty !== null ? decimal(p.get_qty / QTY_SCALE) : '',
    getVariantId: p.get_variant_id,
    repeats: p.repeats,
    scope: p.scope,
    scopeId: p.scope_id,
    minQty: p.min_qty !== null ? decimal(p.min_qty / QTY_SCALE) : '',
    minOrder: p.min_order_cents !== null ? decimal(p.min_order_cents / 100) : '',
    audience: p.audience,
    audienceIds: (p.audience_ids ?? '').split(',').map((s) => s.trim()).filter(Boolean),
    channel: p.channel,
    validFrom: (p.valid_from ?? '').slice(0, 10),
    validUntil: (p.valid_until ?? '').slice(0, 10),
    weekdays: (p.weekdays ?? '').split(',').filter((s) => /^[0-6]$/.test(s.trim())).map(Number),
    timeFrom: p.time_from ?? '',
    timeTo: p.time_to ?? '',
    priority: String(p.priority),
    stackable: p.stackable,
    code: p.code ?? '',
    active: p.active,
  };
}

/** The form as the sentence reads it, with the looked-up names. */
export function descriptionOf(f: PromotionForm, names: { scopeName: string | null; giftName: string | null; audienceNames: readonly string[] }): PromotionDescription {
  return {
    reward: f.reward,
    amount: num(f.amount) || 0,
    appliesTo: f.reward === 'bogo' ? 'line' : f.appliesTo,
    buyQty: num(f.buyQty) || 0,
    getQty: num(f.getQty) || 0,
    repeats: f.repeats,
    scope: f.scope,
    minQty: num(f.minQty) || 0,
    minOrder: num(f.minOrder) || 0,
    audience: f.audience,
    channel: f.channel,
    validFrom: orNull(f.validFrom),
    validUntil: orNull(f.validUntil),
    weekdays: f.weekdays,
    timeFrom: orNull(f.timeFrom),
    timeTo: orNull(f.timeTo),
    code: orNull(f.code)?.toUpperCase() ?? null,
    ...names,
  };
}
