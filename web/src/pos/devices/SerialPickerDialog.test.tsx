// @vitest-environment jsdom
/**
 * The serial picker over a real database: what it lists, what a scanned
 * serial does, and the units it hands back.
 */
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { createProduct } from '../../catalogue/products';
import { createSerialUnits, getSerialUnitsByIds, markSerialUnitsSold, type SerialUnit } from '../../catalogue/serials';
import { freshCatalogueDatabase } from '../../catalogue/testing';
import { en } from '../../messages';
import { SerialPickerDialog, type SerialPickerDialogProps } from './SerialPickerDialog';

startFileNativeServer();

let phone = '';
let tablet = '';
let empty = '';
const ids: Record<string, string> = {};
let soldUnit: SerialUnit | undefined;

beforeAll(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
  ({ variantId: phone } = await createProduct({ name: 'Phone', sku: 'PH', is_serialized: true }));
  ({ variantId: tablet } = await createProduct({ name: 'Tablet', sku: 'TB', is_serialized: true }));
  ({ variantId: empty } = await createProduct({ name: 'Watch', sku: 'WT', is_serialized: true }));
  const serials = ['A-100', 'A-200', 'A-300', 'A-400'];
  (await createSerialUnits(phone, serials.map((serial_no) => ({ serial_no })))).forEach((id, i) => {
    ids[serials[i] ?? ''] = id;
  });
  [ids['T-900'] = ''] = await createSerialUnits(tablet, [{ serial_no: 'T-900' }]);
  await markSerialUnitsSold([ids['A-300'] ?? ''], { orderId: null, customerId: null, soldAt: '2026-12-01 10:00:00' });
  [soldUnit] = await getSerialUnitsByIds([ids['A-300'] ?? '']);
}, 60_000);

afterEach(() => {
  cleanup();
});

function open(props: Partial<SerialPickerDialogProps> = {}) {
  const onConfirm = vi.fn<(units: SerialUnit[]) => void>();
  render(<SerialPickerDialog open onClose={vi.fn()} productName="Phone" sku="PH" variantId={phone} onConfirm={onConfirm} {...props} />);
  return { onConfirm };
}

const listbox = () => screen.getByRole('listbox');
// The search waits for a pause and asks the database: on a loaded machine that takes more than a second.
const listed = async (expected: string[]) => {
  await waitFor(
    () => {
      const texts = within(listbox()).queryAllByRole('option').map((o) => o.querySelector('span.block')?.textContent);
      expect(texts).toEqual(expected);
    },
    { timeout: 8_000 },
  );
};
const field = () => screen.getByLabelText(en.pos.serialPicker.scanPlaceholder);
const scan = (text: string) => {
  fireEvent.change(field(), { target: { value: text } });
  fireEvent.keyDown(field(), { key: 'Enter' });
};
const confirm = () => screen.getByRole('button', { name: en.pos.serialPicker.confirm });

describe('the list', () => {
  it('lists sellable units of the variant, with chosen and extra units first and excluded ones left out', async () => {
    const { onConfirm } = open({
      selectedIds: [ids['A-400'] ?? '', ids['T-900'] ?? ''],
      excludeIds: [ids['A-200'] ?? ''],
      extraUnits: soldUnit ? [soldUnit] : [],
    });
    // The tablet's unit is not this variant's: it neither shows nor counts as chosen.
    await listed(['A-400', 'A-300', 'A-100']);
    expect(screen.getByTestId('serial-picker-count').textContent).toContain('1');
    const option = (serial: string) => {
      const row = within(listbox()).getByText(serial).closest('[role="option"]');
      if (!row) throw new Error(`no row for ${serial}`);
      return row;
    };
    expect(option('A-400').getAttribute('aria-selected')).toBe('true');
    fireEvent.click(option('A-100'));
    fireEvent.click(option('A-300'));
    fireEvent.click(option('A-400'));
    fireEvent.click(confirm());
    expect(onConfirm.mock.calls[0]?.[0].map((u) => u.serial_no)).toEqual(['A-100', 'A-300']);
  });

  it('narrows to the search after a pause, and says so when nothing matches', async () => {
    open();
    await listed(['A-400', 'A-200', 'A-100']);
    // The search finds units by their ids too (PH- and five random letters or digits), which "a2" or "zz"
    // can be inside: the texts are ones a drawn id all but never holds, and for nothing found one it cannot
    // (six letters do not fit in five).
    fireEvent.change(field(), { target: { value: 'a-200' } });
    await listed(['A-200']);
    fireEvent.change(field(), { target: { value: 'zz-zz-zz' } });
    await waitFor(() => { expect(screen.getByText(en.serial.noMatch)).toBeTruthy(); }, { timeout: 8_000 });
    expect(screen.getByText(en.serial.noMatchDesc)).toBeTruthy();
  });

  it('says there are no units for a variant without any', async () => {
    open({ variantId: empty, productName: 'Watch' });
    await waitFor(() => { expect(screen.getByText(en.pos.serialPicker.empty)).toBeTruthy(); });
  });
});

describe('the scan field', () => {
  it.each([
    ['an unknown serial', 'ZZ-1', {}, en.pos.serialPicker.notFound],
    ['a sold unit', 'A-300', {}, en.pos.serialPicker.notFound],
    ['another product’s unit', 'T-900', {}, en.pos.serialPicker.wrongProduct],
    ['an excluded unit', 'a200', { excludedMessage: en.pos.serialPicker.inOtherCart }, en.pos.serialPicker.inOtherCart],
    ['an excluded unit without a message of its own', 'A 200', {}, en.pos.serialPicker.notFound],
  ])('%s: %s', async (_case, text, props: Partial<SerialPickerDialogProps>, expected) => {
    open({ excludeIds: [ids['A-200'] ?? ''], ...props });
    await listed(['A-400', 'A-100']);
    scan(text);
    await waitFor(() => { expect(screen.getByRole('alert').textContent).toBe(expected); });
    expect((field() as HTMLInputElement).value).toBe(text);
    expect(screen.getByTestId('serial-picker-count').textContent).toContain('0');
  });

  it('chooses a scanned unit, by serial in any spelling or by its id, and clears the field', async () => {
    const { onConfirm } = open({ requireSelection: true, confirmLabel: 'Sell' });
    await listed(['A-400', 'A-200', 'A-100']);
    const sell = screen.getByRole<HTMLButtonElement>('button', { name: 'Sell' });
    expect(sell.disabled).toBe(true);
    scan(' a 100 ');
    await waitFor(() => { expect((field() as HTMLInputElement).value).toBe(''); });
    scan(ids['A-200'] ?? '');
    await waitFor(() => { expect(screen.getByTestId('serial-picker-count').textContent).toContain('2'); });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(sell.disabled).toBe(false);
    fireEvent.click(sell);
    expect(onConfirm.mock.calls[0]?.[0].map((u) => u.serial_no)).toEqual(['A-100', 'A-200']);
  });
});
