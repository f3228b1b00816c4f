/**
 * `PurchaseEditor`: the pages "/purchases/new" and "/purchases/edit/:id" on
 * which a delivery is typed off the supplier's bill, line by line with the
 * keyboard or a wedge scanner: quantity in the base or an alternate unit,
 * cost, batch and expiry, then discount, bilty and payment. It is saved as a
 * draft or received. A new purchase is kept as a draft while typing
 * ("quillmer-purchase-draft"); an edited one is protected by the leave guard.
 *
 * Keys: Enter in a row's boxes starts the next line; Enter elsewhere never
 * submits.
 */
import { CircleHelpIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useNavigate, useParams } from 'react-router';
import { useAuthStore } from '../../auth/store';
import type { CatalogVariant } from '../../catalogue/products';
import { useVariantStore } from '../../catalogue/stores';
import { parseAltUnits } from '../../catalogue/units';
import { useI18n } from '../../i18n';
import { useLeaveGuard } from '../../lib/leaveGuard';
import { formatMoneyPlain } from '../../lib/money';
import { useSupplierStore } from '../../parties/supplierStore';
import { buildItemPickerOptions, type ItemPickerOption } from '../../catalogue/itemPicker';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { DateField } from '../../ui/DateField';
import { DraftAutosave, draftIdSlot, readDraft, removeDraft } from '../../ui/DraftAutosave';
import { useToastStore } from '../../ui/toasts';
import { UnsavedChangesDialog } from '../../ui/EditorParts';
import { Input } from '../../ui/form';
import type { SuggestionItem } from '../../ui/search-select';
import { usePurchaseStore } from '../store';
import { useAttachmentStore } from '../../catalogue/attachmentStore';
import { PhoneLineDialog } from '../../ui/PhoneLineDialog';
import { focusLineCell as focusCell, usePhoneLines } from '../../ui/phoneLines';
import { BillUploader } from './PurchaseAttachments';
import { PurchaseHelp } from './PurchaseHelp';
import { useIsMobile } from '../../lib/useIsMobile';
import { SerialEntryDialog } from '../../catalogue/screens/SerialEntryDialog';
import { normalizeSerial } from '../../catalogue/serials';
import { prepareSave } from './editorSave';
import { lineLocked, repeatNotes, soldShort, type RepeatNote } from './editorLines';
import { useCapability } from '../../access';
import { useBatchTrackingEnabled } from '../../catalogue/stockLevels';
import { useUiPref } from '../../settings/uiPrefs';
import { blankForm, emptyRow, isBlank, linePricing, restoredForm, type FieldErrors, type PurchaseForm, type PurchaseRow } from './editorForm';
import { netReturns } from '../printLines';
import { purchaseFigures } from './editorFigures';
import { purchaseInput, saveDeps, saveFailure, validatePurchase } from './editorSubmit';
import { lineCells as purchaseLineCells, type LineCellContext } from './editorLineCells';
import { useSupplierLastCosts } from './editorLastCosts';
import { useStoredPurchase } from './editorLoad';
import { editorKey, rowKey, useLineScan } from './editorKeys';
import { SupplierField, useAdvanceAllowance, useSupplierDialog } from './PurchaseSupplierField';
import { PurchaseLineTable } from './PurchaseLineTable';
import { PurchaseTotals } from './PurchaseTotals';
import { PurchaseSoldWarning } from './PurchaseSoldWarning';

export const PURCHASE_DRAFT_KEY = 'quillmer-purchase-draft';

/** Route component of both pages. */
export function PurchaseEditorPage() {
  const { id } = useParams();
  return <PurchaseEditor key={id ?? 'new'} purchaseId={id ?? null} />;
}

export function PurchaseEditor({ purchaseId }: { purchaseId: string | null }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const variants = useVariantStore((s) => s.variants);
  const editing = purchaseId !== null;
  // Wholesale prices matter only to a business that writes sales invoices.
  const showWholesale = useCapability('sales_invoices');

  const [form, setForm] = useState<PurchaseForm>(() => {
    const draft = editing ? null : readDraft<PurchaseForm, null>(PURCHASE_DRAFT_KEY)?.form;
    return draft ? restoredForm(draft) : blankForm();
  });
  const [errors, setErrors] = useState<FieldErrors>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [dirty, setDirty] = useState(false);
  const [clearAsk, setClearAsk] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const phone = useIsMobile();
  /** The batch and expiry columns: the business must track batches; this device may switch them off. */
  const batchesInUse = useBatchTrackingEnabled();
  const [batchPref, setBatchPref] = useUiPref('purchases.batchExpiry');
  // The question keeps its wording while it closes.
  const [batchAsk, setBatchAsk] = useState<{ on: boolean; open: boolean }>({ on: true, open: false });
  const [batchCleared, setBatchCleared] = useState<number | null>(null);
  /** The row whose serial numbers are being entered. */
  const [serialsFor, setSerialsFor] = useState<string | null>(null);
  /** Files chosen to go with the save. */
  const [files, setFiles] = useState<File[]>([]);
  const focusedRow = useRef<number | null>(null);
  /** The options the last product search offered, by id: a cache the choice reads, never drawn. */
  const [optionsById] = useState(() => new Map<string, ItemPickerOption<CatalogVariant>>());

  useEffect(() => {
    void useVariantStore.getState().fetchVariants();
    void useSupplierStore.getState().fetchSuppliers();
  }, []);

  const byId = useMemo(() => new Map(variants.map((v) => [v.variant_id, v])), [variants]);

  const { loaded, storedStatus, storedPaid, sold, returns, storedMedia, setStoredMedia } = useStoredPurchase(purchaseId, { variants, byId, setForm, setFormError, t });
  const allowance = useAdvanceAllowance(form.supplierId, purchaseId);
  const { lastCostOn, days: lastCostDays, lastCostFor } = useSupplierLastCosts(form.supplierId, purchaseId);

  const { openLine, setOpenLine, showCell, trackLineFocus, forgetLineFocus } = usePhoneLines(phone, (key) => form.items.some((r) => r.key === key));
  const update = (next: (f: PurchaseForm) => PurchaseForm) => {
    setDirty(true);
    setForm(next);
  };
  const setRow = (index: number, next: (r: PurchaseRow) => PurchaseRow) => {
    update((f) => ({ ...f, items: f.items.map((r, i) => (i === index ? next(r) : r)) }));
  };
  const addRow = () => {
    const row = emptyRow();
    update((f) => ({ ...f, items: [...f.items, row] }));
    showCell(row.key, 'product');
  };
  /** Removes the line unless what it brought in is sold; answers whether it went. */
  const removeRow = (index: number): boolean => {
    if (lineLocked(form.items, index, sold)) {
      setFormError(t('purchases.soldWarning.cannotRemove'));
      return false;
    }
    update((f) => ({ ...f, items: f.items.filter((_, i) => i !== index) }));
    return true;
  };
  const guard = useLeaveGuard(editing && dirty && !saving, () => { void navigate(-1); });

  const figures = purchaseFigures(form, allowance, storedPaid, returns.reduce((s, r) => s + r.total_cents, 0));
  const { lines, attachmentOnly } = figures;
  // What went back against each line, as the saved bill nets it, in the line's own unit.
  const netted = netReturns(
    form.items.map((r, i) => ({ variant_id: r.variant_id ?? '', batch_no: r.batch.trim() || form.purchaseNo.trim(), qty: lines[i]?.qty ?? 0, total_cents: 0 })),
    returns.flatMap((r) => r.items),
  );
  const returnedFor = (i: number) => {
    const factor = form.items[i]?.factor ?? 1;
    return (netted[i]?.returned_qty ?? 0) / (factor > 0 ? factor : 1);
  };

  const notes = repeatNotes(form.items);
  const noteText = (n: RepeatNote): string => {
    if (n.kind === 'batchTaken') return t('purchases.batchAlreadyOnRow').replace('{b}', n.batch).replace('{n}', String(n.row));
    if (n.kind === 'expiryClash') return t('purchases.batchNeededForExpiry').replace('{n}', String(n.row));
    return t(n.kind === 'merged' ? 'purchases.duplicateRowMerged' : 'purchases.duplicateRowSeparate').replace('{rows}', n.rows.join(', '));
  };
  const short = soldShort(form.items, sold);
  // Lines already carrying a batch or expiry (a draft, a stored purchase) keep their columns in view.
  const batchLines = form.items.filter((r) => r.batch.trim() || r.expiry.trim()).length;
  const showBatch = batchesInUse && (batchPref || batchLines > 0);
  const switchBatch = (on: boolean) => {
    setBatchAsk({ on, open: false });
    setBatchPref(on);
    setBatchCleared(null);
    if (on || batchLines === 0) return;
    update((f) => ({ ...f, items: f.items.map((r) => (r.batch || r.expiry ? { ...r, batch: '', expiry: '' } : r)) }));
    setBatchCleared(batchLines);
  };

  // ---- products and scans
  const chooseVariant = (index: number, v: CatalogVariant, unit: string | null) => {
    const alt = unit ? parseAltUnits(v.alt_units).find((u) => u.unit === unit) : undefined;
    const factor = alt?.factor ?? 1;
    const key = form.items[index]?.key ?? '';
    setRow(index, (r) => ({
      ...r,
      variant_id: v.variant_id,
      product_id: v.id,
      product_name: v.product_name,
      ...linePricing(v, alt ? alt.unit : null),
      barcode: null,
      unit: alt ? alt.unit : null,
      factor,
      cost: r.cost !== '' ? r.cost : v.cost_price_cents ? formatMoneyPlain(v.cost_price_cents * factor) : '',
      total: '',
      // A serialized product is counted by its units: the quantity follows the serials entered.
      ...(v.is_serialized ? { qty: '', serials: [], batch: '', expiry: '' } : { serials: null }),
    }));
    if (v.is_serialized) setSerialsFor(key);
    else focusCell(key, 'qty');
  };
  /** A choice in a line's product list: the variant, or one of its alternate units. */
  const pickOption = (index: number, optionId: string) => {
    const o = optionsById.get(optionId);
    if (o) chooseVariant(index, o.variant, o.unit ?? null);
  };
  const productSearch = (text: string): Promise<SuggestionItem[]> => {
    const options = buildItemPickerOptions(text, variants, { batchFulfillmentMode: 'manual', includeAltUnits: true, showStock: true });
    optionsById.clear();
    for (const o of options) optionsById.set(o.id, o);
    return Promise.resolve(options.filter((o) => o.kind !== 'product').map((o) => ({ id: o.id, name: o.name, meta: o.note, trailing: o.stock })));
  };

  const supplier = useSupplierDialog(update);
  const cameraScan = useLineScan({ variants, form, setForm, focusedRow, chooseVariant, setRow, enabled: !saving && loaded && !supplier.open && serialsFor === null });
  const rowKeys = (e: ReactKeyboardEvent) => { rowKey(e, addRow); };

  // ---- checks and save
  const focusFirstError = (e: FieldErrors) => {
    const order = ['supplier', 'opening', ...form.items.flatMap((_, i) => ['product', 'sku', 'qty', 'cost', 'total', 'price', 'basePrice', 'wholesale', 'batch', 'expiry'].map((c) => `${i}.${c}`)), 'items', 'manualTotal', 'discount', 'bilty', 'paid', 'account'];
    const first = order.find((k) => e[k]);
    if (!first) return;
    const [i, cell] = first.split('.');
    const row = cell !== undefined ? form.items[Number(i)] : undefined;
    if (row && cell) showCell(row.key, cell);
    else if (first === 'account') document.querySelector<HTMLElement>('#purchase-account button')?.focus();
    else document.getElementById(`purchase-${first}`)?.focus();
  };

  const save = async (status: 'draft' | 'received') => {
    if (saving || short.length) return;
    setFormError(null);
    const e = validatePurchase(form, status, { editing, showWholesale, figures, notes, noteText, t });
    setErrors(e);
    if (Object.keys(e).length) {
      focusFirstError(e);
      return;
    }
    setSaving(true);
    const store = usePurchaseStore.getState();
    try {
      const ready = await prepareSave(
        { id: form.supplierId, name: form.supplierInput, opening: form.openingBalance ?? '', openingPending: form.openingPending === true },
        form.items,
        byId,
        saveDeps(userId),
        {
          onSupplier: (supplierId, openingPending) => {
            setForm((f) => ({ ...f, supplierId, openingPending, openingBalance: openingPending ? f.openingBalance : '' }));
          },
          onLine: (key, ids) => {
            setForm((f) => ({ ...f, items: f.items.map((r) => (r.key === key ? { ...r, variant_id: ids.variantId, product_id: ids.productId } : r)) }));
          },
        },
      );
      const rows = form.items.map((r) => ready.lines.find((l) => l.key === r.key) ?? r) as PurchaseRow[];
      const data = purchaseInput(form, status, ready.supplierId, rows, { userId, files, figures });
      if (editing && purchaseId) {
        const { id: _id, status: _status, ...edit } = data;
        const result = await store.editPurchase({ originalPurchaseId: purchaseId, data: edit, userId });
        if (status === 'received' && storedStatus === 'draft') await store.confirmReceived(result.purchaseId, userId);
      } else {
        // The new purchase's id is kept with its draft from the first attempt until the editor is emptied.
        const saved = await store.addPurchase(data, draftIdSlot(PURCHASE_DRAFT_KEY, () => ({ form, extra: null })));
        removeDraft(PURCHASE_DRAFT_KEY);
        if (saved.alreadyStored) useToastStore.getState().show(t('purchases.alreadySaved').replace('{no}', saved.purchaseNo), 'info');
      }
      setDirty(false);
      void navigate('/purchases/invoices');
    } catch (err) {
      const failed = saveFailure(err, t);
      if ('fields' in failed) {
        setErrors(failed.fields);
        focusFirstError(failed.fields);
      } else setFormError(failed.text);
    } finally {
      setSaving(false);
    }
  };

  const reset = () => {
    removeDraft(PURCHASE_DRAFT_KEY);
    setErrors({});
    setFormError(null);
    setFiles([]);
    setForm(blankForm());
  };

  const err = (k: string) => errors[k];
  // An attachment-only purchase is saved in one step; a full one may first be kept as a draft.
  const draftLabel = attachmentOnly || (editing && storedStatus !== 'draft') ? null : editing ? t('purchases.draft.saveDraft') : t('purchases.draft.saveAsDraft');
  const saveLabel = editing ? (storedStatus !== 'draft' ? t('purchases.edit.save') : t('purchases.draft.saveAndReceive')) : attachmentOnly ? t('purchases.savePurchase') : t('purchases.receiveAndStock');
  const serialRow = serialsFor ? form.items.find((r) => r.key === serialsFor) : undefined;
  const lineOpenRow = openLine ? form.items.find((r) => r.key === openLine) : undefined;
  const lineOpen = lineOpenRow ? { index: form.items.indexOf(lineOpenRow), row: lineOpenRow } : null;
  // Serial numbers belong to units standing in stock, so such a purchase is received at once.
  const hasSerials = form.items.some((r) => (r.serials ?? []).length > 0);
  // Receiving switches stock counting on for a product that does not count it yet.
  const startsCounting = !attachmentOnly && form.items.some((r) => r.variant_id && byId.get(r.variant_id)?.track_quantity === false);
  const editorKeys = (e: ReactKeyboardEvent<HTMLFormElement>) => { editorKey(e, { loaded, saving, short, draftLabel, hasSerials, save, removeRow }); };

  const cellContext: LineCellContext = { t, byId, lines, notes, err, setRow, productSearch, pickOption, lastCostFor, showWholesale, showBatch, setSerialsFor, noteText, cameraScan, returnedFor };
  const lineCells = (row: PurchaseRow, i: number, inDialog: boolean) => purchaseLineCells(row, i, inDialog, cellContext);

  return (
    <form className="mx-auto grid max-w-6xl gap-4 p-4" data-page="purchase-editor" onSubmit={(e) => { e.preventDefault(); }} onKeyDown={editorKeys}>
      {!editing ? <DraftAutosave storageKey={PURCHASE_DRAFT_KEY} form={form} extra={null} isEmpty={(f) => isBlank(f)} disabled={saving} /> : null}
      <header className="flex flex-wrap items-center justify-between gap-2">
        <div>
          <h1 className="text-xl font-semibold">{editing ? t('purchases.edit.title') : t('purchases.newTitle')}</h1>
          <p className="text-sm text-muted-foreground">{editing ? t('purchases.edit.desc') : t('purchases.newDesc')}</p>
        </div>
        <div className="flex gap-2">
          <Button type="button" variant={helpOpen ? 'default' : 'outline'} size="sm" aria-expanded={helpOpen} onClick={() => { setHelpOpen((o) => !o); }} data-help-toggle>
            <CircleHelpIcon />
            {t('purchases.help.title')}
          </Button>
          {!editing ? (
            <Button type="button" variant="outline" size="sm" onClick={() => { setClearAsk(true); }}>
              {t('purchases.clear')}
            </Button>
          ) : null}
        </div>
      </header>
      {helpOpen ? (
        <PurchaseHelp lastCostDays={lastCostOn ? lastCostDays : null} advanceOffered={allowance > 0} phone={phone} batches={batchesInUse} wholesale={showWholesale} />
      ) : null}

      {!loaded ? <p className="text-sm text-muted-foreground">{t('purchases.edit.loading')}</p> : null}

      <section className="grid gap-3 md:grid-cols-[2fr_1fr_1fr]">
        <SupplierField form={form} update={update} editing={editing} err={err} onAddSupplier={supplier.openDialog} />
        <label className="grid gap-1 text-sm">
          <span>{t('purchases.purchaseNo')}</span>
          <Input id="purchase-no" dir="ltr" value={form.purchaseNo} placeholder={t('purchases.purchaseNoPlaceholder')} onChange={(e) => { update((f) => ({ ...f, purchaseNo: e.target.value })); }} />
        </label>
        <div className="grid gap-1 text-sm">
          <span>{t('purchases.purchaseDate')}</span>
          <DateField id="purchase-date" clearable aria-label={t('purchases.purchaseDate')} value={form.date} onChange={(day) => { update((f) => ({ ...f, date: day })); }} />
        </div>
      </section>

      <div className="grid gap-1 text-sm" role="radiogroup" aria-label={t('purchases.recordTypeFull')} data-record-type={form.recordType ?? 'full'}>
        <div className="flex flex-wrap gap-2">
          {(['full', 'attachment_only'] as const).map((kind) => (
            <Button
              key={kind}
              type="button"
              size="sm"
              role="radio"
              aria-checked={(form.recordType ?? 'full') === kind}
              variant={(form.recordType ?? 'full') === kind ? 'default' : 'outline'}
              disabled={editing && (form.recordType ?? 'full') !== kind}
              title={editing ? t('purchases.recordTypeLocked') : t(kind === 'full' ? 'purchases.recordTypeFullDesc' : 'purchases.recordTypeAttachmentOnlyDesc')}
              onClick={() => {
                if (editing || (form.recordType ?? 'full') === kind) return;
                // A copy of the bill has no lines and no discount: both are dropped on switching.
                update((f) => ({ ...f, recordType: kind, ...(kind === 'attachment_only' ? { items: [], discount: '' } : {}) }));
                setErrors({});
              }}
              data-record-type-option={kind}
            >
              {t(kind === 'full' ? 'purchases.recordTypeFull' : 'purchases.recordTypeAttachmentOnly')}
            </Button>
          ))}
        </div>
        <p className="text-xs text-muted-foreground">
          {editing ? t('purchases.recordTypeLocked') : t(attachmentOnly ? 'purchases.recordTypeAttachmentOnlyDesc' : 'purchases.recordTypeFullDesc')}
        </p>
      </div>

      {attachmentOnly ? (
        <div className="grid gap-1 rounded-md border p-3 text-sm" data-attachment-only>
          <p className="text-xs text-muted-foreground">{t('purchases.attachmentsHint')}</p>
          <label className="flex items-center gap-2">
            <span>{t('purchases.manualTotal')}</span>
            <Input
              id="purchase-manualTotal"
              inputMode="decimal"
              dir="ltr"
              className="w-32 text-end"
              placeholder={t('purchases.manualTotalPlaceholder')}
              value={form.manualTotal ?? ''}
              aria-invalid={Boolean(err('manualTotal'))}
              onChange={(e) => { update((f) => ({ ...f, manualTotal: e.target.value })); }}
            />
          </label>
          {err('manualTotal') ? <p className="text-xs text-destructive" role="alert">{err('manualTotal')}</p> : null}
        </div>
      ) : (
        <PurchaseLineTable
          items={form.items}
          phone={phone}
          lines={lines}
          errors={errors}
          err={err}
          notes={notes}
          lineCells={lineCells}
          showCell={showCell}
          focusedRow={focusedRow}
          trackLineFocus={trackLineFocus}
          forgetLineFocus={forgetLineFocus}
          rowKeys={rowKeys}
          addRow={addRow}
          removeRow={removeRow}
          batchesInUse={batchesInUse}
          showBatch={showBatch}
          onBatchSwitch={(on) => { setBatchAsk({ on, open: true }); }}
          batchCleared={batchCleared}
        />
      )}

      <section className="grid gap-4 md:grid-cols-2">
        <div className="grid content-start gap-3">
          <label className="grid content-start gap-1 text-sm">
            <span>{t('purchases.note')}</span>
            <textarea dir="auto" className="min-h-20 rounded-md border bg-transparent p-2 text-sm" placeholder={t('purchases.notePlaceholder')} value={form.note} onChange={(e) => { update((f) => ({ ...f, note: e.target.value })); }} />
          </label>
          <div className="grid gap-1 text-sm">
            <span>{t('purchases.attachments')}</span>
            <BillUploader
              files={files}
              onFilesChange={(next) => { setFiles(next); setDirty(true); }}
              media={storedMedia}
              keptNote={editing}
              onRemoveMedia={(row) => {
                void useAttachmentStore.getState().remove(row.id).then(
                  () => { setStoredMedia((m) => m.filter((x) => x.id !== row.id)); },
                  (e: unknown) => { setFormError(e instanceof Error ? e.message : String(e)); },
                );
              }}
            />
          </div>
        </div>
        <PurchaseTotals form={form} update={update} setForm={setForm} setErrors={setErrors} err={err} figures={figures} allowance={allowance} />
      </section>

      <PurchaseSoldWarning sold={sold} short={short} byId={byId} />

      {startsCounting ? <p className="text-sm text-amber-700" data-starts-counting>{t('purchases.trackQtyWillEnable')}</p> : null}
      {formError ? <p role="alert" className="text-sm text-destructive" data-form-error>{formError}</p> : null}

      <footer className="flex flex-wrap justify-end gap-2">
        {draftLabel ? (
          <Button
            type="button"
            variant="outline"
            disabled={saving || !loaded || short.length > 0 || hasSerials}
            title={hasSerials ? t('purchases.draft.serialsBlocked') : undefined}
            onClick={() => { void save('draft'); }}
            data-save-draft
          >
            {draftLabel}
          </Button>
        ) : null}
        <Button type="button" disabled={saving || !loaded || short.length > 0} onClick={() => { void save('received'); }} data-save>
          {saving ? t(files.length ? 'purchases.savingAttachments' : 'purchases.creating') : saveLabel}
        </Button>
      </footer>

      {supplier.dialog}
      {phone && lineOpen ? (
        <PhoneLineDialog
          open
          title={t('purchases.itemDialogTitle').replace('{n}', String(lineOpen.index + 1))}
          description={lineOpen.row.product_name.trim() || undefined}
          fields={lineCells(lineOpen.row, lineOpen.index, true)}
          addAnotherLabel={t('purchases.itemAddAnother')}
          removeLabel={t('purchases.deleteRowHint')}
          onAddAnother={addRow}
          onRemove={() => { if (removeRow(lineOpen.index)) setOpenLine(null); }}
          onClose={() => { setOpenLine(null); }}
          onFocus={(e) => { focusedRow.current = lineOpen.index; trackLineFocus(e); }}
          onKeyDown={(e) => {
            if ((e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'd') {
              e.preventDefault();
              if (removeRow(lineOpen.index)) setOpenLine(null);
              return;
            }
            rowKeys(e);
          }}
        />
      ) : null}
      {serialRow ? (
        <SerialEntryDialog
          open
          productName={serialRow.product_name}
          sku={serialRow.sku}
          entries={serialRow.serials ?? []}
          takenElsewhere={new Set(form.items.filter((r) => r.key !== serialRow.key).flatMap((r) => (r.serials ?? []).map((x) => normalizeSerial(x.serial_no))))}
          exemptPurchaseId={purchaseId}
          onClose={() => {
            setSerialsFor(null);
            focusCell(serialRow.key, 'cost');
          }}
          onConfirm={(list) => {
            update((f) => ({ ...f, items: f.items.map((r) => (r.key === serialRow.key ? { ...r, serials: list, qty: String(list.length) } : r)) }));
            setErrors(({ [`${form.items.indexOf(serialRow)}.qty`]: _gone, ...rest }) => rest);
          }}
        />
      ) : null}
      <ConfirmDialog
        open={clearAsk}
        onOpenChange={setClearAsk}
        title={t('purchases.clearDialog.title')}
        description={t('purchases.clearDialog.description')}
        confirmText={t('purchases.clearDialog.confirm')}
        onConfirm={() => { setClearAsk(false); reset(); }}
      />
      <ConfirmDialog
        open={batchAsk.open}
        onOpenChange={(open) => { setBatchAsk((a) => ({ ...a, open })); }}
        title={t(batchAsk.on ? 'purchases.batchExpiryOnTitle' : 'purchases.batchExpiryOffTitle')}
        description={
          batchAsk.on
            ? t('purchases.batchExpiryOnDesc')
            : [t('purchases.batchExpiryOffDesc'), batchLines ? t('purchases.batchExpiryOffClears').replace('{n}', String(batchLines)) : ''].filter(Boolean).join(' ')
        }
        confirmText={t(batchAsk.on ? 'purchases.batchExpiryOnConfirm' : 'purchases.batchExpiryOffConfirm')}
        onConfirm={() => { switchBatch(batchAsk.on); }}
      />
      <UnsavedChangesDialog guard={guard} />
    </form>
  );
}
