/**
 * The sales-return dialog's arithmetic: a returned quantity's amount and
 * the line sent to `createReturn`, the discount and tax scaled by the
 * share of the sold quantity that comes back (each rounded on its own).
 * The amount is never above what the key still owes, and a return of all
 * that is left shows exactly that, as `createReturn` credits it, with the
 * return's part of the invoice's extra tax.
 */
import { extraTaxShare, type ExtraTaxOwed } from '../lib/returnMoney';
import { roundHalfUp } from '../lib/rounding';
import type { ReturnableItem } from './returnable';
import type { ReturnItemInput } from './returns';

type Sold = Pick<ReturnableItem, 'price_cents' | 'discount_cents' | 'tax_cents' | 'original_qty' | 'returnable_qty' | 'refundable_cents'>;

const share = (cents: number, qty: number, sold: number) => (sold > 0 ? roundHalfUp((cents * qty) / sold) : 0);

export function returnLineAmount(item: Sold, qty: number): number {
  if (qty <= 0) return 0;
  if (qty >= item.returnable_qty) return item.refundable_cents;
  const amount = roundHalfUp(item.price_cents * qty) - share(item.discount_cents, qty, item.original_qty) + share(item.tax_cents, qty, item.original_qty);
  return Math.max(0, Math.min(amount, item.refundable_cents));
}

export function returnLineInput(item: ReturnableItem, qty: number): ReturnItemInput {
  return {
    variant_id: item.variant_id,
    batch_no: item.batch_no,
    unit: item.unit,
    qty,
    price_cents: item.price_cents,
    discount_cents: share(item.discount_cents, qty, item.original_qty),
    tax_cents: share(item.tax_cents, qty, item.original_qty),
  };
}

/** A typed quantity held to 0..returnable. */
export const clampReturnQty = (qty: number, returnable: number): number => (Number.isFinite(qty) ? Math.min(returnable, Math.max(0, qty)) : 0);

/** What the chosen lines give back, and with them their part of the invoice's extra tax: the credit note's total. */
export function returnGivingBack(items: readonly Pick<ReturnableItem, 'refundable_cents'>[], amounts: readonly number[], extra: ExtraTaxOwed | null): { linesCents: number; extraCents: number; totalCents: number } {
  const linesCents = amounts.reduce((s, a) => s + a, 0);
  const extraCents = extraTaxShare(extra, items.reduce((s, it) => s + it.refundable_cents, 0), linesCents);
  return { linesCents, extraCents, totalCents: linesCents + extraCents };
}
