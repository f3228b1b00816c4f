/**
 * The walk-in buyer of a bill: who took the goods when the law or the shop
 * asks. Kept in columns of the order itself, with a search key for
 * suggestions.
 */
import { searchKey } from './textKeys';
import { nationalPart, phoneSearchVariants } from '../phone';

export interface BuyerRecord {
  name: string;
  phone?: string | null;
  cnic?: string | null;
  address?: string | null;
  region_id?: string | null;
  extra?: Record<string, string> | null;
}

export type BuyerField = 'name' | 'phone' | 'cnic' | 'address' | 'region_id';
export type BuyerExtraField = 'doctor' | 'rx_date';

export interface BuyerColumns {
  buyer_name: string | null;
  buyer_phone: string | null;
  buyer_cnic: string | null;
  buyer_address: string | null;
  buyer_region_id: string | null;
  buyer_extra: string | null;
  search_buyer: string | null;
}

type BuyerLike = Partial<Record<keyof BuyerRecord, unknown>>;

const trimmed = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');
const orNone = (v: unknown): string | null => trimmed(v) || null;
const digitsOf = (v: unknown): string => trimmed(v).replace(/\D/g, '');

function extrasOf(v: unknown): Record<string, string> | null {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(v as Record<string, unknown>)) {
    const text = trimmed(value);
    if (text) out[key] = text;
  }
  return Object.keys(out).length ? out : null;
}

/** None when name, phone and identity number are all empty. */
export function normaliseBuyer(input: BuyerLike | null | undefined): BuyerRecord | null {
  if (!input) return null;
  const name = trimmed(input.name);
  const phone = orNone(input.phone);
  const cnic = orNone(input.cnic);
  if (!name && !phone && !cnic) return null;
  return { name, phone, cnic, address: orNone(input.address), region_id: orNone(input.region_id), extra: extrasOf(input.extra) };
}

/** The search key of a buyer: name, every search form of the phone, the identity digits. */
export function buyerSearchKey(buyer: BuyerRecord): string | null {
  const parts = [searchKey(buyer.name), ...phoneSearchVariants(buyer.phone ?? ''), digitsOf(buyer.cnic)].filter(Boolean);
  return parts.length ? [...new Set(parts)].join('|') : null;
}

export function buyerToOrderColumns(input: BuyerLike | null | undefined): BuyerColumns {
  const buyer = normaliseBuyer(input);
  if (!buyer) {
    return { buyer_name: null, buyer_phone: null, buyer_cnic: null, buyer_address: null, buyer_region_id: null, buyer_extra: null, search_buyer: null };
  }
  return {
    buyer_name: buyer.name || null,
    buyer_phone: buyer.phone ?? null,
    buyer_cnic: buyer.cnic ?? null,
    buyer_address: buyer.address ?? null,
    buyer_region_id: buyer.region_id ?? null,
    buyer_extra: buyer.extra ? JSON.stringify(buyer.extra) : null,
    search_buyer: buyerSearchKey(buyer),
  };
}

function parseExtras(text: unknown): Record<string, string> | null {
  if (typeof text !== 'string' || !text.trim()) return null;
  try {
    return extrasOf(JSON.parse(text));
  } catch {
    return null;
  }
}

export function buyerFromOrder(row: Partial<Record<keyof BuyerColumns, unknown>>): BuyerRecord | null {
  return normaliseBuyer({
    name: row.buyer_name,
    phone: row.buyer_phone,
    cnic: row.buyer_cnic,
    address: row.buyer_address,
    region_id: row.buyer_region_id,
    extra: parseExtras(row.buyer_extra),
  });
}

export function hasBuyer(row: Partial<Record<keyof BuyerColumns, unknown>>): boolean {
  return Boolean(trimmed(row.buyer_name) || trimmed(row.buyer_phone) || trimmed(row.buyer_cnic));
}

export function missingBuyerFields(buyer: BuyerRecord | null | undefined, keys: readonly BuyerField[]): BuyerField[] {
  return keys.filter((k) => !trimmed(buyer?.[k]));
}

export function missingBuyerExtras(buyer: BuyerRecord | null | undefined, keys: readonly string[]): string[] {
  return keys.filter((k) => !trimmed(buyer?.extra?.[k]));
}

/** Thirteen digits as 5-7-1 groups; anything else as typed, trimmed. */
export function formatCnic(text: string | null | undefined): string {
  const t = trimmed(text);
  const d = t.replace(/\D/g, '');
  return d.length === 13 ? `${d.slice(0, 5)}-${d.slice(5, 12)}-${d.slice(12)}` : t;
}

export function maskCnic(text: string | null | undefined): string {
  const t = trimmed(text);
  const d = t.replace(/\D/g, '');
  if (d.length < 6) return t;
  if (d.length === 13) return `${d.slice(0, 5)}-*****${d.slice(10, 12)}-${d.slice(12)}`;
  return `${d.slice(0, 2)}${'*'.repeat(d.length - 4)}${d.slice(-2)}`;
}

export function buyerContactLine(buyer: BuyerRecord | null | undefined, mask = false): string {
  if (!buyer) return '';
  const id = buyer.cnic ? (mask ? maskCnic(buyer.cnic) : formatCnic(buyer.cnic)) : '';
  return [buyer.phone ?? '', id].filter(Boolean).join(' • ');
}

/** The keys a person is known by when bills are merged into people. */
export function buyerIdentityKeys(buyer: BuyerRecord): string[] {
  const keys: string[] = [];
  const national = buyer.phone ? nationalPart(buyer.phone) : '';
  const cnic = digitsOf(buyer.cnic);
  if (cnic) keys.push(`c:${cnic}`);
  if (national) keys.push(`p:${national}`);
  if (!cnic && !national) {
    const name = searchKey(buyer.name);
    if (name) keys.push(`n:${name}`);
  }
  return keys;
}

/** A person merged from earlier bills, offered again at the counter. */
export interface SuggestedBuyer extends BuyerRecord {
  /** Of the newest bill that introduced the person. */
  order_no: string;
  last_at: string;
  /** Bills merged into the person. */
  times: number;
}

/** An `orders` row as the suggestion queries read it. */
export type BuyerOrderRow = Partial<Record<keyof BuyerColumns, unknown>> & { id?: unknown; order_no?: unknown; created_at?: unknown };

/** Every key a merged person has: identity number, phone and name. */
function allKeysOf(buyer: BuyerRecord): string[] {
  const keys: string[] = [];
  const cnic = digitsOf(buyer.cnic);
  const national = buyer.phone ? nationalPart(buyer.phone) : '';
  const name = searchKey(buyer.name);
  if (cnic) keys.push(`c:${cnic}`);
  if (national) keys.push(`p:${national}`);
  if (name) keys.push(`n:${name}`);
  return keys;
}

const hasContact = (buyer: BuyerRecord): boolean => Boolean(buyer.phone) || Boolean(buyer.cnic);

/**
 * Bills (newest first) merged into people. Identity number and phone join
 * bills outright; a name alone joins only a person known by nothing more
 * than a name, so two people who share a name but not a number stay apart.
 */
export function mergeBuyers(rows: readonly BuyerOrderRow[], cap: number): SuggestedBuyer[] {
  const people: SuggestedBuyer[] = [];
  const byKey = new Map<string, SuggestedBuyer>();
  const nameOnly = (key: string): SuggestedBuyer | undefined => {
    const person = byKey.get(key);
    return person && !hasContact(person) ? person : undefined;
  };
  for (const row of rows) {
    const buyer = buyerFromOrder(row);
    if (!buyer) continue;
    const keys = buyerIdentityKeys(buyer);
    if (!keys.length) continue;
    let person: SuggestedBuyer | undefined;
    for (const key of keys) {
      person = key.startsWith('n:') ? nameOnly(key) : byKey.get(key);
      if (person) break;
    }
    const name = searchKey(buyer.name);
    if (!person && name) person = nameOnly(`n:${name}`);
    if (person) {
      if (!person.name) person.name = buyer.name;
      person.phone ??= buyer.phone ?? null;
      person.cnic ??= buyer.cnic ?? null;
      person.address ??= buyer.address ?? null;
      person.region_id ??= buyer.region_id ?? null;
    } else {
      if (people.length >= cap) continue;
      person = { ...buyer, order_no: trimmed(row.order_no), last_at: trimmed(row.created_at), times: 0 };
      people.push(person);
    }
    person.times += 1;
    for (const key of [...allKeysOf(person), ...allKeysOf(buyer)]) {
      const holder = byKey.get(key);
      // A name key serves name-only people: one of them takes it over from a person with a number.
      if (!holder || (key.startsWith('n:') && hasContact(holder) && !hasContact(person))) byKey.set(key, person);
    }
  }
  return people;
}

export type BuyerFieldKind = 'text' | 'tel' | 'id' | 'textarea' | 'region' | 'date';

export interface BuyerFieldDef<K extends string = string> {
  key: K;
  label: string;
  required: string;
  kind: BuyerFieldKind;
}

export const BUYER_FIELDS: readonly BuyerFieldDef<BuyerField>[] = [
  { key: 'name', label: 'buyer.fields.name', required: 'buyer.required.name', kind: 'text' },
  { key: 'phone', label: 'buyer.fields.phone', required: 'buyer.required.phone', kind: 'tel' },
  { key: 'cnic', label: 'buyer.fields.cnic', required: 'buyer.required.cnic', kind: 'id' },
  { key: 'address', label: 'buyer.fields.address', required: 'buyer.required.address', kind: 'textarea' },
  { key: 'region_id', label: 'buyer.fields.region', required: 'buyer.required.region', kind: 'region' },
];

export const BUYER_EXTRA_FIELDS: readonly BuyerFieldDef<BuyerExtraField>[] = [
  { key: 'doctor', label: 'buyer.extras.doctor', required: 'buyer.required.doctor', kind: 'text' },
  { key: 'rx_date', label: 'buyer.extras.rxDate', required: 'buyer.required.rxDate', kind: 'date' },
];

export function buyerExtraField(key: string): BuyerFieldDef | undefined {
  return BUYER_EXTRA_FIELDS.find((f) => f.key === key);
}

/** The identity number's label: "CNIC" in Pakistan, "ID number" elsewhere. */
export function idNumberLabel(country: string | null | undefined): string {
  return country === 'PK' ? 'buyer.fields.cnic' : 'buyer.fields.idNumber';
}
