// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { roundHalfUp } from '../../../lib/rounding';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryLocaleSource, loadCatalogue, resetLocaleSource, setLocaleSource } from '../../../i18n';
import { PosReturnDialog } from './PosReturnDialog';
import { cappedUnitCents, clampQty, hasBadPrice, lineAmounts, linesFromReturnable, returnErrorKey, withPriceText, type DialogLine } from '../returnDialogModel';
import { usePosReturnStore, type ReceiptRow } from '../returnStore';
import type { ReturnableLine } from '../returns';
import { VoidOrderDialog } from './VoidOrderDialog';

const initialStore = usePosReturnStore.getState();
beforeEach(() => {
  usePosReturnStore.setState(initialStore, true);
});
afterEach(() => {
  cleanup();
});

const returnable = (extra: Partial<ReturnableLine> = {}): ReturnableLine => ({
  variant_id: 'v1',
  batch_no: 'A',
  unit: null,
  unit_factor: 10_000,
  product_name: 'Tea',
  sku: 'T1',
  original_qty: 3,
  returned_qty: 0,
  returnable_qty: 3,
  price_cents: 10_000,
  discount_cents: 3_000,
  tax_cents: 300,
  cost_cents: 4_000,
  ...extra,
});

describe('return line amounts', () => {
  it.each([
    ['one of three at the price sold', 1, null, 10_000 - 1_000 + 100],
    ['all three at the price sold', 3, null, 10_000 * 3 - 3_000 + 300],
    ['one at an edited 80.00', 1, '80', 8_000],
    // Above the price sold the line gives back what the return service stores: the price sold, with its shares.
    ['one at a typed 5,000.00', 1, '5000', 10_000 - 1_000 + 100],
  ])('gives back %s', (_name, qty, price, expected) => {
    const [base] = linesFromReturnable([returnable()]);
    if (!base) throw new Error('no line');
    const line = { ...(price === null ? base : withPriceText(base, price)), qty };
    expect(lineAmounts(line).total).toBe(expected);
  });

  it.each<[string, string, Partial<DialogLine>]>([
    ['above the one sold is held to it, and said', '5000', { price_cents: 10_000, priceNote: 'capped' }],
    ['of text that is no number is refused', 'abc', { price_cents: 10_000, priceNote: 'invalid', priceProblem: 'notANumber' }],
    ['below zero is refused, not read as 0', '-5', { price_cents: 10_000, priceNote: 'invalid', priceProblem: 'negative' }],
    ['below one paisa is refused, not read as 0', '0.001', { price_cents: 10_000, priceNote: 'invalid', priceProblem: 'belowPaisa' }],
    ['beyond what is ever typed is refused', '999999999999999', { price_cents: 10_000, priceNote: 'invalid', priceProblem: 'tooLarge' }],
    ['of 80 is taken', '80', { price_cents: 8_000 }],
    ['of what one unit brought in (90.00) keeps the line as sold', '90', { price_cents: 10_000 }],
    ['between what one unit brought in and the price sold is held, and said', '95', { price_cents: 10_000, priceNote: 'capped' }],
    ['of 80,50 (a decimal comma) is taken', '80,50', { price_cents: 8_050 }],
  ])('a typed price %s', (_name, text, expected) => {
    const [base] = linesFromReturnable([returnable()]);
    if (!base) throw new Error('no line');
    const line = withPriceText(base, text);
    expect({ price_cents: line.price_cents, priceNote: line.priceNote, priceProblem: line.priceProblem }).toEqual(expected);
    expect(hasBadPrice([{ ...line, qty: 1 }])).toBe(expected.priceNote === 'invalid');
  });

  it('starts the price box at what one unit brings back, the figure the refund uses, whatever the quantity', () => {
    const [base] = linesFromReturnable([returnable()]);
    if (!base) throw new Error('no line');
    expect(base.priceText).toBe('90.00');
    for (const qty of [1, 2, 3]) expect(lineAmounts({ ...base, qty }).total - roundHalfUp((300 * qty) / 3)).toBe(9_000 * qty);
    // Typed back as it stood, the line is as sold.
    expect(lineAmounts({ ...withPriceText(base, '90.00'), qty: 1 }).total).toBe(9_000 + 100);
    expect(linesFromReturnable([returnable({ discount_cents: 0 })])[0]?.priceText).toBe('100.00');
  });

  it('names the figure a held price brings back per unit: the price sold less its share of the discount', () => {
    const [base] = linesFromReturnable([returnable()]);
    if (!base) throw new Error('no line');
    expect(cappedUnitCents(base)).toBe(9_000);
    expect(cappedUnitCents({ ...base, discount_cents: 0 })).toBe(10_000);
    // 50 sold twice with a bill discount of 5 on the line: each brings back 47.50.
    expect(cappedUnitCents({ originalPrice_cents: 5_000, soldQty: 2, discount_cents: 500 })).toBe(4_750);
  });

  it.each([
    [5, 3],
    [-1, 0],
    ['abc', 0],
    ['1,5', 1.5],
    ['٢٫٥', 2.5],
    ['۱,۵', 1.5],
    // The Arabic thousands separator only groups: never a decimal comma.
    ['١٬٠٠٠', 3],
  ] as const)('clamps a typed %s to %s within a maximum of 3', (typed, expected) => {
    expect(clampQty({ max: 3 }, typed)).toBe(expected);
  });

  it('maps the codes it knows and shows the rest as a failed save', () => {
    expect(returnErrorKey(new Error('EXCEEDS_RETURNABLE_QTY'))).toBe('returns.errors.exceeds');
    expect(returnErrorKey(new Error('SQLITE_BUSY'))).toBe('returns.errors.failed');
  });
});

const receipt = (extra: Partial<ReceiptRow> = {}): ReceiptRow =>
  ({ id: 'o1', order_no: 'REC-AB0001-01', type: 'sale', status: 'paid', customer_id: null, total_cents: 27_300, paid_cents: 27_300, ...extra }) as ReceiptRow;

describe('PosReturnDialog', () => {
  async function openWith(lines: ReturnableLine[], order: ReceiptRow = receipt()) {
    const submitReturn = vi.fn(() => Promise.resolve({ returnId: 'r1', returnNo: 'RTN-AB0001-01', totalCents: 0 }));
    usePosReturnStore.setState({ loadReturnable: vi.fn(() => Promise.resolve(lines)), submitReturn });
    const onDone = vi.fn();
    const onClose = vi.fn();
    await act(async () => {
      render(<PosReturnDialog order={order} open onClose={onClose} onDone={onDone} />);
      await Promise.resolve();
    });
    return { submitReturn, onDone, onClose };
  }

  it('sends the quantities set, clamped to what is left, with their shares of discount and tax', async () => {
    const { submitReturn, onDone, onClose } = await openWith([returnable(), returnable({ batch_no: 'B', returned_qty: 1, returnable_qty: 2 })]);
    const confirm = screen.getByRole('button', { name: 'Confirm return' });
    expect(confirm).toHaveProperty('disabled', true);
    const [a, b] = screen.getAllByRole('textbox', { name: 'Tea' });
    if (!a || !b) throw new Error('no quantity boxes');
    fireEvent.change(a, { target: { value: '1' } });
    fireEvent.change(b, { target: { value: '9' } });
    expect(b).toHaveProperty('value', '2');
    expect(screen.getByTestId('return-total').textContent).toContain('(2)');
    await act(async () => {
      fireEvent.click(confirm);
      await Promise.resolve();
    });
    expect(submitReturn).toHaveBeenCalledWith(
      expect.objectContaining({
        refOrderId: 'o1',
        settlement: 'cash',
        reason: null,
        items: [
          expect.objectContaining({ batch_no: 'A', qty: 1, price_cents: 10_000, discount_cents: 1_000, tax_cents: 100 }),
          expect.objectContaining({ batch_no: 'B', qty: 2, price_cents: 10_000, discount_cents: 2_000, tax_cents: 200 }),
        ],
      }),
    );
    expect(onDone).toHaveBeenCalledWith('RTN-AB0001-01');
    expect(onClose).toHaveBeenCalled();
  });

  it('shows from the start the unit price the refund uses, and the line’s amount only once something comes back', async () => {
    await openWith([returnable()]);
    const price = screen.getByRole<HTMLInputElement>('textbox', { name: 'Unit price Tea' });
    expect(price.value).toBe('90.00');
    expect(document.querySelector('[data-line-back]')).toBeNull();
    fireEvent.change(screen.getByRole('textbox', { name: 'Tea' }), { target: { value: '1' } });
    expect(price.value).toBe('90.00');
    // 90.00 back for the unit, with its 1.00 of tax.
    expect(document.querySelector('[data-line-back]')?.textContent).toMatch(/91(\.00)?$/);
  });

  it('starts a credit sale on the account and shows the save error it gets', async () => {
    const { submitReturn } = await openWith([returnable()], receipt({ customer_id: 'c1', paid_cents: 0 }));
    usePosReturnStore.setState({ submitReturn: vi.fn(() => Promise.reject(new Error('EXCEEDS_RETURNABLE_QTY'))) });
    fireEvent.click(screen.getByRole('button', { name: 'Return everything' }));
    await act(async () => {
      fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Enter', ctrlKey: true });
      await Promise.resolve();
    });
    expect(submitReturn).not.toHaveBeenCalled();
    expect(usePosReturnStore.getState().submitReturn).toHaveBeenCalledWith(expect.objectContaining({ settlement: 'credit', customer_id: 'c1' }));
    expect(screen.getByRole('alert').textContent).toBe('That is more than was sold on this bill.');
  });

  it('offers only Close when everything was returned already', async () => {
    await openWith([returnable({ returned_qty: 3, returnable_qty: 0 })]);
    expect(screen.getByText('Everything on this receipt was already returned.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Confirm return' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    expect(screen.getByText('Close', { selector: 'button' })).toBeTruthy();
  });
});

describe('PosReturnDialog in each language', () => {
  /** The viewport as a phone's, or a desk's. */
  function viewport(phone: boolean) {
    Object.defineProperty(window, 'matchMedia', {
      configurable: true,
      value: (query: string) => ({ matches: phone, media: query, addEventListener: () => undefined, removeEventListener: () => undefined }),
    });
  }

  afterEach(() => {
    Reflect.deleteProperty(window, 'matchMedia');
    resetLocaleSource();
  });

  async function openIn(locale: 'en' | 'ur', order: ReceiptRow | null, lines: ReturnableLine[] = []) {
    await loadCatalogue(locale);
    setLocaleSource(createMemoryLocaleSource(locale));
    usePosReturnStore.setState({ loadReturnable: vi.fn(() => Promise.resolve(lines)), searchReceipts: vi.fn(() => Promise.resolve([])) });
    await act(async () => {
      render(<PosReturnDialog order={order} open onClose={vi.fn()} onDone={vi.fn()} />);
      await Promise.resolve();
    });
  }

  const TEXTS = {
    en: { receiptNo: 'Receipt no.', scan: 'Scan bill', scanHint: 'Scan the barcode printed on the receipt.', nothing: 'That receipt has no goods to return.', close: 'Close' },
    ur: { receiptNo: 'رسید نمبر', scan: 'بل اسکین کریں', scanHint: 'رسید پر چھپا بارکوڈ اسکین کریں۔', nothing: 'اس رسید پر واپسی کے لیے کوئی سامان نہیں۔', close: 'بند کریں' },
  } as const;

  it.each(['en', 'ur'] as const)('on a phone (%s) names the receipt box and scans the printed receipt with the camera', async (locale) => {
    viewport(true);
    await openIn(locale, null);
    const texts = TEXTS[locale];
    expect(screen.getByLabelText(texts.receiptNo).tagName).toBe('INPUT');
    expect(screen.getByRole('button', { name: texts.scan })).toBeTruthy();
    expect(screen.getByText(texts.scanHint)).toBeTruthy();
  });

  it('at a desk leaves the camera out: the scanner types into the receipt box', async () => {
    viewport(false);
    await openIn('en', null);
    expect(screen.getByLabelText('Receipt no.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Scan bill' })).toBeNull();
  });

  it.each(['en', 'ur'] as const)('says (%s) a receipt with no goods on it has nothing to return, and offers only Close', async (locale) => {
    viewport(false);
    await openIn(locale, receipt(), []);
    const texts = TEXTS[locale];
    expect(screen.getByText(texts.nothing)).toBeTruthy();
    expect(screen.queryByText('Everything on this receipt was already returned.')).toBeNull();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toContain(texts.close);
    expect(screen.getByRole('dialog').querySelector('[data-testid="return-total"]')).toBeNull();
  });
});

describe('VoidOrderDialog', () => {
  it.each([
    ['an empty box', '   ', 'Delete Order'],
    ['a typed reason', '  wrong bill ', 'wrong bill'],
  ])('confirms %s with a reason', (_name, typed, expected) => {
    const onConfirm = vi.fn();
    render(<VoidOrderDialog open orderNo="REC-1" onConfirm={onConfirm} onCancel={vi.fn()} cartRefilled />);
    expect(screen.getByText('The goods will go back into a cart.')).toBeTruthy();
    const box = screen.getByRole('textbox');
    fireEvent.change(box, { target: { value: typed } });
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledWith(expected);
  });

  it.each([
    ['en', 'Processing…', 'Delete order'],
    ['ur', 'کارروائی جاری ہے…', 'آرڈر حذف کریں'],
  ] as const)('while the void runs (%s) its button says so and takes no second press', async (locale, busyText, idleText) => {
    await loadCatalogue(locale);
    setLocaleSource(createMemoryLocaleSource(locale));
    try {
      const onConfirm = vi.fn();
      const { rerender } = render(<VoidOrderDialog open orderNo="REC-1" onConfirm={onConfirm} onCancel={vi.fn()} />);
      expect(screen.getByRole('button', { name: idleText })).toBeTruthy();
      rerender(<VoidOrderDialog open orderNo="REC-1" onConfirm={onConfirm} onCancel={vi.fn()} busy />);
      const button = screen.getByRole('button', { name: busyText });
      expect(button.hasAttribute('disabled')).toBe(true);
      fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter' });
      expect(onConfirm).not.toHaveBeenCalled();
    } finally {
      resetLocaleSource();
    }
  });

  it('shows only the blocking reason and Close', () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<VoidOrderDialog open orderNo="REC-1" onConfirm={onConfirm} onCancel={onCancel} blockingReason="This bill already has a return against it." />);
    expect(screen.queryByRole('textbox')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onCancel).toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
  });
});
