import { describe, expect, it } from 'vitest';
import {
  accountKindStyle,
  hueClasses,
  methodStyle,
  NAME_HUES,
  nameColor,
  nameHueIndex,
  PAYMENT_METHOD_COLORS,
  paymentMethodButtonClass,
  paymentMethodColors,
  txnTypeStyle,
} from './colors';

/** The documented hash, written out independently of the module. */
function referenceIndex(text: string): number {
  let h = 0x811c9dc5;
  for (const unit of text.trim().toLowerCase().split('').map((c) => c.charCodeAt(0))) {
    h = Number((BigInt(h ^ unit) * 16777619n) & 0xffffffffn) | 0;
  }
  h ^= h >>> 15;
  h = Number((BigInt(h >>> 0) * 625341585n) & 0xffffffffn) | 0;
  h ^= h >>> 13;
  return (h >>> 0) % 13;
}

describe('stable colours for free text', () => {
  it.each(['SKU-001', 'IMEI 356938035643809', 'Milk Powder 1Kg', 'چائے', 'a'])('%s gets the documented hue', (text) => {
    expect(nameHueIndex(text)).toBe(referenceIndex(text));
  });

  it('gives the same colour regardless of case and surrounding blanks', () => {
    expect(nameColor('  SKU-001 ')).toBe(nameColor('sku-001'));
    expect(nameColor('sku-001', 'soft')).toContain(nameColor('sku-001'));
  });

  it('gives blank text the muted colour', () => {
    expect(nameColor('   ')).toBe('text-muted-foreground');
    expect(nameColor(undefined, 'soft')).toBe('text-muted-foreground bg-muted/30');
  });

  it('uses the hue at the index, in the order of the list', () => {
    const hue = NAME_HUES[nameHueIndex('SKU-001')] ?? '';
    expect(nameColor('SKU-001')).toContain(`text-${hue}-`);
  });

  it('keeps answering the same after its memo is cleared', () => {
    const first = nameHueIndex('keep-me');
    for (let i = 0; i < 4100; i += 1) nameHueIndex(`filler-${i}`);
    expect(nameHueIndex('keep-me')).toBe(first);
  });
});

describe('value colours', () => {
  it.each([
    ['E_WALLET', PAYMENT_METHOD_COLORS['e-wallet']],
    ['card', PAYMENT_METHOD_COLORS.card],
    ['cheque', PAYMENT_METHOD_COLORS.cash],
    [undefined, PAYMENT_METHOD_COLORS.cash],
  ])('tender colours of %s', (method, set) => {
    expect(paymentMethodColors(method)).toBe(set);
    expect(paymentMethodButtonClass(method)).toBe(set.button);
  });

  it.each([
    [txnTypeStyle('payment'), 'text-emerald-700 dark:text-emerald-400 bg-emerald-500/15'],
    [txnTypeStyle('credit_note', 'text'), 'text-teal-700 dark:text-teal-400'],
    [methodStyle('E_WALLET'), 'text-purple-600 dark:text-purple-400'],
    [accountKindStyle('other'), 'text-orange-600 dark:text-orange-400'],
    [txnTypeStyle('mystery'), 'text-muted-foreground bg-muted/30'],
    [methodStyle('cheque'), 'text-muted-foreground'],
  ])('%s', (classes, start) => {
    expect(classes.startsWith(start)).toBe(true);
  });

  it('adds the tint only in the soft tone', () => {
    expect(hueClasses('rose', 'text')).not.toContain('bg-');
    expect(hueClasses('rose', 'soft')).toContain('border-rose-500/30');
  });
});
