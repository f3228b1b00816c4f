import { describe, expect, it } from 'vitest';
import { buyerContactLine, buyerFromOrder, buyerIdentityKeys, buyerToOrderColumns, formatCnic, hasBuyer, maskCnic, missingBuyerExtras, missingBuyerFields, normaliseBuyer } from './buyer';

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
