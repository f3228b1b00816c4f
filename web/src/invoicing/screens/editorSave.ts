/**
 * The invoice editor's save path after validation: the region, the
 * customer (with its opening balance), the new products, then the lines and
 * the header through the invoice store. What it creates is written back
 * into `created` as it goes, so a retry after a failure further on reuses
 * the same region, customer, opening balance and products and creates
 * nothing twice. The new invoice's id is kept with the editor's draft from
 * the first attempt on, so even a retry after a reload stores it once.
 */
import { normalizeProductName } from '../../catalogue/labels';
import { parseAltUnits } from '../../catalogue/units';
import { useVariantStore } from '../../catalogue/stores';
import { useCustomerStore } from '../../parties/customerStore';
import { useRegionStore } from '../../parties/regionStore';
import { translate } from '../../i18n';
import { roundHalfUp } from '../../lib/rounding';
import type { PromotionResult } from '../../catalogue/promo';
import type { BatchFulfillmentMode } from '../allocation';
import { serviceLines, typedCents, type DiscountMode, type EditorRow } from '../editorLines';
import type { InvoiceInput } from '../create';
import type { InvoiceVersion } from '../edit';
import { useSalesInvoiceStore } from '../store';

/** What one save attempt made, kept by the page between attempts. */
export interface SaveMemory {
  regionId: string | null;
  regionName: string | null;
  customerId: string | null;
  customerName: string | null;
  openingBalancePosted: boolean;
  /** Created product variants by row key. */
  variants: Record<string, string>;
}

export const freshSaveMemory = (): SaveMemory => ({
  regionId: null,
  regionName: null,
  customerId: null,
  customerName: null,
  openingBalancePosted: false,
  variants: {},
});

export type SaveStage = 'validating' | 'products' | 'saving' | 'updating' | 'printing';

export interface SaveRequest {
  rows: readonly EditorRow[];
  discountMode: DiscountMode;
  batchMode: BatchFulfillmentMode;
  promo: PromotionResult;
  invoiceDiscountCents: number;
  paidCents: number;
  advanceCents: number;
  note: string;
  salesmanId: string | null;
  customer: { id: string | null; typed: string; regionId: string | null; currentRegionId: string | null };
  region: { id: string | null; typed: string };
  openingBalance: string;
  editingId: string | null;
  /** The edited invoice's version as it was opened. */
  editingVersion?: InvoiceVersion;
  userId: string | null;
  memory: SaveMemory;
  /** Where a new invoice's id is kept from its first attempt until the editor is emptied. */
  keptId: { read(): string | null; keep(id: string): void };
  onStage: (stage: SaveStage) => void;
}

/** The unit a typed SKU names ("SOAP-BOX" names "box" when the word is a unit of measure). */
function unitFromSku(sku: string): string | null {
  const last = sku.split('-').at(-1)?.trim().toLowerCase() ?? '';
  return ['pcs', 'box', 'kg', 'g', 'ltr', 'ml', 'dozen', 'pack', 'carton', 'm'].includes(last) ? last : null;
}

async function resolveRegion(req: SaveRequest): Promise<string | null> {
  if (req.region.id) return req.region.id;
  const typed = req.region.typed.trim();
  if (!typed) return null;
  if (req.memory.regionId && req.memory.regionName === typed) return req.memory.regionId;
  const id = await useRegionStore.getState().findOrCreate(typed);
  req.memory.regionId = id;
  req.memory.regionName = typed;
  return id;
}

async function resolveCustomer(req: SaveRequest, regionId: string | null): Promise<string> {
  const customers = useCustomerStore.getState();
  if (req.customer.id) {
    if (regionId && regionId !== req.customer.currentRegionId) await customers.editCustomer(req.customer.id, { region_id: regionId }, req.userId);
    return req.customer.id;
  }
  const name = req.customer.typed.trim() || translate('sales.walkInCustomer');
  let id = req.memory.customerId && req.memory.customerName === name ? req.memory.customerId : null;
  if (!id) {
    id = await customers.findOrCreate(name);
    req.memory.customerId = id;
    req.memory.customerName = name;
  }
  const opening = typedCents(req.openingBalance);
  if (req.customer.typed.trim() && opening > 0 && !req.memory.openingBalancePosted) {
    await customers.addOpeningBalance(id, opening, req.userId);
    req.memory.openingBalancePosted = true;
  }
  if (regionId) await customers.editCustomer(id, { region_id: regionId }, req.userId);
  return id;
}

async function resolveProducts(req: SaveRequest): Promise<Map<string, string>> {
  const out = new Map<string, string>();
  const variants = useVariantStore.getState();
  for (const row of req.rows) {
    if (row.variant_id) {
      out.set(row.key, row.variant_id);
      continue;
    }
    const kept = req.memory.variants[row.key];
    if (kept) {
      out.set(row.key, kept);
      continue;
    }
    const sku = normalizeProductName(row.sku);
    const ids = await variants.addVariant(
      {
        name: row.product_name.trim(),
        sku,
        barcode: row.scanned_barcode,
        unit: unitFromSku(sku),
        price_cents: typedCents(row.price),
        track_quantity: false,
        track_batches: false,
        track_expiry: false,
        is_sellable: true,
        initial_qty: 0,
        min_qty: 0,
      },
      row.product_id,
    );
    req.memory.variants[row.key] = ids.variantId;
    out.set(row.key, ids.variantId);
  }
  return out;
}

/**
 * Runs the save; answers the saved invoice's id, and for a new invoice
 * whether an earlier attempt had already stored it. The memory is cleared
 * only by the caller after success.
 */
export async function saveInvoice(req: SaveRequest): Promise<{ invoiceId: string; invoiceNo: string; alreadyStored?: boolean; version?: InvoiceVersion }> {
  req.onStage('products');
  const regionId = await resolveRegion(req);
  const customerId = await resolveCustomer(req, regionId);
  const variantOf = await resolveProducts(req);
  const manual = req.batchMode === 'manual';
  const items = serviceLines(req.rows, req.discountMode, req.promo, manual, (row) => variantOf.get(row.key) ?? row.variant_id ?? '');
  const data: Omit<InvoiceInput, 'id'> = {
    customer_id: customerId,
    items,
    discount_cents: req.invoiceDiscountCents,
    promotion_id: req.promo.billPromotion?.id ?? req.promo.applied[0]?.id ?? null,
    promo_discount_cents: req.promo.billDiscountCents,
    paid_cents: req.paidCents,
    advance_cents: req.advanceCents,
    note: req.note.trim() || null,
    salesman_id: req.salesmanId,
    batchFulfillmentMode: req.batchMode,
  };
  const store = useSalesInvoiceStore.getState();
  if (req.editingId) {
    req.onStage('updating');
    const r = await store.editInvoice({ originalInvoiceId: req.editingId, data, userId: req.userId, ...(req.editingVersion ? { expectedVersion: req.editingVersion } : {}) });
    return { invoiceId: r.invoiceId, invoiceNo: r.invoiceNo, version: r.version };
  }
  req.onStage('saving');
  const r = await store.addInvoice({ ...data, user_id: req.userId }, req.keptId);
  return { invoiceId: r.invoiceId, invoiceNo: r.invoiceNo, alreadyStored: r.alreadyStored === true };
}

/** The price of a variant (or one of its alternate units) on an invoice: the unit's own, else scaled; else wholesale when set. */
export function invoicePriceOf(v: { price_cents: number; wholesale_price_cents: number; alt_units: string | null }, unit: string | null): { price: number; factor: number; unitSku: string | null } {
  if (unit) {
    const alt = parseAltUnits(v.alt_units).find((u) => u.unit === unit);
    if (alt) return { price: alt.price_cents ?? roundHalfUp(v.price_cents * alt.factor), factor: alt.factor, unitSku: alt.sku ?? null };
  }
  return { price: v.wholesale_price_cents > 0 ? v.wholesale_price_cents : v.price_cents, factor: 1, unitSku: null };
}
