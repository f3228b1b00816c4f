import { describe, expect, it } from 'vitest';
import {
  entryUnitChoices,
  initialWeighEntry,
  isScaleUsable,
  keypadText,
  typedText,
  weighFigures,
  weighPresets,
  weighRoom,
  type KeypadKey,
  type WeighEntryMode,
  type WeighRequest,
} from './weigh';

const request = (patch: Partial<WeighRequest> = {}): WeighRequest => ({
  title: 'Rice',
  sku: 'RICE',
  baseUnit: 'kg',
  priceCents: 20_000,
  inCartQty: 0,
  mode: 'add',
  apply: () => undefined,
  ...patch,
});

describe('weighFigures', () => {
  it.each<[string, Partial<WeighRequest>, WeighEntryMode, string, string, Partial<ReturnType<typeof weighFigures>>]>([
    ['kg typed for a gm item', { baseUnit: 'gm', priceCents: 2 }, 'qty', '1', 'kg', { factor: 1000, quantity: 1000, amountCents: 2000, over: false }],
    ['gm typed for a kg item', {}, 'qty', '250', 'gm', { factor: 0.001, quantity: 0.25, amountCents: 5000 }],
    ['a unit of another family counts as the base unit', {}, 'qty', '2', 'ltr', { factor: 1, quantity: 2 }],
    ['capped by the stock left after the cart', { maxQty: 2, inCartQty: 1.5 }, 'qty', '1', 'kg', { room: 0.5, quantity: 0.5, over: true, lineQty: 2 }],
    ['edit mode: the cart line is not counted against the stock', { maxQty: 2, inCartQty: 1.5, mode: 'edit' }, 'qty', '1.8', 'kg', { room: 2, quantity: 1.8, over: false, lineQty: 1.8 }],
    ['a hair above the room is not over', { maxQty: 1 }, 'qty', '1.00005', 'kg', { quantity: 1, over: false }],
    ['stock already exhausted', { maxQty: 1, inCartQty: 3 }, 'qty', '0.2', 'kg', { room: 0, quantity: 0, over: true }],
    ['the room is floored to three places', { maxQty: 1.2349 }, 'qty', '5', 'kg', { room: 1.234, quantity: 1.234 }],
    ['amount mode divides the cents by the price', { priceCents: 40_000 }, 'amount', '150', 'kg', { quantity: 0.375, amountCents: 15_000 }],
    ['amount mode rounds the amount to whole cents first', { priceCents: 300 }, 'amount', '1.15', 'kg', { quantity: 0.383, amountCents: 115 }],
    ['amount mode at price 0 weighs nothing', { priceCents: 0 }, 'amount', '10', 'kg', { quantity: 0 }],
    ['add mode with a cart line: the line becomes the sum', { inCartQty: 0.75 }, 'qty', '0.5', 'kg', { lineQty: 1.25 }],
    ['text that is no number counts 0', {}, 'qty', '1.2.3', 'kg', { value: 0, quantity: 0, amountCents: 0 }],
    ['empty text counts 0', {}, 'qty', '', 'kg', { value: 0, quantity: 0 }],
  ])('%s', (_case, patch, mode, text, unit, expected) => {
    expect(weighFigures(request(patch), { mode, text }, unit)).toMatchObject(expected);
  });
});

describe('opening the pad', () => {
  it.each<[string, Partial<WeighRequest>, { mode: WeighEntryMode; text: string }]>([
    ['an amount with a price opens amount mode in major units', { initialAmountCents: 125 }, { mode: 'amount', text: '1.25' }],
    ['an amount without a price opens quantity mode', { initialAmountCents: 125, priceCents: 0 }, { mode: 'qty', text: '' }],
    ['edit mode shows the cart quantity to three places', { mode: 'edit', inCartQty: 1.23456 }, { mode: 'qty', text: '1.235' }],
    ['add mode starts empty', { inCartQty: 2 }, { mode: 'qty', text: '' }],
  ])('%s', (_case, patch, expected) => {
    expect(initialWeighEntry(request(patch))).toEqual(expected);
  });

  it.each([
    [{ maxQty: undefined }, null],
    [{ maxQty: null }, null],
    [{ maxQty: 3, inCartQty: 1 }, 2],
    [{ maxQty: 3, inCartQty: 1, mode: 'edit' as const }, 3],
  ])('room for %j is %s', (patch, expected) => {
    expect(weighRoom(request(patch))).toBe(expected);
  });
});

describe('the scale', () => {
  const reading = (unit: string) => ({ weight: 1.2, unit, stable: true, raw: '' });
  it.each([
    ['a kg reading for a gm item', true, reading('kg'), 'gm', true],
    ['an alias ("g") for a kg item', true, reading('G'), 'kg', true],
    ['a reading in another family', true, reading('ml'), 'kg', false],
    ['an unknown unit', true, reading('xx'), 'kg', false],
    ['a disconnected scale', false, reading('kg'), 'kg', false],
    ['no reading yet', true, null, 'kg', false],
  ])('%s is usable: %s', (_case, connected, r, base, expected) => {
    expect(isScaleUsable(connected, r, base)).toBe(expected);
  });
});

describe('unit chips and presets', () => {
  it.each([
    ['kg', ['kg', 'gm', 'lb', 'oz']],
    ['mg', ['mg', 'kg', 'gm', 'lb', 'oz']],
    ['ml', ['ltr', 'ml']],
    ['ft', ['mtr', 'cm', 'ft', 'in']],
    ['pcs', []],
  ])('chips for %s', (base, expected) => {
    expect(entryUnitChoices(base)).toEqual(expected);
  });

  it.each([
    ['kg', [0.25, 0.5, 1, 2]],
    ['lb', [1, 2, 5, 10]],
    ['oz', [10, 25, 50, 100]],
    ['cm', [10, 25, 50, 100]],
    ['gm', [100, 250, 500, 1000]],
    ['ml', [100, 250, 500, 1000]],
  ])('presets for %s', (unit, expected) => {
    expect(weighPresets(unit)).toEqual(expected);
  });
});

describe('keypad and typing', () => {
  it.each<[string, KeypadKey[], string]>([
    ['a dot on empty text', ['.'], '0.'],
    ['a second dot is ignored', ['1', '.', '5', '.'], '1.5'],
    ['a digit after a lone 0 replaces it', ['0', '7'], '7'],
    ['a digit after "0." is appended', ['.', '0', '5'], '0.05'],
    ['delete takes the last character', ['1', '2', 'delete'], '1'],
    ['delete on empty text', ['delete'], ''],
  ])('%s', (_case, keys, expected) => {
    expect(keys.reduce(keypadText, '')).toBe(expected);
  });

  it.each([
    ['1.5', '1.5'],
    ['1,5 kg', '15'],
    ['1.2.3', '1.23'],
    ['-4', '4'],
    ['.5', '.5'],
    ['۱٫۲۵ کلو', '1.25'],
    ['٢٫٥', '2.5'],
  ])('typed %j keeps %j', (raw, expected) => {
    expect(typedText(raw)).toBe(expected);
  });
});
