/**
 * Profit and loss against a real database (Karachi time): costs from the
 * sale, the stock or the variant, uncosted sales listed and kept out of
 * revenue, document discounts spread over paid lines, returns netted with
 * the cost of what they give back, exchanges, and promotions costed (free
 * goods, scheme discounts, a deleted scheme). Each case keeps to its own
 * month of 2024.
 */
import { beforeAll, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { freshReportDatabase, writeCustomer, writeExchange, writeInvoice, writeItem, writeOrder, writeRow, writeStock, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../testing';
import { getProfitLoss } from './profit';

startFileNativeServer();
silenceConsoleInEachTest();

const NOW = new Date('2024-12-31T07:00:00Z');
const month = (m: string) => ({ dateRange: { from: `2024-${m}-01`, to: `2024-${m}-28` } });
let customer = '';

beforeAll(async () => {
  await freshReportDatabase(switchToMigratedDatabase);
  customer = await writeCustomer('hamid');
  await writeRow('promotions', { id: 'promo-live', business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, name: 'buy two get one', type: 'bogo', created_at: '2024-01-01 00:00:00' });
}, 120_000);

describe('getProfitLoss', () => {
  it('costs lines from the sale, the stock and the variant, and lists a sale with no cost anywhere instead of guessing', async () => {
    const captured = await writeItem({ name: 'captured', trackQuantity: false });
    const stocked = await writeItem({ name: 'stocked', trackBatches: true });
    await writeStock(stocked.variantId, 'B7', 0);
    await writeStock(stocked.variantId, 'MAIN', 120);
    const priced = await writeItem({ name: 'priced', trackQuantity: false, costPriceCents: 300 });
    const bare = await writeItem({ name: 'bare', sku: 'B-1', trackQuantity: false });
    await writeOrder({
      createdAt: '2024-01-05 06:00:00',
      lines: [
        { variantId: captured.variantId, qty: 20_000, priceCents: 500, totalCents: 1_050, costCents: 200, taxCents: 50 },
        // 2 cartons of 6: 12 base units at the "MAIN" cost, since the line's own batch has none.
        { variantId: stocked.variantId, qty: 20_000, unitFactor: 60_000, priceCents: 1_000, totalCents: 2_000, batchNo: 'B7' },
        { variantId: priced.variantId, priceCents: 700 },
        { variantId: bare.variantId, qty: 30_000, priceCents: 100, totalCents: 300 },
      ],
    });
    const p = await getProfitLoss(month('01'), NOW);
    expect(p.pos).toMatchObject({ revenue_cents: 3_700, cogs_cents: 400 + 1_440 + 300, line_count: 3, doc_count: 1, tax_cents: 50, uncosted_revenue_cents: 300, uncosted_line_count: 1 });
    expect(p.pos.gross_profit_cents).toBe(3_700 - 2_140);
    expect(p.pos.margin_pct).toBe(42.16);
    expect(p.missing_cost).toEqual([{ variant_id: bare.variantId, product_name: 'Bare', variant_sku: 'B-1', qty_sold_units: 30_000, revenue_cents: 300, source: 'pos', reason: 'no_variant_cost' }]);
    expect(p.top_products.map((t) => [t.product_name, t.gross_profit_cents])).toEqual([['Captured', 600], ['Stocked', 560], ['Priced', 400]]);
    expect(p.totals).toMatchObject({ revenue_cents: 3_700, cogs_cents: 2_140, doc_count: 1, margin_pct: 42.16 });
  });

  it('spreads an invoice discount over the paid lines only and nets a credit note at the cost of the line it gives back', async () => {
    const { variantId } = await writeItem({ name: 'flour', trackQuantity: false, costPriceCents: 999 });
    const invoice = await writeInvoice({
      customerId: customer,
      createdAt: '2024-02-03 06:00:00',
      discountCents: 100,
      lines: [
        { variantId, priceCents: 1_000, costCents: 400 },
        { variantId, priceCents: 0, totalCents: 0, promotionId: 'promo-live', batchNo: 'FREE', costCents: 400 },
        { variantId, priceCents: 1_000, costCents: 400, batchNo: 'X' },
      ],
    });
    // The note's line carries no cost; it takes the invoice line's 400, not the variant's 999.
    await writeInvoice({ customerId: customer, type: 'credit_note', refInvoiceId: invoice, createdAt: '2024-03-20 06:00:00', lines: [{ variantId, priceCents: 1_000 }] });
    const p = await getProfitLoss(month('02'), NOW);
    expect(p.invoices).toMatchObject({ revenue_cents: 950 + 950 - 1_000, cogs_cents: 400 + 400 + 400 - 400, discount_cents: 100, line_count: 4, doc_count: 1 });
    expect(p.invoices.promo).toEqual({ free_qty_units: 10_000, free_cost_cents: 400, free_line_count: 1, scheme_discount_cents: 0 });
    expect(p.promos).toMatchObject([{ promotion_id: 'promo-live', promotion_name: 'Buy Two Get One', promotion_type: 'bogo', free_qty_units: 10_000, free_cost_cents: 400, total_cost_cents: 400, doc_count: 1 }]);
    // Gross profit 900 − 800 = 100; the scheme cost 400 is 400 ÷ (100 + 400) of it.
    expect(p.promos[0]?.profit_share_pct).toBe(80);
  });

  it('nets a fully returned free line to nothing and names a promotion deleted since as "Deleted scheme"', async () => {
    const { variantId } = await writeItem({ name: 'juice', trackQuantity: false, costPriceCents: 100 });
    const sale = await writeOrder({
      createdAt: '2024-04-02 06:00:00',
      promoDiscountCents: 30,
      extra: { promotion_id: 'promo-gone' },
      lines: [
        { variantId, qty: 20_000, priceCents: 500, totalCents: 1_000, promotionId: 'promo-gone', promoDiscountCents: 70 },
        { variantId, priceCents: 0, totalCents: 0, promotionId: 'promo-gone', batchNo: 'F' },
      ],
    });
    await writeOrder({ type: 'return', refOrderId: sale, createdAt: '2024-05-02 06:00:00', lines: [{ variantId, priceCents: 0, totalCents: 0, batchNo: 'F' }] });
    const p = await getProfitLoss(month('04'), NOW);
    expect(p.pos.promo).toEqual({ free_qty_units: 0, free_cost_cents: 0, free_line_count: 0, scheme_discount_cents: 100 });
    expect(p.promos).toEqual([
      { promotion_id: 'promo-gone', promotion_name: 'Deleted scheme', promotion_type: '', free_qty_units: 0, free_cost_cents: 0, discount_cents: 100, total_cost_cents: 100, doc_count: 1, profit_share_pct: 11.11 },
    ]);
    expect(p.totals.promo.scheme_discount_cents).toBe(100);
  });

  it('counts completed exchanges only, as what was given less what was taken back, and counts documents even with no line at all', async () => {
    const { variantId } = await writeItem({ name: 'phone', trackQuantity: false, costPriceCents: 5_000 });
    await writeExchange({ partyType: 'customer', customerId: customer, createdAt: '2024-06-02 06:00:00', items: [{ direction: 'out', variantId, totalCents: 7_000 }, { direction: 'in', variantId, totalCents: 6_000 }] });
    await writeExchange({ partyType: 'customer', customerId: customer, createdAt: '2024-06-03 06:00:00', status: 'cancelled', items: [{ direction: 'out', variantId, totalCents: 9_000 }] });
    const p = await getProfitLoss(month('06'), NOW);
    // One phone given at 70.00 and one taken back at 60.00, both costed at the phone's 50.00.
    expect(p.exchanges).toMatchObject({ revenue_cents: 1_000, cogs_cents: 0, gross_profit_cents: 1_000, doc_count: 1, tax_cents: 0 });
    expect(p.totals).toMatchObject({ revenue_cents: 1_000, cogs_cents: 0, doc_count: 1 });

    await writeOrder({ createdAt: '2024-07-02 06:00:00', totalCents: 0 });
    const empty = await getProfitLoss(month('07'), NOW);
    expect(empty.pos).toMatchObject({ revenue_cents: 0, line_count: 0, doc_count: 1, margin_pct: 0 });
    expect(empty).toMatchObject({ top_products: [], missing_cost: [], promos: [] });
  });
  it('keeps product tax out of revenue and gross profit, for sales and their returns alike', async () => {
    const { variantId } = await writeItem({ name: 'taxed soap', trackQuantity: false });
    const sold = await writeOrder({ createdAt: '2024-11-04 06:00:00', lines: [{ variantId, qty: 20_000, priceCents: 5_000, totalCents: 11_700, taxCents: 1_700, costCents: 3_000 }] });
    await writeOrder({ type: 'return', refOrderId: sold, createdAt: '2024-11-05 06:00:00', lines: [{ variantId, priceCents: 5_000, totalCents: 5_850, taxCents: 850, costCents: 3_000 }] });
    await writeInvoice({ customerId: customer, createdAt: '2024-11-06 06:00:00', discountCents: 500, lines: [{ variantId, qty: 30_000, priceCents: 4_000, totalCents: 14_040, taxCents: 2_040, costCents: 3_000 }] });
    const p = await getProfitLoss(month('11'), NOW);
    expect([p.pos.revenue_cents, p.pos.tax_cents, p.pos.cogs_cents, p.pos.gross_profit_cents]).toEqual([5_000, 850, 3_000, 2_000]);
    expect([p.invoices.revenue_cents, p.invoices.tax_cents, p.invoices.cogs_cents, p.invoices.gross_profit_cents]).toEqual([11_500, 2_040, 9_000, 2_500]);
    expect([p.totals.revenue_cents, p.totals.tax_cents, p.totals.gross_profit_cents]).toEqual([16_500, 2_890, 4_500]);
  });
});
