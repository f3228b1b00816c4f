// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BusinessInfo, ReceiptWidth } from '../../access/businessSettings';
import { initialBusinessSettings, useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { freshAccessDatabase, TEST_BUSINESS_ID } from '../../access/testing';
import { execute } from '../../../test/sql';
import { useSettingsStore } from '../../settings/store';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { mergeFreeLines, type ReceiptData, type ReceiptLine } from './receipt';
import { ReceiptView } from './screens/ReceiptView';
import { autoPrintReceipt, printReceipt } from './printReceipt';

const line = (over: Partial<ReceiptLine> = {}): ReceiptLine => ({
  name: 'Panadol 500mg',
  variant_id: 'v1',
  price_cents: 10000,
  qty: 2,
  total_cents: 20000,
  ...over,
});

const receipt = (over: Partial<ReceiptData> = {}): ReceiptData => ({
  order_no: 'R-0042',
  timestamp: '2026-03-14 09:05:00',
  items: [line()],
  subtotal_cents: 20000,
  tax_cents: 0,
  discount_cents: 0,
  total_cents: 20000,
  paid_cents: 20000,
  tenders: [{ method: 'cash', amount_cents: 20000 }],
  payment_type: 'cash',
  ...over,
});

const business: BusinessInfo = {
  name: 'Noor Pharmacy',
  logo_url: null,
  phone: '03001234567|+442071234567',
  email: null,
  address: 'Mall Road, Lahore',
  country: 'PK',
  iban: null,
  license_no: 'LIC-77',
  narcotics_license_no: ' ',
  tax_number: '1234567-8',
  sales_tax_number: null,
};

function view(data: ReceiptData, width: ReceiptWidth = '80mm', footer: string | null = null, info: BusinessInfo | null = business) {
  useBusinessSettingsStore.setState({ receiptWidth: width });
  const { container } = render(<ReceiptView data={data} footer={footer} business={info} />);
  const root = container.querySelector<HTMLElement>('[data-receipt]');
  if (!root) throw new Error('no receipt rendered');
  return root;
}

/** Text as it reads on paper: neighbouring elements stand apart (rows lay label and amount out apart). */
function text(el: Element | null | undefined): string {
  const raw = (node: Element): string => {
    let out = '';
    let afterElement = false;
    for (const child of node.childNodes) {
      if (child instanceof Element) {
        out += (afterElement ? ' ' : '') + raw(child);
        afterElement = true;
      } else {
        out += child.textContent ?? '';
        afterElement = false;
      }
    }
    return out;
  };
  return el ? raw(el).replace(/\s+/g, ' ').trim() : '';
}

const totalRow = (root: HTMLElement, name: string) => root.querySelector(`[data-total="${name}"]`);

startFileNativeServer();

beforeEach(() => {
  useBusinessSettingsStore.setState({ ...initialBusinessSettings() });
  useSettingsStore.setState({ locale: 'en' });
});

afterEach(() => {
  cleanup();
  for (const id of ['receipt-print-container', 'invoice-print-container']) document.getElementById(id)?.remove();
  document.documentElement.removeAttribute('style');
});

describe('receipt layout per paper', () => {
  it.each([
    ['58mm', 'roll', '58mm', 3],
    ['76mm', 'roll', '76mm', 3],
    ['80mm', 'roll', '80mm', 3],
    ['112mm', 'roll', '112mm', 3],
    ['A4', 'page', '210mm', 4],
    // A stored value the settings never offered still prints on a common roll.
    ['90mm', 'roll', '80mm', 3],
  ] as const)('%s prints on %s paper at most %s wide with %i columns', (width, paper, max, columns) => {
    const root = view(receipt({ customer_name: 'Ali Raza', customer_region: 'Gulberg' }), width as ReceiptWidth, 'No returns after 7 days');
    expect(root.dataset.paper).toBe(paper);
    expect(root.style.maxWidth).toBe(max);
    const heads = [...root.querySelectorAll('[data-receipt-items] thead th')].map((th) => th.textContent);
    expect(heads).toEqual(columns === 4 ? ['Item', 'Price', 'Qty', 'TOTAL'] : ['Item', 'Price', 'TOTAL']);
    const row = root.querySelector('[data-receipt-line]');
    expect(row?.querySelectorAll('td')).toHaveLength(columns);

    const names = ['receiptHeader', 'receiptCustomer', 'receiptItems', 'receiptTotals', 'receiptNote', 'receiptFooter'];
    const blocks = [...root.querySelectorAll<HTMLElement>('*')].flatMap((el) => names.filter((n) => n in el.dataset));
    if (paper === 'roll') {
      expect(text(row?.querySelector('[data-cell="price-qty"]'))).toBe('100 × 2');
      // The shop's own note sits just above the closing lines on a roll...
      expect(blocks).toEqual(['receiptHeader', 'receiptCustomer', 'receiptItems', 'receiptTotals', 'receiptNote', 'receiptFooter']);
      expect(root.querySelector('[data-receipt-powered]')).not.toBeNull();
      expect(text(root.querySelector('[data-receipt-customer]'))).not.toContain('BILL TO');
    } else {
      expect(text(row?.querySelector('[data-cell="price"]'))).toBe('100');
      expect(text(row?.querySelector('[data-cell="qty"]'))).toBe('2');
      // ...and at the very end of a page, with the totals beside the closing lines.
      expect(blocks.at(-1)).toBe('receiptNote');
      expect(root.querySelector('[data-receipt-bottom] [data-receipt-totals]')).not.toBeNull();
      expect(root.querySelector('[data-receipt-powered]')).toBeNull();
      expect(text(root.querySelector('[data-receipt-customer]'))).toContain('BILL TO');
    }
    expect(text(root.querySelector('[data-receipt-note]'))).toBe('No returns after 7 days');
  });

  it('prints the header with phones in international form, the filled registration rows and the sale time', () => {
    const root = view(receipt());
    const header = root.querySelector('[data-receipt-header]');
    expect(text(header?.querySelector('[data-receipt-phones]'))).toBe('+92 300 1234567, +44 207 1234567');
    expect([...root.querySelectorAll('[data-receipt-reg]')].map(text)).toEqual(['Lic. No.: LIC-77', 'NTN: 1234567-8']);
    // 09:05 UTC is 02:05 PM in Karachi.
    expect(text(header?.querySelector('[data-receipt-when]'))).toBe('14/03/2026 02:05 PM Order #R-0042');
    // The order's number as a code drawn in the page: its modules and the centre mark.
    const qr = root.querySelector('[data-receipt-qr]');
    expect(qr?.tagName.toLowerCase()).toBe('svg');
    expect(qr?.querySelector('path')?.getAttribute('d')).toMatch(/^(M\d+ \d+h1v1h-1z)+$/);
    expect(qr?.querySelector('g rect')).not.toBeNull();
  });

  it('falls back to the product name without business information and draws no code for an empty number', () => {
    const root = view(receipt({ order_no: '' }), '80mm', null, null);
    expect(text(root.querySelector('[data-receipt-business]'))).toBe('QUILLMER');
    expect(root.querySelector('[data-receipt-qr]')).toBeNull();
  });
});

describe('receipt rows', () => {
  it('merges a free unit into the paid line of the same item and keeps an unbought free item as its own last row', () => {
    const items = [
      line({ qty: 2 }),
      line({ name: 'Vitamin C', variant_id: 'v2', qty: 1, price_cents: 5000, total_cents: 5000 }),
      line({ is_free: true, qty: 1, total_cents: 0, free_scheme: 'Buy 2 get 1' }),
      line({ name: 'Sample gel', variant_id: 'v9', is_free: true, qty: 1, price_cents: 0, total_cents: 0, free_scheme: 'Welcome gift' }),
    ];
    expect(mergeFreeLines(items).map((l) => [l.variant_id, l.free_qty ?? null])).toEqual([['v1', 1], ['v2', null], ['v9', null]]);
    const rows = [...view(receipt({ items })).querySelectorAll('[data-receipt-line]')];
    expect(rows).toHaveLength(3);
    expect(text(rows[0]?.querySelector('[data-cell="price-qty"]'))).toBe('100 × 2+1');
    expect(text(rows[0]?.querySelector('[data-line-free]'))).toBe('1 FREE • Buy 2 get 1');
    expect(text(rows[2])).toContain('3. Sample gel');
    expect(text(rows[2]?.querySelector('[data-line-free]'))).toBe('1 FREE • Welcome gift');
  });

  it('adds the line discounts back into the subtotal and lists them', () => {
    const items = [
      line({ qty: 5, total_cents: 45000, discount_cents: 5000 }),
      line({ variant_id: 'v2', qty: 5, total_cents: 47000, discount_cents: 3000, discount_pct: 6 }),
    ];
    const root = view(receipt({ items, subtotal_cents: 92000, total_cents: 92000, paid_cents: 92000 }));
    expect(text(totalRow(root, 'subtotal'))).toBe('Subtotal 1,000');
    expect(text(totalRow(root, 'itemDiscounts'))).toBe('Item discounts -80');
    expect(text(totalRow(root, 'tax'))).toBe('Tax 0');
    const [first, second] = [...root.querySelectorAll('[data-receipt-line]')];
    expect(text(first?.querySelector('[data-line-discount]'))).toBe('Disc 10% • -50');
    expect(text(second?.querySelector('[data-line-discount]'))).toBe('Disc 6% • -30');
    expect(text(first?.querySelector('[data-line-gross]'))).toBe('500');
  });

  it('shows serial, alternate unit, tax, tags and a measured quantity', () => {
    const items = [
      line({ serial_no: 'SN-1', tags: '|narcotic|', tax_cents: 3400, tax_pct: 17 }),
      line({ variant_id: 'v3', unit: 'box', unit_factor: 12, base_unit: 'pcs', qty: 1, price_cents: 120000, total_cents: 120000 }),
      line({ variant_id: 'v4', by_measure: true, base_unit: 'kg', qty: 1.25, price_cents: 40000, total_cents: 50000 }),
    ];
    const rows = [...view(receipt({ items })).querySelectorAll('[data-receipt-line]')];
    expect(text(rows[0]?.querySelector('[data-line-serial]'))).toBe('• SN-1');
    expect(text(rows[0]?.querySelector('[data-line-tag]'))).toBe('[Controlled]');
    expect(text(rows[0]?.querySelector('[data-line-tax]'))).toBe('GST 17% · +34');
    expect(text(rows[1]?.querySelector('[data-line-unit]'))).toBe('BOX • x12 PCS');
    expect(text(rows[2]?.querySelector('[data-cell="price-qty"]'))).toBe('400 × 1.25 KG');
  });

  it('strikes through what was returned and nets the total', () => {
    const items = [line({ qty: 10, price_cents: 10000, total_cents: 100000, returned_qty: 3, returned_cents: 30000 })];
    const root = view(receipt({ items, subtotal_cents: 100000, total_cents: 100000, paid_cents: 100000 }));
    const total = totalRow(root, 'total');
    expect(total?.querySelector('s')?.textContent).toBe('1,000');
    expect(text(totalRow(root, 'returned'))).toBe('Returned -300');
    expect(text(totalRow(root, 'net'))).toBe('NET KEPT 700');
    const cell = root.querySelector('[data-receipt-line] [data-cell="price-qty"]');
    expect(cell?.querySelector('s')?.textContent).toBe('10');
    expect(text(cell)).toBe('100 × 10 7');
    expect(text(root.querySelector('[data-receipt-line] [data-cell="total"]'))).toBe('1,000 700');
  });

  it.each([
    // Everything back, the free bottle too: what went back is struck whole and nothing kept reads 0.
    [3, 45000, 1, '150 × 3+1 0', '450 0'],
    // The paid bottles back, the free one kept.
    [3, 33750, 0, '150 × 3+1 0+1', '450 112.50'],
    [1, 11250, 0, '150 × 3+1 2+1', '450 337.50'],
  ])('a line with free goods, %d paid back for %d and %d free back', (paidBack, cents, freeBack, qty, total) => {
    const items = [line({ qty: 3, price_cents: 15000, total_cents: 45000, free_qty: 1, returned_qty: paidBack, returned_cents: cents, ...(freeBack ? { free_returned_qty: freeBack } : {}) })];
    const root = view(receipt({ items, subtotal_cents: 45000, total_cents: 45000, paid_cents: 45000 }));
    const cell = root.querySelector('[data-receipt-line] [data-cell="price-qty"]');
    expect(text(cell)).toBe(qty);
    expect([...(cell?.querySelectorAll('s') ?? [])].map((s) => s.textContent)).toEqual(['3+1']);
    expect(text(root.querySelector('[data-receipt-line] [data-cell="total"]'))).toBe(total);
  });
});

describe('settlement and payment label', () => {
  it.each([
    ['fully paid', { paid_cents: 20000 }, 'Cash', false],
    ['on credit', { paid_cents: 0, tenders: [] }, 'On credit', true],
    ['part paid', { paid_cents: 5000, tenders: [{ method: 'cash', amount_cents: 3000 }, { method: 'card', amount_cents: 2000 }, { method: 'e-wallet', amount_cents: 0 }] }, 'Part paid', true],
    ['an unknown stored type', { payment_type: 'voucher', paid_cents: null }, 'voucher', false],
  ] as const)('%s', (_name, over, label, settlement) => {
    const root = view(receipt(over as Partial<ReceiptData>));
    expect(text(root.querySelector('[data-receipt-payment]'))).toBe(`Payment : ${label}`);
    const block = root.querySelector('[data-receipt-settlement]');
    expect(block !== null).toBe(settlement);
    if (label === 'Part paid') {
      expect([...(block?.querySelectorAll('[data-total]') ?? [])].map(text)).toEqual(['CASH 30', 'CARD 20', 'Paid 50', 'Balance Due 150']);
    }
  });

  it('prints the amount a customer owes: the balance when given, else the unpaid part', () => {
    const owed = (over: Partial<ReceiptData>) => text(view(receipt({ customer_name: 'Ali', ...over })).querySelector('[data-receipt-owed]'));
    expect(owed({ customer_balance_cents: 150000, paid_cents: 20000 })).toBe('Total 1,500');
    cleanup();
    expect(owed({ paid_cents: 5000 })).toBe('Total 150');
    cleanup();
    expect(owed({ paid_cents: 20000 })).toBe('');
  });
});

describe('buyer block', () => {
  const buyer = { name: 'Sana Khan', phone: '+923001234567', cnic: '1234512345671', address: 'Model Town', extra: { doctor: 'Dr. Imran', rx_date: '2026-03-10', note: 'x' } };

  it('masks the identity number when asked and prints the extras the tagged items need', () => {
    const items = [line({ tags: '|narcotic|' })];
    const root = view(receipt({ items, buyer, buyer_region: 'Lahore', mask_buyer_id: true }));
    expect([...root.querySelectorAll('[data-receipt-buyer-detail]')].map(text)).toEqual([
      '+923001234567 • 12345-*****67-1',
      'Lahore - Model Town',
      'Prescribed By: Dr. Imran',
      'Prescription Date: 10/03/2026',
    ]);
  });

  it('keeps a single detail on the name line on page paper, unmasked by default', () => {
    const root = view(receipt({ buyer: { name: 'Sana Khan', cnic: '1234512345671' } }), 'A4');
    const block = root.querySelector('[data-receipt-buyer]');
    expect(text(block)).toBe('Buyer Sana Khan · 12345-1234567-1');
    expect(block?.querySelector('[data-receipt-buyer-detail]')?.parentElement?.querySelector('.font-semibold')).not.toBeNull();
  });
});

describe('right to left', () => {
  it('sets the direction of the receipt from the language and keeps numbers left to right', () => {
    useSettingsStore.setState({ locale: 'ur' });
    const root = view(receipt({ items: [line({ name: 'پیناڈول' })] }));
    expect(root.getAttribute('dir')).toBe('rtl');
    const cell = root.querySelector('[data-receipt-line] [data-cell="total"] bdi');
    expect(cell?.getAttribute('dir')).toBe('ltr');
  });
});

describe('Roman Urdu', () => {
  it('labels the totals in Urdu written in Latin letters, as the Urdu receipt does', () => {
    useSettingsStore.setState({ locale: 'ur-Latn' });
    const items = [line({ qty: 5, total_cents: 45_000, discount_cents: 5_000, returned_qty: 1, returned_cents: 9_000 })];
    const root = view(receipt({ items, subtotal_cents: 45_000, discount_cents: 6_000, total_cents: 44_000, paid_cents: 44_000 }));
    expect(root.getAttribute('dir')).toBe('ltr');
    expect([...root.querySelectorAll('[data-receipt-items] thead th')].map((th) => th.textContent)).toEqual(['Item', 'Qeemat', 'KUL']);
    const labels = [...root.querySelectorAll('[data-total] > span:first-child')].map((el) => el.textContent);
    expect(labels).toEqual(['Zaili kul', 'Items par riayat', 'Tax', 'Riayat', 'KUL', 'Wapas hua', 'WAPSI KE BAAD NET']);
    expect(text(root.querySelector('[data-receipt-when]'))).toContain('Order #R-0042');
  });
});

describe('printing a receipt', () => {
  beforeEach(() => {
    // jsdom never loads images; the print waits for every image to settle.
    vi.spyOn(HTMLImageElement.prototype, 'complete', 'get').mockReturnValue(true);
  });

  beforeAll(async () => {
    await freshAccessDatabase(switchToMigratedDatabase);
    await execute('UPDATE businesses SET phone = ?, license_no = ? WHERE id = ?', ['03001234567', 'LIC-9', TEST_BUSINESS_ID]);
  }, 60_000);

  it.each([
    ['A4', true],
    ['80mm', false],
  ] as const)('%s: brand banner and page numbers %s, the header from the stored business', async (width, page) => {
    useBusinessSettingsStore.setState({ receiptWidth: width, receiptFooter: '  ' });
    const print = vi.spyOn(window, 'print').mockImplementation(() => undefined);
    await printReceipt(receipt());
    expect(print).toHaveBeenCalledOnce();
    expect(document.title).toBe('R-0042');
    const container = document.getElementById('receipt-print-container');
    expect(container?.querySelector('[data-print-banner]') !== null).toBe(page);
    expect(text(container?.querySelector('[data-receipt-business]'))).toBe('Test Shop +92 300 1234567 Lic. No.: LIC-9');
    // A blank footer prints no framed note.
    expect(container?.querySelector('[data-receipt-note]')).toBeNull();
    expect(document.documentElement.style.getPropertyValue('--print-page-number')).toBe(page ? '' : 'none');
    expect(document.documentElement.style.getPropertyValue('--print-page-margin')).toBe(page ? '' : '1mm');
  });

  it('auto-prints only when the business asks, and a failed print is logged, never thrown', async () => {
    const print = vi.spyOn(window, 'print').mockImplementation(() => {
      throw new Error('no printer');
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(await autoPrintReceipt(receipt())).toBe(false);
    expect(print).not.toHaveBeenCalled();
    useBusinessSettingsStore.setState({ autoPrint: true });
    await autoPrintReceipt(receipt());
    expect(print).toHaveBeenCalledOnce();
    expect(logged.mock.calls.some((c) => String(c[0]).includes('window.print failed'))).toBe(true);
  });
});
