// @vitest-environment jsdom
/**
 * The exchange print from a fixed record: the rows of both sides in the
 * unit they were entered in, the settlement and the balance the party is
 * left with, and the print job it becomes.
 */
import { cleanup, render, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { BusinessInfo } from '../../access/businessSettings';
import { createMemoryLocaleSource, loadCatalogue, lookupMessage, resetLocaleSource, setLocaleSource } from '../../i18n';
import { exchangeFigures, type ExchangeItem, type ExchangeRecord } from '../exchanges';
import { ExchangePrintView } from './ExchangePrintView';
import { exchangePrintTitle, printExchange } from './printExchange';

const item = (over: Partial<ExchangeItem>): ExchangeItem => ({
  id: 'i', exchange_id: 'x1', direction: 'out', variant_id: 'v', batch_no: 'MAIN', expiry_date: null, expiry_status: null,
  qty: 1, unit: null, unit_factor: 1, price_cents: 0, cost_cents: 0, total_cents: 0, created_at: '2026-12-16T09:00:00.000Z',
  product_name: 'Item', sku: null, serial_no: null, ...over,
});

/** Goods worth 5,000 given to a customer, 3,000 taken back, 1,000 settled in cash. */
const EXCHANGE: ExchangeRecord = {
  id: 'x1', business_id: 'b1', exchange_no: 'EXC-AB12CD-7', party_type: 'customer', customer_id: 'c1', supplier_id: null,
  status: 'completed', exchange_date: null, give_total_cents: 5000, get_total_cents: 3000, settled_cents: 1000,
  settle_account_id: 'a1', location_id: 'l1', user_id: 'u1', note: '<b>not markup</b>', created_at: '2026-12-16T09:00:00.000Z',
  cancelled_at: null, cancel_reason: null, party_name: 'Bilal Traders', party_phone: null, party_email: 'bilal@example.com',
  party_address: 'Shop 4, Hall Road', party_region: 'Lahore', party_tax_number: '1234567-8', party_sales_tax_number: null,
  user_name: 'Sana', settle_account_name: 'Cash Box', party_balance_before_cents: 2000,
  items: [
    item({ id: 'g1', product_name: 'Panadol', sku: 'pan-500', batch_no: 'B-7', expiry_date: '2027-03-31', qty: 24, unit: 'Box', unit_factor: 12, price_cents: 125, total_cents: 3000 }),
    item({ id: 'g2', product_name: 'Phone', batch_no: 'unit-1', serial_no: '356938035643809', price_cents: 2000, total_cents: 2000 }),
    item({ id: 't1', direction: 'in', product_name: 'Charger', qty: 3, cost_cents: 1000, total_cents: 3000 }),
  ],
};

const BUSINESS = { name: 'Quill Pharma', iban: 'PK36SCBL0000001123456702' } as BusinessInfo;

const cells = (row: Element) => [...row.querySelectorAll('td')].map((td) => td.textContent);
function side(root: HTMLElement, name: string): HTMLElement {
  const found = root.querySelector<HTMLElement>(`[data-exchange-side="${name}"]`);
  if (!found) throw new Error(`no ${name} side`);
  return found;
}
const line = (root: HTMLElement, name: string) => root.querySelector(`[data-line="${name}"]`);

afterEach(() => {
  cleanup();
  resetLocaleSource();
});

describe('ExchangePrintView', () => {
  it('prints each side in the unit it was entered in, with batch and per-unit columns only where used', () => {
    const { container } = render(<ExchangePrintView exchange={EXCHANGE} business={BUSINESS} />);
    const give = side(container, 'give');
    expect(within(give).getByText('Given to Bilal Traders')).toBeTruthy();
    expect([...give.querySelectorAll('th')].map((th) => th.textContent)).toEqual(['#', 'Product', 'Batch No', 'Expiry', 'Per unit', 'Qty', 'Rate', 'Amount']);
    const [boxes, phone] = [...give.querySelectorAll('tbody tr')].map(cells);
    // 24 base units entered as 2 boxes of 12: rate per box, per unit per base unit.
    expect(boxes).toEqual(['1.', 'PanadolPAN • 500 ×12', 'B-7', '03/27', '1.25', '2 Box', '15.00', '30.00']);
    // A serial unit's batch is its unit id: never shown as a batch.
    expect(phone).toEqual(['2.', 'PhoneSerial: 356938035643809', '—', '—', '20.00', '1', '20.00', '20.00']);
    const get = side(container, 'get');
    expect([...get.querySelectorAll('th')].map((th) => th.textContent)).toEqual(['#', 'Product', 'Qty', 'Rate', 'Amount']);
    expect([...get.querySelectorAll('tbody tr')].map(cells)).toEqual([['1.', 'Charger', '3', '10.00', '30.00']]);
    expect(container.querySelector('[data-qty-given]')?.textContent).toBe('3');
    expect(container.querySelector('[data-qty-received]')?.textContent).toBe('3');
  });

  it('shows what was settled, what is left and the balance the customer is left owing', () => {
    const { container } = render(<ExchangePrintView exchange={EXCHANGE} business={BUSINESS} />);
    expect(container.querySelector('[data-badge="settlement"]')?.textContent).toBe('Part settled');
    expect(line(container, 'difference')?.textContent).toBe('20.00');
    expect(line(container, 'due')?.textContent).toBe('Due from Bilal Traders');
    expect(line(container, 'settled')?.previousElementSibling?.textContent).toBe('Received now (Cash Box):');
    expect(line(container, 'left')?.textContent).toBe('10.00');
    expect(line(container, 'balance-before')?.textContent).toBe('20.00');
    expect(line(container, 'balance-now')?.textContent).toBe('30.00');
    expect(line(container, 'balance-now')?.className).toContain('text-red-600');
    // Part of what the customer owes is still open: the bank account's code is printed.
    expect(container.querySelector('[data-iban-qr]')).not.toBeNull();
    expect(container.textContent).toContain('<b>not markup</b>');
    expect(container.querySelector('b')).toBeNull();
  });

  beforeAll(async () => {
    await loadCatalogue('ur');
  });

  // The detail says what is left open in its own words, apart from the form's.
  it.each(['en', 'ur'] as const)('labels the settlement lines in %s', (lang) => {
    setLocaleSource(createMemoryLocaleSource(lang));
    const { container } = render(<ExchangePrintView exchange={EXCHANGE} business={BUSINESS} />);
    const label = (name: string) => line(container, name)?.previousElementSibling?.textContent;
    const text = (key: string) => `${lookupMessage(key, lang)}:`;
    expect(label('left')).toBe(text('exchanges.detail.settleOpen'));
    expect(label('balance-before')).toBe(text('exchanges.detail.previousBalance'));
    expect(label('balance-now')).toBe(text('exchanges.detail.balanceNow'));
    // Urdu has words of its own, not the English fallback.
    expect(label('left') === 'Left on balance:').toBe(lang === 'en');
  });

  it('prints an even exchange without settlement lines or bank code', () => {
    const even = { ...EXCHANGE, get_total_cents: 5000, settled_cents: 0, items: EXCHANGE.items.slice(0, 1) };
    const { container } = render(<ExchangePrintView exchange={even} business={BUSINESS} />);
    expect(line(container, 'due')?.textContent).toBe('Even, nothing to settle');
    expect(container.querySelector('[data-badge="settlement"]')?.textContent).toBe('Even');
    expect(line(container, 'settled')).toBeNull();
    expect(line(container, 'left')).toBeNull();
    expect(container.querySelector('[data-iban-qr]')).toBeNull();
  });

  it('prints a cancelled exchange with its reason and no balance', () => {
    const cancelled = { ...EXCHANGE, status: 'cancelled' as const, cancelled_at: '2026-12-16T10:00:00.000Z', cancel_reason: 'Wrong goods' };
    const { container } = render(<ExchangePrintView exchange={cancelled} business={BUSINESS} />);
    expect(container.querySelector('[data-badge="status"]')?.textContent).toBe('Cancelled');
    expect(container.querySelector('[data-badge="settlement"]')).toBeNull();
    expect(line(container, 'balance-now')).toBeNull();
    expect(container.querySelector('[data-iban-qr]')).toBeNull();
    expect(container.querySelector('[data-cancelled]')?.textContent).toBe('CancelledReason: Wrong goods');
  });

  it('names the sides by party type when the party has no name', () => {
    const nameless = { ...EXCHANGE, party_type: 'supplier' as const, party_name: null, give_total_cents: 1000, settled_cents: 0 };
    const { container } = render(<ExchangePrintView exchange={nameless} business={BUSINESS} />);
    expect(within(side(container, 'give')).getByText('Goods given')).toBeTruthy();
    expect(within(side(container, 'get')).getByText('Goods received')).toBeTruthy();
    expect(line(container, 'due')?.textContent).toBe('Due to Supplier');
  });
});

describe('exchangeFigures', () => {
  // Before 2,000 each time; give − get is the difference.
  it.each([
    ['customer owes, part settled', 'customer', 5000, 3000, 1000, 1000, 'part', 3000, true],
    ['customer owes, settled in full', 'customer', 5000, 3000, 2000, 0, 'settled', 2000, true],
    ['business owes the customer, nothing paid', 'customer', 3000, 8000, 0, 5000, 'open', -3000, false],
    ['supplier owes, part settled', 'supplier', 5000, 3000, 1000, 1000, 'part', 1000, false],
    ['business owes the supplier', 'supplier', 1000, 6000, 1000, 4000, 'part', 6000, false],
    ['supplier left in debt to the business', 'supplier', 9000, 1000, 0, 8000, 'open', -6000, true],
    ['even', 'customer', 4000, 4000, 0, 0, 'even', 2000, true],
  ] as const)('%s', (_, party_type, give, get, settled, open, settlement, balanceNow, partyOwes) => {
    const f = exchangeFigures({ party_type, give_total_cents: give, get_total_cents: get, settled_cents: settled, party_balance_before_cents: 2000 });
    expect({ open: f.open, settlement: f.settlement, balanceNow: f.balanceNow, partyOwes: f.partyOwes }).toEqual({ open, settlement, balanceNow, partyOwes });
  });
});

describe('printExchange', () => {
  it('prints into the invoice container under the number and the party', async () => {
    const print = vi.spyOn(window, 'print').mockImplementation(() => undefined);
    let title = '';
    print.mockImplementation(() => {
      title = document.title;
    });
    // Without the bank code: this page never loads images, and the print waits for them.
    await printExchange(EXCHANGE, { name: 'Quill Pharma' } as BusinessInfo);
    expect(print).toHaveBeenCalledTimes(1);
    expect(title).toBe(exchangePrintTitle(EXCHANGE));
    expect(exchangePrintTitle(EXCHANGE)).toBe('EXC-AB12CD-7 — Bilal Traders');
    expect(exchangePrintTitle({ exchange_no: 'EXC-1', party_name: null })).toBe('EXC-1');
    expect(document.querySelector('#invoice-print-container [data-exchange-print="EXC-AB12CD-7"]')).not.toBeNull();
  });
});
