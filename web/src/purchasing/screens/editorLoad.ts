/**
 * The purchase being edited, read back into the form once the products are
 * known: its lines (and their serial units), what it had paid and from
 * which account, what is already sold off it and sent back, and its stored
 * attachments.
 */
import { useEffect, useState, type Dispatch, type SetStateAction } from 'react';
import { useAttachmentStore } from '../../catalogue/attachmentStore';
import type { MediaRow } from '../../catalogue/media';
import type { CatalogVariant } from '../../catalogue/products';
import { getSerialUnitsForPurchase } from '../../catalogue/serials';
import type { Translator } from '../../i18n';
import { accountForPurchasePayments } from '../../ledger/partyLedger';
import { formatMoneyPlain } from '../../lib/money';
import { getPurchaseReturnsDetailed, type DetailedPurchaseReturn } from '../queries';
import { getPurchaseSoldQuantities, type PurchaseSoldQuantity } from '../returns';
import { usePurchaseStore } from '../store';
import { rowFromLine, serialsOnRows, type PurchaseForm } from './editorForm';

export interface StoredPurchaseDeps {
  variants: readonly CatalogVariant[];
  byId: ReadonlyMap<string, CatalogVariant>;
  setForm: Dispatch<SetStateAction<PurchaseForm>>;
  setFormError: Dispatch<SetStateAction<string | null>>;
  t: Translator;
}

/** Reads the purchase `purchaseId` (none for a new one) into the form. */
export function useStoredPurchase(purchaseId: string | null, { variants, byId, setForm, setFormError, t }: StoredPurchaseDeps) {
  const editing = purchaseId !== null;
  const [loaded, setLoaded] = useState(!editing);
  const [storedStatus, setStoredStatus] = useState<string | null>(null);
  /** What a received purchase being edited had paid: only money paid beyond it leaves from the account picked now. */
  const [storedPaid, setStoredPaid] = useState(0);
  const [storedMedia, setStoredMedia] = useState<MediaRow[]>([]);
  /** What is already sold off the purchase being edited (received purchases only). */
  const [sold, setSold] = useState<PurchaseSoldQuantity[]>([]);
  /** The live returns sent back against the purchase being edited. */
  const [returns, setReturns] = useState<DetailedPurchaseReturn[]>([]);

  // An edited purchase is read once the products are known (for the line names).
  useEffect(() => {
    if (!purchaseId || loaded || variants.length === 0) return;
    let live = true;
    void usePurchaseStore.getState().ensurePurchaseLoaded(purchaseId).then((p) => {
      if (!live) return;
      if (!p) {
        setFormError(t('serviceErrors.purchaseNotFound'));
        setLoaded(true);
        return;
      }
      setStoredStatus(p.status);
      setStoredPaid(p.status === 'received' ? p.paid_cents : 0);
      // Purchases kept before the account was stored name it on their newest payment only.
      if (p.status === 'received' && p.paid_cents > 0 && !p.account_id) {
        void accountForPurchasePayments(p.id).then(
          (accountId) => { if (live && accountId) setForm((f) => (f.accountId ? f : { ...f, accountId })); },
          () => undefined,
        );
      }
      const rows = p.items.map((l) => rowFromLine(l, byId.get(l.variant_id), p.invoice_no));
      const serialized = (variantId: string) => byId.get(variantId)?.is_serialized === true;
      if (p.items.some((l) => serialized(l.variant_id))) {
        void getSerialUnitsForPurchase(p.id).then(
          (units) => {
            if (live) setForm((f) => ({ ...f, items: serialsOnRows(f.items, p.items.map((l) => l.id), units, serialized) }));
          },
          () => undefined,
        );
      }
      if (p.status === 'received') {
        void getPurchaseSoldQuantities(p.id).then((rows) => { if (live) setSold(rows); }, () => undefined);
      }
      setForm({
        supplierId: p.supplier_id,
        supplierInput: p.supplier_name ?? '',
        purchaseNo: p.invoice_no ?? '',
        date: p.purchase_date ?? '',
        items: rows,
        discount: p.discount_cents ? formatMoneyPlain(p.discount_cents) : '',
        bilty: p.freight_cents ? formatMoneyPlain(p.freight_cents) : '',
        mode: p.advance_cents > 0 ? 'advance' : p.paid_cents <= 0 ? 'unpaid' : p.paid_cents >= p.total_cents ? 'full' : 'partial',
        paid: p.paid_cents > 0 && p.paid_cents < p.total_cents ? formatMoneyPlain(p.paid_cents) : '',
        accountId: p.account_id,
        recordType: p.record_type,
        manualTotal: p.record_type === 'attachment_only' ? formatMoneyPlain(p.total_cents) : '',
        note: p.note ?? '',
      });
      setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, [purchaseId, loaded, variants.length, byId, t, setForm, setFormError]);

  useEffect(() => {
    if (!purchaseId) return;
    let live = true;
    void useAttachmentStore.getState().getEntityMedia('purchases', purchaseId).then((rows) => { if (live) setStoredMedia(rows); });
    return () => { live = false; };
  }, [purchaseId]);

  // Read apart from the form, which is read again once loaded: only a received purchase has returns.
  useEffect(() => {
    if (!purchaseId) return;
    let live = true;
    void getPurchaseReturnsDetailed(purchaseId).then((rows) => { if (live) setReturns(rows); }, () => undefined);
    return () => { live = false; };
  }, [purchaseId]);
  return { loaded, storedStatus, storedPaid, sold, returns, storedMedia, setStoredMedia };
}
