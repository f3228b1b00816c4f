/**
 * The controlled-items register against a real database (Karachi time):
 * every kind of movement, the opening worked back from today's stock (a
 * sale after `to` is not listed but still moves it), the running balance,
 * and the empty answer when no item is on the register.
 */
import { beforeAll, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { freshReportDatabase, writeCustomer, writeExchange, writeInvoice, writeItem, writeOrder, writePurchase, writeStock, writeSupplier } from '../testing';
import { getControlledRegister } from './register';

startFileNativeServer();
silenceConsoleInEachTest();

const NOW = new Date('2024-12-31T07:00:00Z');

beforeAll(async () => {
  await freshReportDatabase(switchToMigratedDatabase);
}, 120_000);

describe('getControlledRegister', () => {
  it('is empty only while no item carries a register tag', async () => {
    await writeItem({ name: 'plain', tags: '|narcotics|' });
    expect(await getControlledRegister('2024-03-01', '2024-03-31', NOW)).toMatchObject({ items: [], empty: true });
  });

  describe('with movements', () => {
    let codeine = '';
    beforeAll(async () => {
      codeine = (await writeItem({ name: 'codeine syrup', sku: 'CS-1', tags: '|narcotic|', baseUnit: '' })).variantId;
      const other = (await writeItem({ name: 'vitamin' })).variantId;
      await writeStock(codeine, 'MAIN', 100, 100_000);
      await writeStock(codeine, 'MAIN', 100, 50_000, { location_id: 'shop-2' });
      const supplier = await writeSupplier('pharma co');
      const customer = await writeCustomer('dr. aslam');
      // Two cartons of ten: one movement of twenty.
      const purchase = await writePurchase({ supplierId: supplier, createdAt: '2024-03-02 06:00:00', lines: [{ variantId: codeine, qty: 200_000, unitFactor: 100_000 }, { variantId: other }] });
      const sale = await writeOrder({
        createdAt: '2024-03-05 06:00:00',
        extra: { buyer_name: 'Naveed', buyer_cnic: '3520212345671', buyer_extra: '{"doctor":"Dr. Aslam"}', search_buyer: 'naveed' },
        lines: [{ variantId: codeine, qty: 30_000, batchNo: 'B1' }],
      });
      await writeOrder({ type: 'return', refOrderId: sale, createdAt: '2024-03-06 06:00:00', lines: [{ variantId: codeine, qty: 10_000 }] });
      await writeOrder({ status: 'voided', createdAt: '2024-03-06 07:00:00', lines: [{ variantId: codeine, qty: 70_000 }] });
      await writeInvoice({ customerId: customer, createdAt: '2024-03-07 06:00:00', lines: [{ variantId: codeine, qty: 1_000, unitFactor: 200_000 }] });
      await writeInvoice({ customerId: customer, status: 'draft', createdAt: '2024-03-08 06:00:00', lines: [{ variantId: codeine, qty: 50_000 }] });
      await writeExchange({ partyType: 'customer', customerId: customer, createdAt: '2024-03-09 06:00:00', items: [{ direction: 'out', variantId: codeine }] });
      await writePurchase({ supplierId: supplier, type: 'credit_note', refPurchaseId: purchase, createdAt: '2024-03-10 06:00:00', lines: [{ variantId: codeine, qty: 20_000 }] });
      // 00:30 on 1 April in Karachi: after `to`, though still 31 March in UTC.
      await writeOrder({ createdAt: '2024-03-31 19:30:00', lines: [{ variantId: codeine, qty: 40_000 }] });
    });

    it('lists each movement with its party and buyer and walks the balance from the opening', async () => {
      const r = await getControlledRegister('2024-03-01', '2024-03-31', NOW);
      expect(r.empty).toBe(false);
      expect(r.items).toHaveLength(1);
      const item = r.items[0];
      expect(item).toMatchObject({ variant_id: codeine, product_name: 'Codeine Syrup', sku: 'CS-1', base_unit: 'pcs', tags: ['narcotic'] });
      expect(item?.rows.map((row) => [row.source, row.in_qty, row.out_qty, row.balance, row.party])).toEqual([
        ['purchase', 20, 0, 26, 'Pharma Co'],
        ['sale', 0, 3, 23, null],
        ['sale_return', 1, 0, 24, null],
        ['invoice', 0, 2, 22, 'Dr. Aslam'],
        ['exchange_out', 0, 1, 21, 'Dr. Aslam'],
        ['purchase_return', 0, 2, 19, 'Pharma Co'],
      ]);
      // Stock today 15; since 1 March +20 −3 +1 −2 −1 −2 and the later sale of 4: the opening is 6.
      expect(item).toMatchObject({ opening: 6, total_in: 21, total_out: 8, closing: 19 });
      expect(item?.rows[1]).toMatchObject({ batch_no: 'B1', buyer: { name: 'Naveed', cnic: '3520212345671', extra: { doctor: 'Dr. Aslam' } } });
      expect(item?.rows[0]?.doc_no).toMatch(/^P-/);
    });

    it('shows the later sale in a range that reaches it', async () => {
      const r = await getControlledRegister('2024-04-01', '2024-04-30', NOW);
      expect(r.items[0]).toMatchObject({ opening: 19, total_out: 4, closing: 15 });
      expect(r.items[0]?.rows.map((row) => [row.source, row.balance])).toEqual([['sale', 15]]);
    });
  });
});
