/**
 * Printing and sharing a purchase: the data its print needs
 * (`loadPurchasePrint`), `printPurchase` / `sharePurchase` through the
 * shell's print functions into "invoice-print-container", and
 * `printPurchaseById`. Side reads that fail (business header, supplier,
 * serial units, returns, product names) fall back to empty values, so a
 * purchase always prints.
 */
import { getBusinessInfo } from '../../access/businessSettings';
import { getSerialUnitsForPurchase } from '../../catalogue/serials';
import { useVariantStore } from '../../catalogue/stores';
import { getSupplierById } from '../../parties/suppliers';
import { printDocument, safeDocumentTitle, shareDocument, type WhatsAppTarget } from '../../print';
import { buildPrintLines, purchasePrintTitleText, type PrintSerial } from '../printLines';
import { getPurchaseById, getPurchaseReturnsDetailed, type PurchaseReturnListRow } from '../queries';
import { PurchasePrintView, type PurchasePrintData } from './PurchasePrintView';

export type { PurchasePrintData } from './PurchasePrintView';

export const PURCHASE_PRINT_CONTAINER = 'invoice-print-container';

export const purchasePrintTitle = (p: Pick<PurchaseReturnListRow, 'invoice_no' | 'supplier_name'>): string =>
  safeDocumentTitle(purchasePrintTitleText(p.invoice_no, p.supplier_name));

const orEmpty = <T,>(job: Promise<T>, empty: T): Promise<T> => job.catch((err: unknown) => {
  console.error('[PurchasePrint] side read failed:', err);
  return empty;
});

/** Everything the print shows; null when the purchase is not there (or was deleted). */
export async function loadPurchasePrint(id: string): Promise<PurchasePrintData | null> {
  const purchase = await getPurchaseById(id);
  if (!purchase) return null;
  const variantIds = [...new Set(purchase.items.map((l) => l.variant_id))];
  const variants = useVariantStore.getState();
  const [business, supplier, serials, returns, named] = await Promise.all([
    orEmpty(getBusinessInfo(), null),
    purchase.supplier_id ? orEmpty(getSupplierById(purchase.supplier_id), null) : null,
    orEmpty(getSerialUnitsForPurchase(purchase.id), []),
    purchase.type === 'invoice' ? orEmpty(getPurchaseReturnsDetailed(purchase.id), []) : [],
    orEmpty(Promise.all(variantIds.map((v) => variants.ensureVariantLoaded(v))), []),
  ]);
  const names = new Map(named.flatMap((v) => (v ? [[v.variant_id, { name: v.product_name || v.name, sku: v.sku }] as const] : [])));
  const units: PrintSerial[] = serials.map((s) => ({ id: s.id, variant_id: s.variant_id, purchase_item_id: s.purchase_item_id, serial_no: s.serial_no, condition: s.condition, cost_cents: s.cost_cents, compliance_status: s.compliance_status }));
  return { purchase, business, supplier, lines: buildPrintLines(purchase.items, names, units), returns };
}

const view = (d: PurchasePrintData) => <PurchasePrintView data={d} />;

export function printPurchase(d: PurchasePrintData): Promise<void> {
  return printDocument(view(d), purchasePrintTitle(d.purchase), { containerId: PURCHASE_PRINT_CONTAINER, brandBanner: true });
}

/** Shares the print as a PDF, with the messaging app and the supplier's number when the user picks them. */
export function sharePurchase(d: PurchasePrintData, whatsapp?: WhatsAppTarget | null): Promise<void> {
  return shareDocument(view(d), purchasePrintTitle(d.purchase), { containerId: PURCHASE_PRINT_CONTAINER, brandBanner: true, whatsapp: whatsapp ?? null });
}

/** Loads and prints; a purchase that is not there prints nothing. */
export async function printPurchaseById(id: string): Promise<void> {
  const data = await loadPurchasePrint(id);
  if (data) await printPurchase(data);
}
