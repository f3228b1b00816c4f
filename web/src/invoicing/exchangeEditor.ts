/**
 * The exchange editor's form and its pure rules: line amounts as the user
 * typed them, the settled part of the difference, the checks on save, and
 * the request sent to `createExchange` (quantities in base units, the price
 * of one base unit, the account only when money is settled). Prices in the
 * form are decimal currency units as typed; money in the request is cents.
 */
import type { BatchFulfillmentMode } from './allocation';
import type { ExchangeRequest } from './exchangeCreate';
import type { ExchangePartyType } from './exchanges';
import { readTypedMoney } from '../lib/money';

export type SettleMode = 'unpaid' | 'partial' | 'full';
export type SettleMethod = 'cash' | 'card' | 'e-wallet';

export interface ExchangeSerial {
  /** Give side: the serial unit's id. */
  id?: string;
  serial_no: string;
  condition: 'new' | 'used' | 'refurb';
  compliance_status?: string | null;
}

export interface ExchangeLine {
  key: string;
  product_name: string;
  product_id: string | null;
  variant_id: string | null;
  sku: string | null;
  /** An alternate unit, or null for the base unit. */
  unit: string | null;
  unit_factor: number;
  qty: string;
  /** Decimal currency units; the cost on the get side. */
  price: string;
  total_cents_override: number | null;
  batch_no: string;
  expiry_date: string;
  expiry_status: '' | 'short' | 'long';
  serials: ExchangeSerial[];
}

export interface ExchangeForm {
  party_type: ExchangePartyType;
  party_id: string | null;
  party_name: string;
  give: ExchangeLine[];
  get: ExchangeLine[];
  settle_mode: SettleMode;
  settled: string;
  method: SettleMethod;
  account_id: string | null;
  note: string;
}

export const emptyLine = (key: string): ExchangeLine => ({
  key,
  product_name: '',
  product_id: null,
  variant_id: null,
  sku: null,
  unit: null,
  unit_factor: 1,
  qty: '1',
  price: '',
  total_cents_override: null,
  batch_no: '',
  expiry_date: '',
  expiry_status: '',
  serials: [],
});

export const emptyExchangeForm = (newKey: () => string): ExchangeForm => ({
  party_type: 'customer',
  party_id: null,
  party_name: '',
  give: [emptyLine(newKey())],
  get: [emptyLine(newKey())],
  settle_mode: 'unpaid',
  settled: '',
  method: 'cash',
  account_id: null,
  note: '',
});

/** A typed number; anything that is not a finite number is 0. */
export function typedDecimal(text: string): number {
  const n = Number(text.replace(/,/g, '').trim());
  return Number.isFinite(n) ? n : 0;
}

export const isFilled = (l: ExchangeLine): boolean => Boolean(l.variant_id ?? l.product_id ?? (l.product_name.trim() || l.sku));

/** The line's amount in cents: the typed total, else price × quantity with figures not above 0 taken as 0. */
export function editorLineAmount(l: Pick<ExchangeLine, 'qty' | 'price' | 'total_cents_override'>): number {
  if (l.total_cents_override !== null) return Math.max(0, l.total_cents_override);
  const price = Math.max(0, typedDecimal(l.price));
  const qty = Math.max(0, typedDecimal(l.qty));
  return Math.round(Math.round(price * 100) * qty);
}

export function sideTotal(lines: readonly ExchangeLine[]): number {
  return lines.filter(isFilled).reduce((s, l) => s + editorLineAmount(l), 0);
}

/** What the editor settles: nothing, the whole difference, or the typed part of it. */
export function editorSettled(mode: SettleMode, difference: number, typed: string): number {
  const size = Math.abs(difference);
  if (mode === 'full') return size;
  if (mode === 'partial') return Math.min(size, Math.max(0, Math.round(typedDecimal(typed) * 100)));
  return 0;
}

/** A typed batch as it is stored: upper case, spaces removed. */
export const typedBatch = (text: string): string => text.replace(/\s+/g, '').toUpperCase();

/** The request of a form: only lines with an item; quantities in base units, prices per base unit. */
export function exchangeRequestOf(form: ExchangeForm, today: string, mode: BatchFulfillmentMode | undefined): ExchangeRequest {
  const base = (l: ExchangeLine) => {
    const qty = typedDecimal(l.qty);
    const factor = l.unit && l.unit_factor > 0 ? l.unit_factor : 1;
    const baseQty = qty * factor;
    const amount = editorLineAmount(l);
    return { variant_id: l.variant_id ?? '', qty: baseQty, total_cents: amount, rate: baseQty > 0 ? Math.round(amount / baseQty) : 0, unit: l.unit, unit_factor: factor };
  };
  const give = form.give
    .filter((l) => l.variant_id)
    .map((l) => {
      const b = base(l);
      return { variant_id: b.variant_id, qty: b.qty, price_cents: b.rate, total_cents: b.total_cents, unit: b.unit, unit_factor: b.unit_factor, ...(l.serials.length ? { serial_unit_ids: l.serials.map((s) => s.id ?? '') } : {}) };
    });
  const get = form.get
    .filter((l) => l.variant_id)
    .map((l) => {
      const b = base(l);
      const batch = typedBatch(l.batch_no);
      return {
        variant_id: b.variant_id,
        qty: b.qty,
        cost_cents: b.rate,
        total_cents: b.total_cents,
        unit: b.unit,
        unit_factor: b.unit_factor,
        batch_no: batch || null,
        expiry_date: l.expiry_date || null,
        expiry_status: l.expiry_status || null,
        ...(l.serials.length ? { serials: l.serials.map((s) => ({ serial_no: s.serial_no, condition: s.condition, compliance_status: s.compliance_status ?? null })) } : {}),
      };
    });
  const difference = sideTotal(form.give) - sideTotal(form.get);
  const settled = editorSettled(form.settle_mode, difference, form.settled);
  return {
    party_type: form.party_type,
    party_id: form.party_id ?? '',
    give,
    get,
    settled_cents: settled,
    settle_method: form.method,
    settle_account_id: settled > 0 ? form.account_id : null,
    exchange_date: today,
    note: form.note.trim() || null,
    batchFulfillmentMode: mode === 'manual' || !mode ? 'fefo' : mode,
  };
}

/** What the checks on save need to know of an item. */
export interface LineFacts {
  is_serialized: boolean;
  is_fractional: boolean;
  has_alt_units: boolean;
  track_quantity: boolean;
  /** Decimal base units on hand. */
  qty: number;
}

export type LineErrorCode = 'product' | 'units' | 'unitTwice' | 'duplicate' | 'qty' | 'whole' | 'stock' | 'price';
export interface LineError {
  code: LineErrorCode;
  /** The line number it clashes with, the stock left, the repeated serial, or the money rule's problem with a price. */
  detail?: string;
}

export interface ExchangeFormErrors {
  party?: true;
  give?: true;
  get?: true;
  settle?: 'required' | 'tooMuch';
  lines: Record<string, LineError>;
}

/** The checks of a form on save; no errors means it may be sent. */
export function checkExchangeForm(form: ExchangeForm, facts: (variantId: string) => LineFacts | undefined): ExchangeFormErrors {
  const errors: ExchangeFormErrors = { lines: {} };
  if (!form.party_id) errors.party = true;
  if (!form.give.some(isFilled)) errors.give = true;
  if (!form.get.some(isFilled)) errors.get = true;
  for (const side of ['give', 'get'] as const) {
    const seenUnits = new Set<string>();
    const seenItems = new Map<string, number>();
    const lineError = (l: ExchangeLine, i: number): LineError | null => {
      const f = l.variant_id ? facts(l.variant_id) : undefined;
      if (!l.variant_id || !f) return { code: 'product' };
      if (f.is_serialized) {
        if (!l.serials.length) return { code: 'units' };
        for (const s of l.serials) {
          const key = side === 'give' ? (s.id ?? s.serial_no) : s.serial_no.replace(/[^A-Za-z0-9]/g, '').toLowerCase();
          if (seenUnits.has(key)) return { code: 'unitTwice', detail: s.serial_no };
          seenUnits.add(key);
        }
      }
      if (side === 'give') {
        const itemKey = `${l.variant_id}\u0000${l.unit ?? ''}`;
        const first = seenItems.get(itemKey);
        if (first !== undefined && !f.is_serialized) return { code: 'duplicate', detail: String(first + 1) };
        seenItems.set(itemKey, i);
      }
      const qty = typedDecimal(l.qty);
      if (!(qty > 0)) return { code: 'qty' };
      if (!Number.isInteger(qty) && !(f.is_fractional && !f.has_alt_units)) return { code: 'whole' };
      if (side === 'give' && f.track_quantity && !f.is_serialized) {
        const left = Math.floor(f.qty / (l.unit && l.unit_factor > 0 ? l.unit_factor : 1));
        if (qty > left) return { code: 'stock', detail: String(Math.max(0, left)) };
      }
      if (l.total_cents_override === null) {
        // The one money rule: a refused price carries its problem, so the line says the item editor's words.
        const price = readTypedMoney(l.price);
        if (price.kind === 'blank') return { code: 'price' };
        if (price.kind === 'refused') return { code: 'price', detail: price.problem };
      }
      return null;
    };
    form[side].forEach((l, i) => {
      if (!isFilled(l)) return;
      const found = lineError(l, i);
      if (found) errors.lines[l.key] = found;
    });
  }
  const difference = sideTotal(form.give) - sideTotal(form.get);
  if (form.settle_mode === 'partial' && difference !== 0) {
    const typed = Math.round(typedDecimal(form.settled) * 100);
    if (!(typed > 0)) errors.settle = 'required';
    else if (typed >= Math.abs(difference)) errors.settle = 'tooMuch';
  }
  return errors;
}

export const hasErrors = (e: ExchangeFormErrors): boolean => Boolean(e.party ?? e.give ?? e.get ?? e.settle) || Object.keys(e.lines).length > 0;

/** The form holds nothing worth keeping as a draft. */
export const isBlankExchange = (f: ExchangeForm): boolean => !f.party_id && !f.party_name.trim() && !f.give.some(isFilled) && !f.get.some(isFilled) && !f.note.trim();
