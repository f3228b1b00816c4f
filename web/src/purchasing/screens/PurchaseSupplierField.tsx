/**
 * The purchase's supplier: picked from the list or typed as a new one (with
 * its opening payable), added through the supplier dialog, and the advance
 * the chosen one holds.
 */
import { useEffect, useMemo, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { formatMoney } from '../../lib/money';
import { SupplierFormDialog } from '../../parties/screens/SupplierFormDialog';
import { useSupplierStore } from '../../parties/supplierStore';
import { Button } from '../../ui/Button';
import { Input } from '../../ui/form';
import { SearchSelect } from '../../ui/search-select';
import { usePurchaseStore } from '../store';
import type { PurchaseForm } from './editorForm';

type Update = (next: (f: PurchaseForm) => PurchaseForm) => void;

/** The advance `chosenSupplierId` holds, this purchase's own rows left out. */
export function useAdvanceAllowance(chosenSupplierId: string | null, purchaseId: string | null): number {
  const [held, setHeld] = useState<{ supplierId: string; cents: number } | null>(null);
  // The advance the chosen supplier holds (this purchase's own rows left out).
  useEffect(() => {
    const supplierId = chosenSupplierId;
    if (!supplierId) return;
    let live = true;
    usePurchaseStore
      .getState()
      .fetchAdvanceAllowance(supplierId, purchaseId)
      .then((cents) => { if (live) setHeld({ supplierId, cents }); })
      .catch(() => { if (live) setHeld({ supplierId, cents: 0 }); });
    return () => {
      live = false;
    };
  }, [chosenSupplierId, purchaseId]);
  return held?.supplierId === chosenSupplierId ? held.cents : 0;
}

/** The add-supplier dialog: a supplier added in it becomes the purchase's. */
export function useSupplierDialog(update: Update) {
  const [supplierDialog, setSupplierDialog] = useState(false);
  const knownSupplierIds = useRef<Set<string>>(new Set());
  const openSupplierDialog = () => {
    knownSupplierIds.current = new Set(useSupplierStore.getState().suppliers.map((s) => s.id));
    setSupplierDialog(true);
  };
  const closeSupplierDialog = () => {
    setSupplierDialog(false);
    const added = useSupplierStore.getState().suppliers.find((s) => !knownSupplierIds.current.has(s.id));
    if (added) update((f) => ({ ...f, supplierId: added.id, supplierInput: added.name }));
  };
  return {
    open: supplierDialog,
    openDialog: openSupplierDialog,
    dialog: supplierDialog ? <SupplierFormDialog mode="add" onClose={closeSupplierDialog} /> : null,
  };
}

export interface SupplierFieldProps {
  form: PurchaseForm;
  update: Update;
  editing: boolean;
  err: (k: string) => string | undefined;
  onAddSupplier: () => void;
}

export function SupplierField({ form, update, editing, err, onAddSupplier }: SupplierFieldProps) {
  const { t } = useI18n();
  const suppliers = useSupplierStore((s) => s.suppliers);
  const supplierItems = useMemo(
    () => suppliers.filter((s) => s.active).map((s) => ({ id: s.id, name: s.name, meta: s.phone ?? undefined, trailing: s.balance_cents ? formatMoney(s.balance_cents) : undefined })),
    [suppliers],
  );
  /** A typed name that is none of the suppliers: it is created on save. */
  const newSupplier = !form.supplierId && form.supplierInput.trim() !== '' && !suppliers.some((s) => s.name.trim().toLowerCase() === form.supplierInput.trim().toLowerCase());
  return (
    <div className="grid gap-1 text-sm">
      <span>{t('purchases.supplierLabel')}</span>
      <div className="flex min-w-0 gap-2">
        <div className="min-w-0 flex-1">
          <SearchSelect
            id="purchase-supplier"
            aria-label={t('purchases.supplierLabel')}
            items={supplierItems}
            inputValue={form.supplierInput}
            onInputChange={(text) => {
              update((f) => (f.supplierInput === text ? f : { ...f, supplierInput: text, supplierId: null, openingPending: false }));
            }}
            value={form.supplierId ? { id: form.supplierId, name: form.supplierInput } : null}
            onSelect={(item) => { update((f) => ({ ...f, supplierId: item?.id ?? null, supplierInput: item?.name ?? f.supplierInput, mode: f.mode === 'advance' && item?.id !== f.supplierId ? 'unpaid' : f.mode })); }}
            placeholder={t('purchases.supplierPlaceholder')}
            error={Boolean(err('supplier'))}
          />
        </div>
        <Button type="button" variant="outline" size="sm" className="shrink-0" onClick={onAddSupplier} data-new-supplier>
          {t('suppliers.addSupplier')}
        </Button>
      </div>
      {err('supplier') ? <span className="text-xs text-destructive" role="alert">{err('supplier')}</span> : null}
      {newSupplier ? (
        <div className="grid gap-1" data-new-supplier-typed>
          <span className="text-xs text-muted-foreground">{t('purchases.newSupplierHint')}</span>
          {!editing ? (
            <label className="flex items-center gap-2 text-xs">
              <span>{t('purchases.openingPayable')}</span>
              <Input
                id="purchase-opening"
                inputMode="decimal"
                dir="ltr"
                className="h-8 w-28 text-end"
                value={form.openingBalance ?? ''}
                aria-invalid={Boolean(err('opening'))}
                onChange={(e) => { update((f) => ({ ...f, openingBalance: e.target.value })); }}
              />
            </label>
          ) : null}
          {err('opening') ? <span className="text-xs text-destructive" role="alert">{err('opening')}</span> : null}
        </div>
      ) : null}
    </div>
  );
}
