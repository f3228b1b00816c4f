/**
 * The purchase editor's form: a line and the whole bill as typed, a blank
 * one, a stored draft or purchase read back into it, and what a line's typed
 * figures come to.
 */
import { newId } from '../../catalogue/context';
import type { CatalogVariant } from '../../catalogue/products';
import { SELLABLE_STATUSES, type SerialUnit } from '../../catalogue/serials';
import type { EnteredSerial } from '../../catalogue/screens/SerialEntryDialog';
import { altUnitSku, parseAltUnits } from '../../catalogue/units';
import { getCurrentDate } from '../../lib/dates';
import { formatMoneyPlain } from '../../lib/money';
import { lineUnitCost } from '../printLines';
import { isAutoPurchaseBatchNo, type PurchaseRecordType } from '../rules';
import { expiryForBox, lineMoney, serialLineMoney, typedCents } from './editorMoney';
import { spreadOlderBatches } from './editorLines';

export type PurchasePaymentMode = 'unpaid' | 'full' | 'partial' | 'advance';

export interface PurchaseRow {
  key: string;
  variant_id: string | null;
  /** The product a new variant goes under; null makes (or finds) the product by its name. */
  product_id: string | null;
  product_name: string;
  /** The variant's SKU; typed for a new product. */
  sku: string;
  /** Sale price of one entered unit; written back to the catalogue on save. */
  price: string;
  /** Wholesale price of a base line; blank leaves the catalogue's. Older drafts lack it. */
  wholesale?: string;
  /** Sale price of ONE base unit, on a line in an alternate unit. Older drafts lack it. */
  basePrice?: string;
  /** A scanned code that matched nothing: the new product on this line is saved with it. */
  barcode: string | null;
  /** The alternate unit typed in; null for the base unit. */
  unit: string | null;
  factor: number;
  qty: string;
  cost: string;
  total: string;
  batch: string;
  expiry: string;
  /** The units of a serialized line; its quantity is their count. Older drafts lack it. */
  serials?: EnteredSerial[] | null;
}

export interface PurchaseForm {
  supplierId: string | null;
  supplierInput: string;
  purchaseNo: string;
  date: string;
  items: PurchaseRow[];
  discount: string;
  bilty: string;
  mode: PurchasePaymentMode;
  paid: string;
  /** The account the amount paid now leaves from; none picks the default cash account. Older drafts lack it. */
  accountId?: string | null;
  /** Opening payable of a supplier typed by name (new purchases only). */
  openingBalance?: string;
  /** The supplier was created by a save that failed before its opening payable was posted. */
  openingPending?: boolean;
  /** A copy of the bill kept with its total only, no lines ("full" when absent, as older drafts are). */
  recordType?: PurchaseRecordType;
  /** The bill total of an attachment-only purchase. */
  manualTotal?: string;
  note: string;
}

export type FieldErrors = Record<string, string>;

export const emptyRow = (key = newId()): PurchaseRow => ({
  key,
  variant_id: null,
  product_id: null,
  product_name: '',
  sku: '',
  price: '',
  wholesale: '',
  basePrice: '',
  barcode: null,
  unit: null,
  factor: 1,
  qty: '',
  cost: '',
  total: '',
  batch: '',
  expiry: '',
  serials: null,
});

/** A line of nothing, whose boxes name the table's columns. */
export const HEADER_ROW = emptyRow('header');
/** A stored draft's form with the fields older drafts lack, and their lines listing several batches spread out. */
export function restoredForm(f: PurchaseForm): PurchaseForm {
  const rows = (Array.isArray(f.items) ? f.items : []).map((r) => ({ ...emptyRow(r.key), ...r }));
  return { ...blankForm(), ...f, items: spreadOlderBatches(rows, newId) };
}
export const blankForm = (): PurchaseForm => ({
  supplierId: null,
  supplierInput: '',
  purchaseNo: '',
  date: getCurrentDate(),
  items: [],
  discount: '',
  bilty: '',
  mode: 'unpaid',
  paid: '',
  accountId: null,
  recordType: 'full',
  manualTotal: '',
  note: '',
});
export const isBlank = (f: PurchaseForm) =>
  !f.supplierId && !f.supplierInput.trim() && !(f.openingBalance ?? '').trim() && !f.purchaseNo.trim() && f.items.every((r) => !r.variant_id && !r.product_name.trim()) && !f.note.trim() && !(typedCents(f.manualTotal ?? '') > 0);

/** A stored line back as the editor's row (the automatic batch shows blank). */
export function rowFromLine(line: { variant_id: string; qty: number; unit: string | null; unit_factor: number; cost_cents: number; total_cents: number; batch_no: string; expiry_date: string | null }, v: CatalogVariant | undefined, purchaseNo: string | null): PurchaseRow {
  const factor = line.unit && line.unit_factor > 0 ? line.unit_factor : 1;
  const shown = linePricing(v, line.unit && factor !== 1 ? line.unit : null);
  return {
    key: newId(),
    variant_id: line.variant_id,
    product_id: v?.id ?? null,
    product_name: v?.product_name ?? line.variant_id,
    sku: shown.sku,
    price: shown.price,
    wholesale: shown.wholesale,
    basePrice: shown.basePrice,
    barcode: null,
    unit: line.unit && factor !== 1 ? line.unit : null,
    factor,
    qty: String(line.qty / factor),
    cost: formatMoneyPlain(lineUnitCost(line)),
    total: '',
    batch: isAutoPurchaseBatchNo(line.batch_no, purchaseNo) || line.batch_no === 'MAIN' ? '' : line.batch_no,
    expiry: expiryForBox(line.expiry_date),
  };
}

/**
 * The SKU and prices a line of `v` in `unit` shows: a base line the variant's
 * sale and wholesale prices; an alternate unit line that unit's SKU and price
 * with the variant's price as the price of one base unit.
 */
export function linePricing(v: CatalogVariant | undefined, unit: string | null): { sku: string; price: string; wholesale: string; basePrice: string } {
  if (!v) return { sku: '', price: '', wholesale: '', basePrice: '' };
  const alt = unit ? parseAltUnits(v.alt_units).find((u) => u.unit === unit) : undefined;
  if (!alt) return { sku: v.sku ?? '', price: formatMoneyPlain(v.price_cents), wholesale: v.wholesale_price_cents ? formatMoneyPlain(v.wholesale_price_cents) : '', basePrice: '' };
  return { sku: altUnitSku(alt.unit, v.sku, alt.sku), price: alt.price_cents !== undefined ? formatMoneyPlain(alt.price_cents) : '', wholesale: '', basePrice: formatMoneyPlain(v.price_cents) };
}

/** What a row's typed figures come to, or null while they cannot be read: a serialized row counts its units. */
export function typedRowMoney(r: PurchaseRow) {
  if (r.serials) return serialLineMoney({ cost: r.cost, factor: r.factor, costs: r.serials.map((s) => s.cost) });
  return lineMoney({ qty: r.qty, cost: r.cost, total: r.total, factor: r.factor });
}
/** What a row sends: nothing until it names a variant (a new product gets one on save). */
export const rowMoney = (r: PurchaseRow) => (r.variant_id ? typedRowMoney(r) : null);

/** The stored units back on the rows: a row takes the units of its own line, then units of its variant no line has taken. */
export function serialsOnRows(rows: PurchaseRow[], lineIds: readonly string[], units: readonly SerialUnit[], serialized: (variantId: string) => boolean): PurchaseRow[] {
  const given = new Set<string>();
  const entry = (u: SerialUnit): EnteredSerial => ({
    serial_no: u.serial_no ?? u.id,
    condition: u.condition === 'used' || u.condition === 'refurb' ? u.condition : 'new',
    cost: u.cost_cents / 100,
    compliance_status: u.compliance_status,
    locked: !SELLABLE_STATUSES.includes(u.status),
  });
  const own = rows.map((r, i) => units.filter((u) => u.purchase_item_id === lineIds[i] && u.variant_id === r.variant_id));
  own.flat().forEach((u) => given.add(u.id));
  return rows.map((r, i) => {
    if (!r.variant_id || !serialized(r.variant_id)) return r;
    const mine = [...(own[i] ?? [])];
    for (const u of units) {
      if (given.has(u.id) || u.variant_id !== r.variant_id || u.purchase_item_id) continue;
      given.add(u.id);
      mine.push(u);
    }
    return { ...r, serials: mine.map(entry), qty: String(mine.length), total: '' };
  });
}
