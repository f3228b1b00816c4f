/**
 * The buyer sheet's form without its drawing: what it opens with, what a
 * picked suggestion fills in, what it checks on save, and the buyer it
 * hands back.
 */
import { searchKey } from '../../catalogue/textKeys';
import { nationalPart } from '../../phone';
import { buyerExtraField, normaliseBuyer, type BuyerRecord, type SuggestedBuyer } from '../../catalogue/buyer';
import type { BuyerRequirement } from './buyerRequirement';

export interface BuyerForm {
  name: string;
  phone: string;
  cnic: string;
  address: string;
  /** The chosen area, or none while `regionName` is a name not (yet) in the list. */
  regionId: string | null;
  regionName: string;
  extra: Record<string, string>;
}

export const EMPTY_BUYER_FORM: Readonly<BuyerForm> = Object.freeze({ name: '', phone: '', cnic: '', address: '', regionId: null, regionName: '', extra: Object.freeze({}) });

export const NAME_MAX = 120;
export const PHONE_MAX = 40;
export const ID_MAX = 40;
export const ADDRESS_MAX = 300;
export const REGION_MAX = 120;
export const PHONE_MIN_DIGITS = 7;
export const ID_MIN_DIGITS = 5;

const isDateExtra = (key: string) => buyerExtraField(key)?.kind === 'date';

/** Every required or optional extra of the requirement that is empty: today for a date, empty text otherwise. */
export function withRequirementExtras(extra: Readonly<Record<string, string>>, requirement: BuyerRequirement, today: string): Record<string, string> {
  const out = { ...extra };
  for (const key of [...requirement.extras, ...requirement.optionalExtras]) {
    if (!out[key]?.trim()) out[key] = isDateExtra(key) ? today : '';
  }
  return out;
}

export function formFromBuyer(
  buyer: Partial<BuyerRecord> | null | undefined,
  requirement: BuyerRequirement,
  regionNameOf: (id: string) => string | undefined,
  today: string,
): BuyerForm {
  const regionId = buyer?.region_id ?? null;
  return {
    name: buyer?.name ?? '',
    phone: buyer?.phone ?? '',
    cnic: buyer?.cnic ?? '',
    address: buyer?.address ?? '',
    regionId,
    regionName: regionId ? (regionNameOf(regionId) ?? '') : '',
    extra: withRequirementExtras(buyer?.extra ?? {}, requirement, today),
  };
}

/** A picked person: their details and area; their date extras are left behind (they belong to an old bill). */
export function formFromSuggestion(person: SuggestedBuyer, form: BuyerForm, requirement: BuyerRequirement, regionNameOf: (id: string) => string | undefined, today: string): BuyerForm {
  const kept = Object.fromEntries(Object.entries(person.extra ?? {}).filter(([key]) => !isDateExtra(key)));
  const regionId = person.region_id ?? null;
  return {
    ...form,
    name: person.name,
    phone: person.phone ?? '',
    cnic: person.cnic ?? '',
    address: person.address ?? '',
    regionId,
    regionName: regionId ? (regionNameOf(regionId) ?? '') : '',
    extra: withRequirementExtras(kept, requirement, today),
  };
}

/** Emptied by "Clear": the requirement's extras stay, dates set to today. */
export function clearedForm(requirement: BuyerRequirement, today: string): BuyerForm {
  return { ...EMPTY_BUYER_FORM, extra: withRequirementExtras({}, requirement, today) };
}

export const formHasDetails = (form: BuyerForm): boolean =>
  Boolean(form.name.trim() || form.phone.trim() || form.cnic.trim() || form.address.trim() || form.regionName.trim()) || form.regionId !== null;

export type BuyerFormField = 'name' | 'phone' | 'cnic' | 'address' | 'region_id' | `extra.${string}`;

const digitCount = (text: string) => text.replace(/\D/g, '').length;

/** Message keys by field; empty when the form may be saved. */
export function validateBuyerForm(form: BuyerForm, requirement: BuyerRequirement): Partial<Record<BuyerFormField, string>> {
  const errors: Partial<Record<BuyerFormField, string>> = {};
  const listed = new Set(requirement.required ? requirement.fields : []);
  const name = form.name.trim();
  // An empty form saves as "no buyer" where none is required; otherwise a buyer has a name.
  const nothing = !name && !form.phone.trim() && !form.cnic.trim();
  if ((!name && !(nothing && !requirement.required)) || name.length > NAME_MAX) errors.name = 'buyer.required.name';
  const phone = form.phone.trim();
  // Over the length limit, a field gets its own "enter …" message, as the name does.
  if (phone.length > PHONE_MAX) errors.phone = 'buyer.required.phone';
  else if (!phone) {
    if (listed.has('phone')) errors.phone = 'buyer.required.phone';
  } else if (digitCount(phone) < PHONE_MIN_DIGITS) errors.phone = 'buyer.validation.phoneShort';
  const cnic = form.cnic.trim();
  if (!cnic) {
    if (listed.has('cnic')) errors.cnic = 'buyer.required.cnic';
  } else if (cnic.length > ID_MAX) errors.cnic = 'buyer.required.cnic';
  else if (digitCount(cnic) < ID_MIN_DIGITS) errors.cnic = 'buyer.validation.idShort';
  const address = form.address.trim();
  if ((!address && listed.has('address')) || address.length > ADDRESS_MAX) errors.address = 'buyer.required.address';
  const region = form.regionName.trim();
  if ((!form.regionId && !region && listed.has('region_id')) || region.length > REGION_MAX) errors.region_id = 'buyer.required.region';
  if (requirement.required) {
    for (const key of requirement.extras) {
      if (!form.extra[key]?.trim()) errors[`extra.${key}`] = buyerExtraField(key)?.required ?? 'buyer.validation.extraRequired';
    }
  }
  return errors;
}

/** The buyer the form describes, with the area resolved; none when name, phone and identity number are all empty. */
export function buyerFromForm(form: BuyerForm, regionId: string | null): BuyerRecord | null {
  if (!form.name.trim() && !form.phone.trim() && !form.cnic.trim()) return null;
  const buyer = normaliseBuyer({ name: form.name, phone: form.phone, cnic: form.cnic, address: form.address, region_id: regionId });
  return buyer ? { ...buyer, extra: { ...form.extra } } : null;
}

// ---- suggestions

/** The form already holds exactly this person; such a row is not offered. */
export function sameAsForm(person: SuggestedBuyer, form: BuyerForm): boolean {
  const digits = (t: string | null | undefined) => (t ?? '').replace(/\D/g, '');
  return (
    searchKey(person.name) === searchKey(form.name) &&
    nationalPart(person.phone ?? '') === nationalPart(form.phone) &&
    digits(person.cnic) === digits(form.cnic) &&
    (person.address ?? '').trim() === form.address.trim() &&
    (person.region_id ?? null) === (form.regionId ?? null)
  );
}

/** The latest buyers that a short query (under 2 characters) picks out. */
export function filterLatest(people: readonly SuggestedBuyer[], query: string): SuggestedBuyer[] {
  const key = searchKey(query);
  const digits = query.replace(/\D/g, '');
  if (!key && !digits) return [...people];
  return people.filter(
    (p) =>
      (key && searchKey(p.name).includes(key)) ||
      (digits && ((p.phone ?? '').replace(/\D/g, '').includes(digits) || (p.cnic ?? '').replace(/\D/g, '').includes(digits))),
  );
}

/** The cache key of a query: its search form, else its digits. */
export function suggestionKey(query: string): string {
  return searchKey(query) || query.replace(/\D/g, '');
}

/** Only letters or only digits, extending a key that found nobody: nobody can match it either. */
export function extendsDeadEnd(key: string, deadEnds: ReadonlySet<string>): boolean {
  if (!/^(?:\p{L}+|\d+)$/u.test(key)) return false;
  for (const dead of deadEnds) if (key.length > dead.length && key.startsWith(dead)) return true;
  return false;
}

export const SUGGESTION_ROWS = 6;
export const SUGGESTION_DEBOUNCE_MS = 170;
