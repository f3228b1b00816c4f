/**
 * `SalesInvoiceEditor`: the pages "/sales/new" and "/sales/edit/:id" on
 * which an invoice is typed line by line with the keyboard and a wedge
 * scanner. Customers, regions and products that do not exist yet are
 * created on save; promotions ("b2b"), taxes, the advance and the credit
 * limit are previewed from deferred values as the user types. A new
 * invoice is kept as a draft ("quillmer-sales-invoice-draft"); an edited
 * one is protected by the leave guard instead.
 *
 * Keys: Enter in a row's boxes starts the next line; Ctrl+D removes the
 * row; Enter elsewhere never submits; Ctrl+Enter saves and Ctrl+Shift+Enter
 * saves and prints (Cmd on Apple keyboards).
 */
import { CircleHelpIcon } from 'lucide-react';
import { useIsMobile } from '../../lib/useIsMobile';
import { SalesHelp } from './SalesHelp';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useNavigate, useParams } from 'react-router';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { usePermission } from '../../access/hooks';
import { useUserStore } from '../../access/userStore';
import { useAuthStore } from '../../auth/store';
import { newId } from '../../catalogue/context';
import { usePromotionStore } from '../../catalogue/promotions';
import type { CatalogVariant } from '../../catalogue/products';
import { getVariantBatches, type BatchRecord } from '../../catalogue/stock';
import { isExpired } from '../../catalogue/stockLevels';
import { useVariantStore } from '../../catalogue/stores';
import { useI18n } from '../../i18n';
import { substitute } from '../../i18n/lookup';
import { useLeaveGuard } from '../../lib/leaveGuard';
import { useCustomerStore } from '../../parties/customerStore';
import { useRegionStore } from '../../parties/regionStore';
import { PeekPanel, usePeekStore } from '../../pos/counter/PeekPanel';
import { SerialPickerDialog } from '../../pos/devices/SerialPickerDialog';
import { BatchPickDialog } from '../../catalogue/screens/BatchPickDialog';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { DraftAutosave, draftIdSlot, readDraft, removeDraft } from '../../ui/DraftAutosave';
import { useToastStore } from '../../ui/toasts';
import { UnsavedChangesDialog } from '../../ui/EditorParts';
import { PhoneLineDialog } from '../../ui/PhoneLineDialog';
import { focusLineCell, lineCellElement, usePhoneLines } from '../../ui/phoneLines';
import { BATCH_FULFILLMENT_MODES, type BatchFulfillmentMode } from '../allocation';
import {
  creditPanel,
  duplicateRowIndexes,
  emptyRow,
  isBlankInvoice,
  paymentFigures,
  saveBlocked,
  typedCents,
  type DiscountMode,
  type EditorRow,
} from '../editorLines';
import { freshSaveMemory, invoicePriceOf, saveInvoice, type SaveStage } from './editorSave';
import { printInvoiceById } from './printInvoice';
import { lineStockRoom, saveFailure, validateInvoice } from './salesInvoiceEditor/checks';
import { blankExtra, blankForm, editSnapshot, type EditorExtra, type FieldErrors, type InvoiceForm, type Picked } from './salesInvoiceEditor/form';
import { rowKey, useSaveKeys } from './salesInvoiceEditor/keys';
import { useCustomerLastPrices } from './salesInvoiceEditor/lastPrices';
import { lineCells as invoiceLineCells, type LineCellContext } from './salesInvoiceEditor/lineCells';
import { LineTable } from './salesInvoiceEditor/LineTable';
import { ReturnedNotice, SaveOverlay } from './salesInvoiceEditor/Notices';
import { PartyFields } from './salesInvoiceEditor/PartyFields';
import { useInvoicePreview } from './salesInvoiceEditor/preview';
import { useProductOptions } from './salesInvoiceEditor/productOptions';
import { useInvoiceScan } from './salesInvoiceEditor/scan';
import { useStoredInvoice } from './salesInvoiceEditor/storedInvoice';
import { CreditPanel, InvoiceTotals } from './salesInvoiceEditor/Totals';

export const SALES_DRAFT_KEY = 'quillmer-sales-invoice-draft';

/** Route component of both pages. */
export function SalesInvoiceEditorPage() {
  const { id } = useParams();
  return <SalesInvoiceEditor key={id ?? 'new'} invoiceId={id ?? null} />;
}

export function SalesInvoiceEditor({ invoiceId }: { invoiceId: string | null }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const user = useAuthStore((s) => s.currentUser);
  const me = useMemo<Picked | null>(() => (user ? { id: user.id, name: user.name } : null), [user]);
  const settings = useBusinessSettingsStore();
  const discountMode: DiscountMode = settings.cartDiscountMode === 'amount' ? 'amount' : 'percentage';
  const batchMode: BatchFulfillmentMode = BATCH_FULFILLMENT_MODES.includes(settings.batchFulfillmentMode) ? settings.batchFulfillmentMode : 'fefo';
  const manualBatches = batchMode === 'manual';
  const mayOverridePromo = usePermission('override_promotion');
  const [helpOpen, setHelpOpen] = useState(false);
  const phone = useIsMobile();
  const variants = useVariantStore((s) => s.variants);
  const customers = useCustomerStore((s) => s.customers);
  const regions = useRegionStore((s) => s.regions);

  const editing = invoiceId !== null;
  const [form, setForm] = useState<InvoiceForm>(() => (editing ? blankForm() : (readDraft<InvoiceForm, EditorExtra>(SALES_DRAFT_KEY)?.form ?? blankForm())));
  const [extra, setExtra] = useState<EditorExtra>(() => (editing ? blankExtra(me) : (readDraft<InvoiceForm, EditorExtra>(SALES_DRAFT_KEY)?.extra ?? blankExtra(me))));
  const [errors, setErrors] = useState<FieldErrors>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [stage, setStage] = useState<SaveStage | null>(null);
  const [clearAsk, setClearAsk] = useState(false);
  const [serialFor, setSerialFor] = useState<number | null>(null);
  const [batchFor, setBatchFor] = useState<{ index: number; batches: BatchRecord[] } | null>(null);
  const memory = useRef(freshSaveMemory());
  const focusedRow = useRef<number | null>(null);

  useEffect(() => {
    void useVariantStore.getState().fetchVariants();
    void useCustomerStore.getState().fetchCustomers();
    void useRegionStore.getState().fetchRegions();
    void useUserStore.getState().fetchUsers();
    void usePromotionStore.getState().fetchPromotions();
  }, []);

  const byId = useMemo(() => new Map(variants.map((v) => [v.variant_id, v])), [variants]);
  const customer = extra.selectedCustomer ? customers.find((c) => c.id === extra.selectedCustomer?.id) : undefined;

  const { loadingEdit, editBase, ownUnits, rebase } = useStoredInvoice(invoiceId, { variants, byId, discountMode, manualBatches, me, navigate, setForm, setExtra });
  const lastPriceFor = useCustomerLastPrices(extra.selectedCustomer?.id, invoiceId, settings.features.lastPrice);

  // ---- deferred preview
  const { promo, totals } = useInvoicePreview(form, { discountMode, byId, customer, taxation: settings.features.taxation });
  const openAdvance = customer ? (editBase?.customerId === customer.id ? editBase.allowance : Math.max(0, -customer.balance_cents)) : 0;
  const pay = paymentFigures(extra.paymentMode, totals.total, typedCents(form.paid), openAdvance);
  const credit = customer ? creditPanel(customer.credit_limit_cents, customer.balance_cents, editBase?.customerId === customer.id ? editBase.heldUnpaid : 0, totals.total, pay.paid, pay.debt) : null;
  const blocked = saveBlocked({ saving: stage !== null, rowCount: form.items.length, exceeded: credit?.exceeded ?? false, mode: extra.paymentMode, paid: pay.paid, total: totals.total, appliedAdvance: pay.appliedAdvance });
  const duplicates = useMemo(() => duplicateRowIndexes(form.items, manualBatches), [form.items, manualBatches]);

  const dirty = editing && editBase !== null && editSnapshot(form, extra) !== editBase.snapshot;
  const guard = useLeaveGuard(dirty && stage === null, () => { void navigate(-1); });

  // ---- row edits
  const setRow = useCallback((index: number, next: (row: EditorRow) => EditorRow) => {
    setForm((f) => ({ ...f, items: f.items.map((r, i) => (i === index ? next(r) : r)) }));
  }, []);
  const focusCell = focusLineCell;
  const { openLine, setOpenLine, showCell, trackLineFocus, forgetLineFocus } = usePhoneLines(phone, (key) => form.items.some((r) => r.key === key));
  /** Starts the next line (the first empty one when there is one), its product box focused: on a phone in its dialog. */
  const addRow = () => {
    const empty = form.items.find((r) => !r.product_name.trim() && !r.variant_id);
    const row = empty ?? emptyRow(newId());
    if (!empty) setForm((f) => ({ ...f, items: [...f.items, row] }));
    showCell(row.key, 'product');
  };
  const removeRow = (index: number) => {
    // On a phone the line's dialog closes with it; the focus goes to the line before only in the table.
    if (phone) setOpenLine(null);
    setForm((f) => {
      const prev = f.items[index - 1] ?? f.items[index + 1];
      if (prev && !phone) focusCell(prev.key, 'product');
      return { ...f, items: f.items.filter((_, i) => i !== index) };
    });
  };

  /** Fills a row from a variant (or one of its alternate units) and opens what the item needs next. */
  const chooseVariant = (index: number, v: CatalogVariant, unit: string | null) => {
    const { price, factor, unitSku } = invoicePriceOf(v, unit);
    const last = lastPriceFor(v.variant_id, unit, factor);
    const rowKey = form.items[index]?.key ?? '';
    setRow(index, (r) => ({
      ...r,
      product_name: v.product_name,
      product_id: v.id,
      variant_id: v.variant_id,
      sku: unit ? (unitSku ?? `${v.sku ?? ''}-${unit}`) : (v.sku ?? ''),
      unit,
      unit_factor: factor,
      price: String(price / 100),
      discount: '',
      discount_cents_override: null,
      auto_price: last ? { source: 'last', invoice_no: last.doc_no ?? '', invoice_at: last.doc_at ?? '', total_cents: last.total_cents, qty: last.qty } : { source: 'list' },
      tax_rate_bps: v.tax_rate_bps,
      tax_amount_cents: v.tax_amount_cents,
      batch_no: null,
      batch_qty: null,
      serials: [],
      serial_label: '',
      scanned_barcode: null,
      qty: v.is_serialized ? '1' : r.qty || '1',
    }));
    if (settings.features.productPeek.enabled) usePeekStore.getState().hover(v.variant_id);
    if (v.is_serialized) {
      setSerialFor(index);
      return;
    }
    if (manualBatches && v.track_batches) {
      void getVariantBatches(v.variant_id).then((batches) => {
        const usable = batches.filter((b) => b.qty > 0 && !isExpired(b.expiry_date));
        if (usable.length === 1 && usable[0]) {
          const b = usable[0];
          setRow(index, (r) => ({ ...r, batch_no: b.batch_no, batch_qty: b.qty }));
          focusCell(rowKey, 'qty');
        } else setBatchFor({ index, batches });
      });
      return;
    }
    focusCell(rowKey, v.sku || unit ? 'qty' : 'sku');
  };

  const { typedCode, cameraCode } = useInvoiceScan({ variants, form, setForm, setRow, focusedRow, chooseVariant, enabled: stage === null && !loadingEdit });

  // ---- validation and save
  const stockRoom = (r: EditorRow) => lineStockRoom(r, byId, manualBatches, editBase);
  const validate = () => validateInvoice(form, extra, { t, customers, discountMode, duplicates, byId, stockRoom, pay, totals, credit });

  const focusFirstError = (e: FieldErrors) => {
    const order = ['customer', ...form.items.flatMap((_, i) => ['sku', 'qty', 'price', 'discount', 'product'].map((c) => `${i}.${c}`)), 'discount', 'paid'];
    const first = order.find((k) => e[k]);
    if (!first) return;
    const [i, cell] = first.split('.');
    if (cell !== undefined && i !== undefined) {
      const row = form.items[Number(i)];
      if (row) {
        if (phone) showCell(row.key, cell);
        else lineCellElement(row.key, cell)?.focus();
      }
    } else document.getElementById(`invoice-${first}`)?.focus();
  };

  const save = async (print: boolean) => {
    if (stage !== null || form.items.length === 0) return;
    setStage('validating');
    setFormError(null);
    const e = validate();
    setErrors(e);
    if (Object.keys(e).length > 0) {
      setStage(null);
      focusFirstError(e);
      return;
    }
    try {
      const region = extra.selectedRegion ?? (extra.regionInput.trim() && customer?.region_id ? regions.find((r) => r.id === customer.region_id && r.name === extra.regionInput.trim()) : undefined);
      const saved = await saveInvoice({
        rows: form.items,
        discountMode,
        batchMode,
        promo,
        invoiceDiscountCents: totals.invoiceDiscount,
        paidCents: pay.paid,
        advanceCents: pay.appliedAdvance,
        note: form.note,
        salesmanId: extra.selectedSalesman?.id ?? null,
        customer: { id: extra.selectedCustomer?.id ?? null, typed: extra.customerInput, regionId: region?.id ?? null, currentRegionId: customer?.region_id ?? null },
        region: { id: region?.id ?? null, typed: extra.regionInput },
        openingBalance: extra.openingBalance,
        editingId: invoiceId,
        ...(editBase ? { editingVersion: editBase.version } : {}),
        userId: user?.id ?? null,
        memory: memory.current,
        keptId: draftIdSlot(SALES_DRAFT_KEY, () => ({ form, extra })),
        onStage: setStage,
      });
      memory.current = freshSaveMemory();
      // Saved: nothing is unsaved any more, and the next save is checked against what this one stored.
      if (saved.version) rebase(saved.version, form, extra);
      if (!editing) removeDraft(SALES_DRAFT_KEY);
      // A save that found the invoice stored by an earlier attempt says so: nothing was saved twice.
      if (saved.alreadyStored) useToastStore.getState().show(t('sales.dialog.alreadySaved').replace('{no}', saved.invoiceNo), 'info');
      if (print) {
        setStage('printing');
        await printInvoiceById(saved.invoiceId);
      }
      setStage(null);
      if (print && !editing) {
        setForm(blankForm());
        setExtra(blankExtra(me));
        setErrors({});
        return;
      }
      guard.leave(() => { if (editing) void navigate(-1); else void navigate('/sales/invoices'); });
    } catch (err) {
      setStage(null);
      const failed = saveFailure(err, t);
      if ('fields' in failed) setErrors(failed.fields);
      else setFormError(failed.text);
    }
  };

  useSaveKeys(save);
  const rowKeys = (index: number, row: EditorRow) => (e: ReactKeyboardEvent) => { rowKey(e, index, row, removeRow, addRow); };
  const { productSearch, optionOf } = useProductOptions(form, variants, manualBatches);

  const reset = () => {
    setForm(blankForm());
    setExtra(blankExtra(me));
    setErrors({});
    setFormError(null);
    memory.current = freshSaveMemory();
    removeDraft(SALES_DRAFT_KEY);
  };

  if (loadingEdit) {
    return <p className="p-6 text-center text-muted-foreground" role="status">{t('sales.edit.loading')}</p>;
  }

  const saveLabel = editing ? t('sales.edit.save') : t('sales.dialog.createInvoice');
  const serialRow = serialFor !== null ? form.items[serialFor] : undefined;
  const lineOpenRow = openLine ? form.items.find((r) => r.key === openLine) : undefined;
  const lineOpen = lineOpenRow ? { index: form.items.indexOf(lineOpenRow), row: lineOpenRow } : null;

  const cellContext: LineCellContext = { t, discountMode, byId, promo, errors, stockRoom, setRow, productSearch, optionOf, typedCode, cameraCode, chooseVariant, setSerialFor, mayOverridePromo };
  const lineCells = (row: EditorRow, i: number, inDialog: boolean) => invoiceLineCells(row, i, inDialog, cellContext);

  return (
    <form
      className="flex flex-col gap-4 p-4"
      data-page="sales-invoice-editor"
      onSubmit={(e) => { e.preventDefault(); }}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && (e.target as HTMLElement).tagName === 'INPUT' && !(e.target as HTMLElement).closest('[data-row]')) e.preventDefault();
      }}
    >
      {!editing ? <DraftAutosave storageKey={SALES_DRAFT_KEY} form={form} extra={extra} isEmpty={isBlankInvoice} disabled={stage !== null} /> : null}
      <header className="flex flex-wrap items-center justify-between gap-2">
        <div>
          <h1 className="text-xl font-semibold">{editing ? t('sales.edit.title') : t('sales.dialog.title')}</h1>
          <p className="text-sm text-muted-foreground">{editing ? null : <>{t('sales.dialog.desc')} </>}{t('sales.createDesc2')}</p>
        </div>
        <div className="flex gap-2">
          <Button type="button" variant={helpOpen ? 'default' : 'outline'} size="sm" aria-expanded={helpOpen} onClick={() => { setHelpOpen((o) => !o); }} data-help-toggle>
            <CircleHelpIcon />
            {t('sales.help.title')}
          </Button>
          {!editing ? (
            <Button type="button" variant="outline" size="sm" onClick={() => { setClearAsk(true); }}>
              {t('sales.clear')}
            </Button>
          ) : null}
        </div>
      </header>
      {helpOpen ? (
        <SalesHelp
          lastPriceDays={settings.features.lastPrice.enabled ? settings.features.lastPrice.days : null}
          advanceOffered={openAdvance > 0}
          phone={phone}
          batches={manualBatches}
          gst={settings.features.gst.enabled}
          extraTax={settings.features.taxation.enabled && settings.features.taxation.extraTaxEnabled}
          mayWaiveScheme={mayOverridePromo}
        />
      ) : null}

      <PartyFields extra={extra} setExtra={setExtra} setForm={setForm} customers={customers} regions={regions} byId={byId} errors={errors} editing={editing} editBase={editBase} />

      <ReturnedNotice form={form} editBase={editBase} discountMode={discountMode} />

      <LineTable
        form={form}
        phone={phone}
        discountMode={discountMode}
        errors={errors}
        stockRoom={stockRoom}
        lineCells={lineCells}
        showCell={showCell}
        focusedRow={focusedRow}
        trackLineFocus={trackLineFocus}
        forgetLineFocus={forgetLineFocus}
        rowKeys={rowKeys}
        addRow={addRow}
        removeRow={removeRow}
        peek={settings.features.productPeek.enabled}
      />

      <section className="grid gap-4 md:grid-cols-2">
        <div className="grid gap-2">
          <label className="grid gap-1 text-sm">
            <span>{t('sales.dialog.note')}</span>
            <textarea
              dir="auto"
              className="min-h-20 rounded-md border bg-transparent p-2 text-sm"
              placeholder={t('sales.dialog.notePlaceholder')}
              value={form.note}
              onChange={(e) => { setForm((f) => ({ ...f, note: e.target.value })); }}
            />
          </label>
          <CreditPanel credit={credit} />
        </div>
        <InvoiceTotals form={form} setForm={setForm} extra={extra} setExtra={setExtra} errors={errors} discountMode={discountMode} totals={totals} pay={pay} openAdvance={openAdvance} customer={customer} />
      </section>

      {settings.features.productPeek.enabled ? <PeekPanel /> : null}
      {formError ? <p role="alert" className="text-sm text-destructive" data-form-error>{formError}</p> : null}

      <footer className="flex flex-wrap justify-end gap-2">
        <Button type="button" variant="outline" disabled={blocked} onClick={() => { void save(true); }} data-save-print>
          {substitute(t('sales.dialog.createAndPrint'), { label: saveLabel })}
        </Button>
        <Button type="button" disabled={blocked} onClick={() => { void save(false); }} data-save>
          {stage ? t('sales.dialog.creating') : saveLabel}
        </Button>
      </footer>

      <SaveOverlay stage={stage} editing={editing} />

      {phone && lineOpen ? (
        <PhoneLineDialog
          open
          title={substitute(t('sales.itemDialogTitle'), { n: String(lineOpen.index + 1) })}
          description={lineOpen.row.product_name.trim() || undefined}
          fields={lineCells(lineOpen.row, lineOpen.index, true)}
          addAnotherLabel={t('sales.itemAddAnother')}
          removeLabel={t('sales.deleteRowHint')}
          onAddAnother={() => { addRow(); }}
          onRemove={() => { removeRow(lineOpen.index); }}
          onClose={() => { setOpenLine(null); }}
          onFocus={(e) => {
            focusedRow.current = lineOpen.index;
            trackLineFocus(e);
            if (settings.features.productPeek.enabled) usePeekStore.getState().hover(lineOpen.row.variant_id);
          }}
          onKeyDown={rowKeys(lineOpen.index, lineOpen.row)}
        />
      ) : null}
      <SerialPickerDialog
        open={serialRow !== undefined && serialRow.variant_id !== null}
        onClose={() => { setSerialFor(null); }}
        productName={serialRow?.product_name ?? ''}
        sku={serialRow?.sku}
        variantId={serialRow?.variant_id ?? null}
        selectedIds={serialRow?.serials.map((s) => s.id)}
        excludeIds={form.items.filter((_, i) => i !== serialFor).flatMap((r) => r.serials.map((s) => s.id))}
        extraUnits={ownUnits.filter((u) => u.variant_id === serialRow?.variant_id)}
        onConfirm={(units) => {
          const index = serialFor;
          setSerialFor(null);
          if (index === null) return;
          const serials = units.map((u) => ({ id: u.id, label: u.serial_no ?? u.id }));
          setRow(index, (r) => ({ ...r, serials, serial_label: serials.map((s) => s.label).join(', '), qty: String(Math.max(1, serials.length)) }));
        }}
      />
      <BatchPickDialog
        open={batchFor !== null}
        title={batchFor ? (form.items[batchFor.index]?.product_name ?? '') : ''}
        batches={batchFor?.batches ?? []}
        taken={batchFor ? form.items.filter((r, i) => i !== batchFor.index && r.variant_id === form.items[batchFor.index]?.variant_id && r.batch_no).map((r) => r.batch_no ?? '') : []}
        onClose={() => { setBatchFor(null); }}
        onPick={(b) => {
          const req = batchFor;
          setBatchFor(null);
          if (!req) return;
          setRow(req.index, (r) => ({ ...r, batch_no: b.batch_no, batch_qty: b.qty }));
          const key = form.items[req.index]?.key;
          if (key) focusCell(key, 'qty');
        }}
      />
      <ConfirmDialog
        open={clearAsk}
        onOpenChange={setClearAsk}
        title={t('sales.clearDialog.title')}
        description={t('sales.clearDialog.description')}
        confirmText={t('sales.clearDialog.confirm')}
        onConfirm={() => { setClearAsk(false); reset(); }}
      />
      <UnsavedChangesDialog guard={guard} />
    </form>
  );
}
