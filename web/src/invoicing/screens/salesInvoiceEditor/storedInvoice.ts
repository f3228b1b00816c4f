/**
 * The invoice being edited, read back into the editor once the variants are
 * there: its lines, customer, salesman and payment, what was returned off
 * it, its serial units and what it held; a cancelled or missing one goes
 * back to the list.
 */
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import type { NavigateFunction } from 'react-router';
import type { CatalogVariant } from '../../../catalogue/products';
import { getSerialUnitsForSale, type SerialUnit } from '../../../catalogue/serials';
import { rowsFromStored, storedPaymentMode, type DiscountMode } from '../../editorLines';
import { getInvoiceAdvanceAllowance, getInvoiceForPrint } from '../../queries';
import { getReturnableItems } from '../../returnable';
import { blankExtra, editSnapshot, savedBase, type EditBase, type EditorExtra, type InvoiceForm, type Picked } from './form';

export interface StoredInvoiceDeps {
  variants: readonly CatalogVariant[];
  byId: ReadonlyMap<string, CatalogVariant>;
  discountMode: DiscountMode;
  manualBatches: boolean;
  me: Picked | null;
  navigate: NavigateFunction;
  setForm: Dispatch<SetStateAction<InvoiceForm>>;
  setExtra: Dispatch<SetStateAction<EditorExtra>>;
}

/** Reads the invoice `invoiceId` (none for a new one) into the editor. */
export function useStoredInvoice(invoiceId: string | null, { variants, byId, discountMode, manualBatches, me, navigate, setForm, setExtra }: StoredInvoiceDeps) {
  const editing = invoiceId !== null;
  const [loadingEdit, setLoadingEdit] = useState(editing);
  const [editBase, setEditBase] = useState<EditBase | null>(null);
  const [ownUnits, setOwnUnits] = useState<SerialUnit[]>([]);

  const loadedEdit = useRef(false);
  useEffect(() => {
    if (!invoiceId || loadedEdit.current || variants.length === 0) return;
    loadedEdit.current = true;
    void (async () => {
      const doc = await getInvoiceForPrint(invoiceId);
      if (doc?.type !== 'invoice' || doc.status === 'cancelled') {
        void navigate('/sales', { replace: true });
        return;
      }
      const [allowance, returnable, units] = await Promise.all([
        getInvoiceAdvanceAllowance(doc.customer_id, doc.id),
        getReturnableItems(doc.id),
        getSerialUnitsForSale({ invoiceId: doc.id }).catch(() => []),
      ]);
      setOwnUnits(units);
      let n = 0;
      const items = rowsFromStored(
        doc.items.map((l) => ({ ...l, product_id: byId.get(l.variant_id)?.id ?? null })),
        discountMode,
        manualBatches,
        (v) => Boolean(byId.get(v)?.is_serialized),
        () => `e${++n}`,
      );
      const returnedMap = new Map<string, { variant_id: string; unit: string | null; name: string; returned: number; sold: number }>();
      for (const r of returnable) {
        if (r.returned_qty <= 0) continue;
        const k = `${r.variant_id}|${r.unit ?? ''}`;
        const e = returnedMap.get(k) ?? { variant_id: r.variant_id, unit: r.unit, name: r.product_name, returned: 0, sold: 0 };
        e.returned += r.returned_qty;
        e.sold += r.original_qty;
        returnedMap.set(k, e);
      }
      const nextForm: InvoiceForm = {
        items,
        discount: (() => {
          const manual = Math.max(0, doc.discount_cents - doc.promo_discount_cents);
          return manual > 0 ? (discountMode === 'amount' ? String(manual / 100) : String(Math.round((manual * 10000) / Math.max(1, doc.subtotal_cents)) / 100)) : '';
        })(),
        paid: String(doc.paid_cents / 100),
        note: doc.note ?? '',
      };
      const nextExtra: EditorExtra = {
        ...blankExtra(doc.salesman_id ? { id: doc.salesman_id, name: doc.salesman_name ?? '' } : me),
        customerInput: doc.customer_name ?? '',
        selectedCustomer: { id: doc.customer_id, name: doc.customer_name ?? '' },
        regionInput: doc.region_name ?? '',
        paymentMode: storedPaymentMode(doc),
      };
      setForm(nextForm);
      setExtra(nextExtra);
      setEditBase({
        customerId: doc.customer_id,
        heldUnpaid: Math.max(0, doc.total_cents - doc.paid_cents - doc.advance_cents),
        allowance,
        returned: [...returnedMap.values()],
        held: doc.items.reduce<Record<string, number>>((m, l) => ({ ...m, [l.variant_id]: (m[l.variant_id] ?? 0) + l.qty * (l.unit_factor || 1) }), {}),
        snapshot: editSnapshot(nextForm, nextExtra),
        version: { edit_count: doc.edit_count, updated_at: doc.updated_at ?? null },
      });
      setLoadingEdit(false);
    })().catch((err: unknown) => {
      console.error('[SalesInvoiceEditor] Failed to load invoice:', err);
      void navigate('/sales', { replace: true });
    });
  }, [invoiceId, variants.length, byId, discountMode, manualBatches, me, navigate, setForm, setExtra]);
  /** After this editor's own save: its base is the version it stored and the form as saved. */
  const rebase = useCallback((version: EditBase['version'], form: InvoiceForm, extra: EditorExtra) => {
    setEditBase((base) => (base ? savedBase(base, version, form, extra) : base));
  }, []);
  return { loadingEdit, editBase, ownUnits, rebase };
}
