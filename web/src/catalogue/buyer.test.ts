import { describe, expect, it } from 'vitest';
import { buyerContactLine, buyerFromOrder, buyerIdentityKeys, buyerToOrderColumns, formatCnic, hasBuyer, maskCnic, mergeBuyers, missingBuyerExtras, missingBuyerFields, normaliseBuyer, type BuyerRecord } from './buyer';

describe('identity numbers', () => {
  it.each([
    ['3520112345671', '35201-1234567-1', '35201-*****67-1'],
    ['35201-1234567-1', '35201-1234567-1', '35201-*****67-1'],
    ['123456789', '123456789', '12*****89'],
    [' 12345 ', '12345', '12345'],
    ['AB-12', 'AB-12', 'AB-12'],
  ])('%j shows as %j and masks as %j', (text, shown, masked) => {
    expect(formatCnic(text)).toBe(shown);
    expect(maskCnic(text)).toBe(masked);
  });
});

describe('buyer records', () => {
  it('is none without name, phone and identity number, and trims and drops blanks otherwise', () => {
    expect(normaliseBuyer({ name: '  ', address: 'Street 1' })).toBeNull();
    expect(normaliseBuyer({ name: ' Ali ', phone: ' ', cnic: null, address: ' ', extra: { doctor: ' Dr. Khan ', rx_date: '' } })).toEqual({
      name: 'Ali',
      phone: null,
      cnic: null,
      address: null,
      region_id: null,
      extra: { doctor: 'Dr. Khan' },
    });
  });

  it('writes the order columns and reads them back', () => {
    const columns = buyerToOrderColumns({ name: 'Zainab Bibi', cnic: '35201-1234567-1', extra: { doctor: 'Dr. Khan' } });
    expect(columns).toEqual({
      buyer_name: 'Zainab Bibi',
      buyer_phone: null,
      buyer_cnic: '35201-1234567-1',
      buyer_address: null,
      buyer_region_id: null,
      buyer_extra: '{"doctor":"Dr. Khan"}',
      search_buyer: 'zainab bibi|3520112345671',
    });
    expect(buyerFromOrder(columns)).toMatchObject({ name: 'Zainab Bibi', cnic: '35201-1234567-1', extra: { doctor: 'Dr. Khan' } });
    expect(buyerFromOrder({ ...columns, buyer_extra: '[1,2]' })?.extra).toBeNull();
    expect(buyerFromOrder({ ...columns, buyer_extra: 'not json' })?.extra).toBeNull();
    expect(hasBuyer(columns)).toBe(true);
    expect(hasBuyer(buyerToOrderColumns(null))).toBe(false);
    expect(buyerToOrderColumns({ name: 'علی رضا' }).search_buyer).toBe('علی رضا');
  });

  it('names what is missing, joins the contact line and keys a person', () => {
    const buyer = { name: 'Ali', phone: '+923001234567', cnic: '3520112345671', extra: { doctor: 'x' } };
    expect(missingBuyerFields(buyer, ['name', 'cnic', 'address'])).toEqual(['address']);
    expect(missingBuyerExtras(buyer, ['doctor', 'rx_date'])).toEqual(['rx_date']);
    expect(buyerContactLine(buyer, true)).toBe('+923001234567 • 35201-*****67-1');
    expect(buyerIdentityKeys(buyer)).toEqual(['c:3520112345671', 'p:3001234567']);
    expect(buyerIdentityKeys({ name: 'Ali' })).toEqual(['n:ali']);
  });
});

describe('bills merged into people', () => {
  let at = 100;
  /** Rows are given newest first, so each later row is an older bill. */
  const row = (buyer: Partial<BuyerRecord> | null) => {
    at -= 1;
    return { id: `o${at}`, order_no: `REC-${at}`, created_at: `2026-06-01 10:00:${String(at).padStart(2, '0')}`, ...buyerToOrderColumns(buyer) };
  };
  const summary = (rows: ReturnType<typeof row>[], cap = 10) => mergeBuyers(rows, cap).map((p) => [p.name, p.phone ?? null, p.cnic ?? null, p.times]);

  it.each([
    [
      'one identity number with two phones: one person with the newer phone',
      [{ name: 'Sana', cnic: '3520112345671', phone: '+923002222222' }, { name: 'Sana Bibi', cnic: '35201-1234567-1', phone: '+923001111111' }],
      [['Sana', '+923002222222', '3520112345671', 2]],
    ],
    ['a bare name joins a person known only by that name', [{ name: 'Ali' }, { name: 'ali' }], [['Ali', null, null, 2]]],
    ['a bare name stays apart from a namesake with a phone', [{ name: 'Ali', phone: '+923001234567' }, { name: 'Ali' }, { name: 'ALI' }], [['Ali', '+923001234567', null, 1], ['Ali', null, null, 2]]],
    ['an older bill with a phone fills a person known only by name', [{ name: 'Ali' }, { name: 'Ali', phone: '+923001234567' }, { phone: '03001234567' }], [['Ali', '+923001234567', null, 3]]],
    ['the same phone in two forms is one person', [{ name: 'Zara', phone: '+923001234567' }, { name: '', phone: '+92 300 1234567', address: 'Street 4' }], [['Zara', '+923001234567', null, 2]]],
    ['bills without a buyer are skipped', [null, { name: '  ' }, { name: 'Bilal' }], [['Bilal', null, null, 1]]],
  ])('%s', (_label, buyers, expected) => {
    expect(summary(buyers.map(row))).toEqual(expected);
  });

  it('keeps the newest bill as the person’s own, fills gaps from older ones and stops at the cap', () => {
    const rows = [row({ name: 'Zara', phone: '+923001234567' }), row({ name: 'Omar' }), row({ name: 'Zara', phone: '+923001234567', address: 'Street 4', region_id: 'r1' })];
    const [zara, omar] = mergeBuyers(rows, 10);
    expect(zara).toMatchObject({ order_no: rows[0]?.order_no, last_at: rows[0]?.created_at, address: 'Street 4', region_id: 'r1', times: 2 });
    expect(omar?.times).toBe(1);
    // At the cap new people are skipped, bills of people already found still count.
    expect(mergeBuyers(rows, 1).map((p) => [p.name, p.times])).toEqual([['Zara', 2]]);
  });
});
