/**
 * Whether a cart needs a buyer and which details: from its items' tags and
 * serial flags and the business settings; and how many of those details the
 * cart's buyer still lacks.
 */
import { useMemo } from 'react';
import { useCheckoutBuyerRequirement, type CheckoutBuyerRequirement, type CheckoutItem } from '../../catalogue/tags';
import { missingBuyerExtras, missingBuyerFields, type BuyerField, type BuyerRecord } from '../../catalogue/buyer';

export type BuyerRequirement = CheckoutBuyerRequirement;

export const EMPTY_BUYER_REQUIREMENT: Readonly<BuyerRequirement> = Object.freeze({
  required: false,
  fields: [],
  extras: [],
  optionalExtras: [],
  reasons: [],
  offered: false,
  fromSetting: false,
});

/** A cart line with its variant's tags and whether it is a serialised item. */
export type BuyerRequirementLine = CheckoutItem;

export function useBuyerRequirement(lines: readonly BuyerRequirementLine[]): BuyerRequirement {
  const requirement = useCheckoutBuyerRequirement(lines);
  const key = JSON.stringify(requirement, (k, v: unknown) => (k === 'reasons' ? (v as { key: string }[]).map((r) => r.key) : v));
  // A new object only when something changed, so views can depend on it.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => requirement, [key]);
}

/** Required details still empty on the buyer; the counter asks for the buyer while this is above 0. */
export function buyerMissingCount(requirement: BuyerRequirement, buyer: Partial<BuyerRecord> | null | undefined): number {
  if (!requirement.required) return 0;
  const record = buyer ? { name: '', ...buyer } : null;
  return missingBuyerFields(record, requirement.fields as BuyerField[]).length + missingBuyerExtras(record, requirement.extras).length;
}
