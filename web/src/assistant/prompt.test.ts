/**
 * The assistant's prompt: which figures a question asks for (the keyword
 * table), and the whole prompt as a golden text for a fixed clock in
 * Asia/Karachi against the real program, with a refund, a deleted order, a
 * sale of another business, a sale at 02:00 local time (today's, though its
 * UTC date is yesterday's) and one at the very start of the week (in this
 * week only).
 */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { selectRows } from '../../test/sql';
import { useBusinessSettingsStore } from '../access/businessSettingsStore';
import { freshCatalogueDatabase } from '../catalogue/testing';
import { en } from '../messages';
import { setCurrencySymbolSource } from '../lib/money';
import { createOrderReturn } from '../pos/returns/returns';
import { createOrder } from '../pos/sale/orders';
import { batchedItem } from '../pos/testing';
import { buildAssistantPrompt, changeNote, detectAssistantIntents } from './prompt';

startFileNativeServer();
silenceConsoleInEachTest();

describe('detectAssistantIntents', () => {
  const s = en.ivra.suggestions;
  it.each([
    [s.todayQ, ['comparison']],
    [s.lowStockQ, ['inventory']],
    [s.topSellersQ, ['top_products']],
    [s.weeklyQ, ['comparison', 'daily_trend']],
    [s.bestDayQ, ['comparison', 'daily_trend']],
    ['How much have we earned?', ['comparison']],
    ['Hello IVRA', ['snapshot']],
    ['Daily breakdown, top sellers, orders and stock levels', ['inventory', 'top_products', 'order_stats', 'daily_trend']],
    ['Which customer orders rank first, and is stock low?', ['inventory', 'top_products', 'order_stats']],
  ])('%j asks for %j', (question, intents) => {
    expect(detectAssistantIntents(question)).toEqual(intents);
  });
});

describe('changeNote', () => {
  it.each([
    [3_000, 0, ''],
    [0, 1_000, ' (-100.0% vs prior)'],
    [1_500, 1_000, ' (50.0% vs prior)'],
    [1_000, -5, ''],
  ])('today %i against %i gives %j', (current, prior, note) => {
    expect(changeNote(current, prior)).toBe(note);
  });
});

// 2026-03-07 14:00 in Karachi (UTC+5), a Saturday.
const NOW = Date.parse('2026-03-07T09:00:00Z');

async function sale(at: string, lines: { variant: string; qty: number; cents: number }[]): Promise<string> {
  const order = await createOrder({
    items: lines.map((l) => ({ variant_id: l.variant, price_cents: l.cents, qty: l.qty, batch_no: 'A' })),
    payment_type: 'cash',
  });
  await selectRows('UPDATE orders SET created_at = ? WHERE id = ? RETURNING id', [at, order.id]);
  return order.id;
}

let rice = '';
let tea = '';
let sugar = '';

beforeAll(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
  rice = await batchedItem([{ no: 'A', qty: 100 }], { name: 'Basmati Rice' });
  tea = await batchedItem([{ no: 'A', qty: 100 }], { name: 'Green Tea' });
  sugar = await batchedItem([{ no: 'A', qty: 100 }], { name: 'Sugar' });
  const soap = await batchedItem([{ no: 'A', qty: 1 }], { name: 'Old Soap' });

  // Today 02:00 local, stamped on yesterday's UTC date.
  await sale('2026-03-06 21:00:00', [{ variant: rice, qty: 2, cents: 125_000 }]);
  const withRefund = await sale('2026-03-07 08:00:00', [{ variant: tea, qty: 2, cents: 60_000 }]);
  const refund = await createOrderReturn({ refOrderId: withRefund, items: [{ variant_id: tea, batch_no: 'A', qty: 1, price_cents: 60_000 }], settlement: 'cash' });
  await selectRows('UPDATE orders SET created_at = ? WHERE id = ? RETURNING id', ['2026-03-07 08:30:00', refund.returnId]);
  const deleted = await sale('2026-03-07 05:00:00', [{ variant: tea, qty: 10, cents: 60_000 }]);
  await selectRows('UPDATE orders SET deleted_at = ? WHERE id = ? RETURNING id', ['2026-03-07 05:10:00', deleted]);
  const elsewhere = await sale('2026-03-07 06:00:00', [{ variant: tea, qty: 5, cents: 60_000 }]);
  await selectRows("UPDATE orders SET business_id = 'another-business' WHERE id = ? RETURNING id", [elsewhere]);
  // Yesterday 15:00 local.
  await sale('2026-03-06 10:00:00', [
    { variant: rice, qty: 1, cents: 125_000 },
    { variant: sugar, qty: 3, cents: 10_050 },
  ]);
  // Local midnight starting 2026-02-28: the first moment of this week, not the last of the week before.
  await sale('2026-02-27 19:00:00', [{ variant: rice, qty: 1, cents: 125_000 }]);
  // 2026-02-25, in last week.
  await sale('2026-02-25 12:00:00', [{ variant: sugar, qty: 25, cents: 10_000 }]);

  // Every row of the variant, the batch item's "MAIN" marker row too: that one is no stock of its own.
  const stock = (variant: string, qty: number, min: number) =>
    selectRows('UPDATE stocks SET qty = ?, min_qty = ? WHERE variant_id = ? RETURNING id', [qty, min, variant]);
  await stock(rice, 40_000, 100_000);
  await stock(tea, 25_000, 50_000);
  await stock(sugar, 0, 0);
  await stock(soap, 0, 10_000);
  await selectRows('UPDATE products SET active = 0 WHERE id = (SELECT product_id FROM variants WHERE id = ?) RETURNING id', [soap]);
  setCurrencySymbolSource(() => useBusinessSettingsStore.getState().currencySymbol);
}, 120_000);

beforeEach(() => {
  useBusinessSettingsStore.setState({ currencySymbol: 'Rs' });
});

const GOLDEN = `You are IVRA, the AI business assistant for Test Shop.
Today is Saturday, March 7, 2026. Currency: Rs

INVENTORY:
- Active products: 3
LOW STOCK:
  - Basmati Rice: 4 left (min 10)
  - Green Tea: 2.5 left (min 5)
  - Sugar: 0 left (min 0)

TOP PRODUCTS (last 30 days):
  1. Sugar — 28 units sold (Rs2,801.50)
  2. Basmati Rice — 4 units sold (Rs5,000)
  3. Green Tea — 2 units sold (Rs1,200)

PERIOD COMPARISON:
- Today: Rs3,700 / 2 orders (138.5% vs prior)
- Yesterday: Rs1,551.50 / 1 orders
- This week (7d): Rs6,501.50 / 4 orders (160.1% vs prior)
- Last week (7–14d): Rs2,500 / 1 orders
- Last 30 days: Rs9,001.50 / 5 orders

ORDER STATS:
- Today: 2 orders / Rs3,700
- Last 7 days: 4 orders / Rs6,501.50
- Last 30 days: 5 orders / Rs9,001.50

DAILY BREAKDOWN (last 7 days):
  2026-02-28: Rs1,250 (1 orders)
  2026-03-06: Rs1,551.50 (1 orders)
  2026-03-07: Rs3,700 (2 orders)

RULES:
- Answer in 2–4 sentences unless a detailed breakdown is explicitly requested
- Be direct, practical, and business-focused
- Never invent numbers not present above
- If data is insufficient, say so honestly
- You can do basic math on the numbers provided
- Use markdown formatting: **bold** for key numbers, bullet lists with "- " prefix, numbered lists with "1. " prefix
- Each list item MUST be on its own line — never put multiple items on the same line
- "Best" always means highest REVENUE, not highest order count — unless the user explicitly asks about order count`;

describe('buildAssistantPrompt', () => {
  it('writes the live sales of this business by local day, each sale in one period only', async () => {
    const prompt = await buildAssistantPrompt('Compare stock, top sellers, orders and the daily breakdown', { now: NOW });
    expect(prompt).toBe(GOLDEN);
  });

  it('gives a question matching nothing the snapshot', async () => {
    const prompt = await buildAssistantPrompt('Hello', { now: NOW });
    expect(prompt).toContain('\n\nSNAPSHOT:\n- Today: Rs3,700 / 2 orders\n- Last 7 days: Rs6,501.50 / 4 orders\n- Last 30 days: Rs9,001.50 / 5 orders\n\nRULES:');
    expect(prompt).not.toContain('PERIOD COMPARISON');
  });

  it('names Rs as the currency when the business has none, and writes the amounts bare', async () => {
    useBusinessSettingsStore.setState({ currencySymbol: '' });
    const prompt = await buildAssistantPrompt('How much did we make?', { now: NOW });
    expect(prompt).toContain('Today is Saturday, March 7, 2026. Currency: Rs\n');
    expect(prompt).toContain('- Today: 3,700 / 2 orders (138.5% vs prior)');
  });

  it('picks the figures of a suggestion asked in another language by its English question', async () => {
    const prompt = await buildAssistantPrompt('کون سے آئٹمز کا اسٹاک کم ہے؟', { now: NOW, intentText: en.ivra.suggestions.lowStockQ });
    expect(prompt).toContain('\nINVENTORY:\n');
    expect(prompt).not.toContain('SNAPSHOT');
  });
});
