import { beforeEach, describe, expect, it } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import {
  describePromotion,
  getPromotionUsage,
  insertPromotion,
  listPromotions,
  promotionState,
  savePromotion,
  usePromotionStore,
  type PromotionDescription,
} from './promotions';
import { formFromPromotion, promotionFormError, promotionInputOf, PROMOTION_FORM_DEFAULTS, type PromotionForm } from './screens/promotionForm';
import { setCatalogueClock } from './seams';
import { freshCatalogueDatabase, TEST_BUSINESS_ID, TEST_DEVICE_ID } from './testing';
import { selectRows } from '../../test/sql';
import { getRawDbConnection } from '../data/database';

startFileNativeServer();

beforeEach(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
  localStorage.setItem('quillmer-local-business-id', TEST_BUSINESS_ID);
  usePromotionStore.setState({ promotions: [], activePromotions: [], usage: {}, loading: false, lastFetchedAt: 0 });
});

const form = (patch: Partial<PromotionForm>): PromotionForm => ({ ...PROMOTION_FORM_DEFAULTS, weekdays: [], audienceIds: [], name: 'Scheme', ...patch });

describe('stored schemes', () => {
  it('keeps 12.5 % as 1,250 and shows it as 12.5 again; 150.00 off as 15,000', async () => {
    const pct = await insertPromotion(promotionInputOf(form({ reward: 'percent', amount: '12.5' })));
    const fixed = await insertPromotion(promotionInputOf(form({ reward: 'fixed', amount: '150.00', appliesTo: 'bill' })));
    const rows = await listPromotions();
    const byId = new Map(rows.map((r) => [r.id, r]));
    expect(byId.get(pct)?.value).toBe(1250);
    expect(byId.get(fixed)?.value).toBe(15000);
    const pctRow = byId.get(pct);
    expect(pctRow && formFromPromotion(pctRow).amount).toBe('12.5');
  });

  it('lists by priority, then newest first', async () => {
    setCatalogueClock(() => new Date('2026-01-01T10:00:00Z'));
    const old = await insertPromotion({ name: 'Old', type: 'percent', value: 100 });
    setCatalogueClock(() => new Date('2026-01-02T10:00:00Z'));
    const recent = await insertPromotion({ name: 'New', type: 'percent', value: 100 });
    const top = await insertPromotion({ name: 'Top', type: 'percent', value: 100, priority: 5 });
    setCatalogueClock();
    expect((await listPromotions()).map((r) => r.id)).toEqual([top, recent, old]);
  });

  it('an update rewrites every field: what the editor does not send is cleared', async () => {
    const id = await insertPromotion({ name: 'Full', type: 'percent', value: 500, description: 'note', location_id: 'shop-2', max_uses: 10, per_customer_limit: 1 });
    await savePromotion(id, promotionInputOf(form({ name: 'Full', reward: 'percent', amount: '5' })));
    const [row] = await selectRows('SELECT description, location_id, max_uses, per_customer_limit, value FROM promotions WHERE id = ?', [id]);
    expect(row).toEqual({ description: null, location_id: null, max_uses: null, per_customer_limit: null, value: 500 });
  });

  it('a code is kept upper-cased and a second live scheme with the same code is refused', async () => {
    await insertPromotion(promotionInputOf(form({ reward: 'percent', amount: '5', code: 'eid10' })));
    const [row] = await selectRows('SELECT code, requires_code FROM promotions');
    expect(row).toEqual({ code: 'EID10', requires_code: 1 });
    await expect(insertPromotion(promotionInputOf(form({ reward: 'percent', amount: '5', code: 'EID10' })))).rejects.toThrow();
  });

  it('counts the orders and invoices that name a scheme, and nothing for an empty list', async () => {
    const id = await insertPromotion({ name: 'Used', type: 'percent', value: 500, active: false });
    const raw = await getRawDbConnection();
    for (const n of [1, 2]) {
      await raw.execute('INSERT INTO orders (id, business_id, device_id, order_no, promotion_id, created_at) VALUES (?, ?, ?, ?, ?, ?)', [`o${n}`, TEST_BUSINESS_ID, TEST_DEVICE_ID, `N${n}`, id, '2026-01-01 00:00:00']);
    }
    await raw.execute("UPDATE orders SET deleted_at = '2026-01-02 00:00:00' WHERE id = 'o2'");
    expect(await getPromotionUsage([id])).toEqual({ [id]: 1 });
    expect(await getPromotionUsage([])).toEqual({});
  });
});

describe('editor rules', () => {
  it.each<[string, Partial<PromotionForm>, string | null]>([
    ['no name', { name: ' ', reward: 'percent', amount: '5' }, 'catalog.promotions.errName'],
    ['free goods on everything without a gift', { reward: 'bogo', buyQty: '10', getQty: '1' }, 'catalog.promotions.errFreeScope'],
    ['free goods on everything with a gift', { reward: 'bogo', buyQty: '10', getQty: '1', getVariantId: 'v1' }, null],
    ['free goods without quantities', { reward: 'bogo', scope: 'variant', scopeId: 'v1' }, 'catalog.promotions.errBuyGet'],
    ['a category scope without a pick', { reward: 'percent', amount: '5', scope: 'category' }, 'catalog.promotions.errScope'],
    ['an audience without picks', { reward: 'percent', amount: '5', audience: 'region' }, 'catalog.promotions.errAudience'],
    ['no discount', { reward: 'fixed', amount: '0' }, 'catalog.promotions.errAmount'],
    // The field takes any text now, so the percentage's ceiling is the form's rule.
    ['more than the whole price off', { reward: 'percent', amount: '100.5' }, 'catalog.promotions.errAmount'],
    ['all of it off', { reward: 'percent', amount: '100' }, null],
    ['a discount in Urdu digits', { reward: 'fixed', amount: '۱۵۰٫۵۰' }, null],
    ['a discount as an exponent', { reward: 'fixed', amount: '1e2' }, 'catalog.promotions.errAmount'],
    ['free goods in Arabic digits', { reward: 'bogo', buyQty: '١٠', getQty: '١', getVariantId: 'v1' }, null],
    ['dates the wrong way round', { reward: 'percent', amount: '5', validFrom: '2026-02-01', validUntil: '2026-01-01' }, 'catalog.promotions.errDates'],
  ])('%s', (_name, patch, expected) => {
    expect(promotionFormError(form(patch))).toBe(expected);
  });

  it('a bill percent saves no minimum quantity and a line percent no minimum bill', () => {
    const bill = promotionInputOf(form({ reward: 'percent', amount: '5', appliesTo: 'bill', minQty: '3', minOrder: '1000' }));
    const line = promotionInputOf(form({ reward: 'percent', amount: '5', appliesTo: 'line', minQty: '3', minOrder: '1000' }));
    expect(bill).toMatchObject({ min_qty: null, min_order_cents: 100000 });
    expect(line).toMatchObject({ min_qty: 30000, min_order_cents: null });
  });

  it('saves figures typed in Arabic-Indic digits as their numbers', () => {
    expect(promotionInputOf(form({ reward: 'fixed', amount: '۱۵۰٫۵۰', appliesTo: 'bill', minOrder: '١٬٠٠٠', priority: '۳' }))).toMatchObject({
      value: 15050,
      min_order_cents: 100000,
      priority: 3,
    });
  });
});

describe('state', () => {
  // Friday 16 January 2026 in Karachi.
  const friday = (hm: string) => new Date(`2026-01-16T${hm}:00+05:00`);
  const evenings = { active: true, weekdays: '5', time_from: '18:00', time_to: '22:00', valid_from: null, valid_until: null };
  it.each([
    ['Friday evenings in the morning', evenings, friday('09:00'), 'dormant'],
    ['Friday evenings at 19:00', evenings, friday('19:00'), 'live'],
    ['ended yesterday', { ...evenings, weekdays: null, time_from: null, time_to: null, valid_until: '2026-01-15' }, friday('09:00'), 'expired'],
    ['starts tomorrow', { ...evenings, weekdays: null, time_from: null, time_to: null, valid_from: '2026-01-17' }, friday('09:00'), 'scheduled'],
    ['paused whatever its dates', { ...evenings, active: false }, friday('19:00'), 'paused'],
  ])('%s', (_name, row, now, expected) => {
    expect(promotionState(row, now)).toBe(expected);
  });
});

describe('the sentence', () => {
  const base: PromotionDescription = {
    reward: 'percent', amount: 5, appliesTo: 'line', buyQty: 0, getQty: 0, giftName: null, repeats: true, scope: 'all', scopeName: null,
    minQty: 0, minOrder: 0, audience: 'all', audienceNames: [], channel: 'all', validFrom: null, validUntil: null, weekdays: [], timeFrom: null, timeTo: null, code: null,
  };
  it('names three of five customers and then +2 more', () => {
    expect(describePromotion({ ...base, audience: 'customer', audienceNames: ['Ali', 'Bilal', 'Chand', 'Dua', 'Esa'] })).toBe('Ali, Bilal, Chand +2 more get 5% off anything.');
  });
  it('free goods with days, times, channel and code', () => {
    expect(
      describePromotion({ ...base, reward: 'bogo', buyQty: 10, getQty: 1, scope: 'variant', scopeName: 'Milk 1L', weekdays: [6, 0], timeFrom: '18:00', channel: 'pos', code: 'EID' }),
    ).toBe('Everyone get 1 free for every 10 of Milk 1L bought — repeats with quantity, on Sun, Sat, between 18:00 and 23:59, at the counter, with code EID.');
  });
});
