/**
 * Item tags, kept fenced in `variants.tags` ("|narcotic|") so a LIKE finds
 * one tag without a false match on a longer one, and the buyer details
 * that tagged or serialized items require at checkout.
 */
import { useSyncExternalStore } from 'react';
import { catalogueFeatures, subscribeCatalogueSettings, type CatalogueFeatures } from './seams';

export interface ItemTag {
  key: string;
  label: string;
  labelLong: string;
  description: string;
  hue: 'rose';
  requiresBuyer: boolean;
  buyerFields: readonly string[];
  buyerExtras: readonly string[];
  buyerExtrasOptional: readonly string[];
  register: boolean;
}

export const ITEM_TAGS: readonly ItemTag[] = [
  {
    key: 'narcotic',
    label: 'itemTags.narcotic',
    labelLong: 'itemTags.narcoticLong',
    description: 'itemTags.narcoticDesc',
    hue: 'rose',
    requiresBuyer: true,
    buyerFields: ['name', 'cnic', 'address'],
    buyerExtras: ['doctor'],
    buyerExtrasOptional: ['rx_date'],
    register: true,
  },
];

export const REGISTER_TAGS: readonly ItemTag[] = ITEM_TAGS.filter((t) => t.register);

function normalizeTagKeys(parts: readonly unknown[]): string[] {
  const out: string[] = [];
  for (const part of parts) {
    if (typeof part !== 'string') continue;
    const key = part.trim().toLowerCase().replace(/[^a-z0-9_]/g, '');
    if (key && !out.includes(key)) out.push(key);
  }
  return out;
}

export function parseTags(text: unknown): string[] {
  return typeof text === 'string' ? normalizeTagKeys(text.split('|')) : [];
}

export function serializeTags(keys: readonly unknown[] | null | undefined): string | null {
  const kept = normalizeTagKeys(keys ?? []);
  return kept.length ? `|${kept.join('|')}|` : null;
}

export function getItemTag(key: string): ItemTag | undefined {
  return ITEM_TAGS.find((t) => t.key === key);
}

export function tagsOfVariant(text: unknown): ItemTag[] {
  const keys = parseTags(text);
  return ITEM_TAGS.filter((t) => keys.includes(t.key));
}

export function tagLikePattern(key: string): string {
  return `%|${key}|%`;
}

export interface BuyerRequirement {
  required: boolean;
  fields: string[];
  extras: string[];
  optionalExtras: string[];
  reasons: ItemTag[];
}

const pushOnce = (list: string[], items: readonly string[]) => {
  for (const item of items) if (!list.includes(item)) list.push(item);
};

export function buyerRequirementForTags(keys: readonly string[]): BuyerRequirement {
  const reasons = ITEM_TAGS.filter((t) => t.requiresBuyer && keys.includes(t.key));
  if (!reasons.length) return { required: false, fields: [], extras: [], optionalExtras: [], reasons: [] };
  const fields = ['name'];
  const extras: string[] = [];
  const optional: string[] = [];
  for (const tag of reasons) {
    pushOnce(fields, tag.buyerFields);
    pushOnce(extras, tag.buyerExtras);
    pushOnce(optional, tag.buyerExtrasOptional);
  }
  return { required: true, fields, extras, optionalExtras: optional.filter((x) => !extras.includes(x)), reasons };
}

export interface CheckoutBuyerRequirement extends BuyerRequirement {
  offered: boolean;
  fromSetting: boolean;
}

export interface CheckoutItem {
  tags?: string | null;
  is_serialized?: boolean | null;
}

/** The buyer details a cart needs, from its items' tags and serial flags and the business settings. */
export function checkoutBuyerRequirement(items: readonly CheckoutItem[], features: CatalogueFeatures): CheckoutBuyerRequirement {
  const buyer = features.buyerDetails ?? {};
  const tagKeys: string[] = [];
  for (const item of items) pushOnce(tagKeys, parseTags(item.tags));
  const byTags = features.controlledItems?.enabled
    ? buyerRequirementForTags(tagKeys)
    : buyerRequirementForTags([]);
  const bySetting =
    (buyer.enabled === true && buyer.required === true) ||
    (features.serializedInventory?.enabled === true &&
      buyer.requireForSerialized === true &&
      items.some((i) => i.is_serialized === true));
  if (!byTags.required && !bySetting) {
    return { required: false, fields: [], extras: [], optionalExtras: [], reasons: [], offered: buyer.enabled === true, fromSetting: false };
  }
  const fields = [...byTags.fields];
  if (!fields.includes('name')) fields.unshift('name');
  if (bySetting && !fields.includes('phone')) fields.push('phone');
  return {
    required: true,
    fields,
    extras: byTags.extras,
    optionalExtras: byTags.optionalExtras,
    reasons: byTags.reasons,
    offered: true,
    fromSetting: bySetting && !byTags.required,
  };
}

/** `checkoutBuyerRequirement` with the installed business settings; re-renders when they change. */
export function useCheckoutBuyerRequirement(items: readonly CheckoutItem[]): CheckoutBuyerRequirement {
  const features = useSyncExternalStore(subscribeCatalogueSettings, catalogueFeatures, catalogueFeatures);
  return checkoutBuyerRequirement(items, features);
}
