/** The rows of the editor's bulk mode: one item per row under one product, with the draft that keeps them. */
import { PlusIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useI18n } from '../../i18n';
import { substitute } from '../../i18n/lookup';
import type { MessageKey } from '../../messages';
import { Button } from '../../ui/Button';
import { DialogFooter } from '../../ui/dialog';
import { Input } from '../../ui/form';
import { currentBusinessId } from '../context';
import { tidySku } from '../labels';
import { findTakenBarcodes, findTakenSkus, searchProductsByName } from '../products';
import { useVariantStore } from '../stores';
import { CameraScanButton } from '../CameraScan';
import { useIsMobile } from '../../lib/useIsMobile';
import { barcodeKey, skuKey } from '../textKeys';
import { isAltUnitBarcodeTaken } from '../units';
import { bulkRowInput, checkBulkRows, clearBulkDraft, emptyBulkRow, isEmptyBulkRow, listDuplicates, readBulkDraft, sharedOf, writeBulkDraft, type BulkDraft, type BulkVariantRow } from './bulkRows';
import type { SaveContext, VariantForm } from './variantForm';

const FIELDS = ['sku', 'barcode', 'price', 'qty'] as const;
type BulkField = (typeof FIELDS)[number];
const DRAFT_DELAY_MS = 400;
const CLEAR_CONFIRM_MS = 4000;

export interface BulkRowsEditorProps {
  form: VariantForm;
  /** Puts a restored draft's header back into the form. */
  onRestoreHeader: (draft: BulkDraft) => void;
  categoryText: string;
  brandText: string;
  /** Finds or creates the typed category and brand; answers the ids the items get. */
  resolveNames: () => Promise<Omit<SaveContext, 'tax' | 'tagsEnabled'>>;
  tax: SaveContext['tax'];
  onProductChosen: (id: string, name: string) => void;
  onClose: () => void;
  /** The header's own rule (the product name) as a message key, or null. */
  headerError: MessageKey | null;
}

export function BulkRowsEditor({ form, onRestoreHeader, categoryText, brandText, resolveNames, tax, onProductChosen, onClose, headerError }: BulkRowsEditorProps) {
  const { t } = useI18n();
  const mobile = useIsMobile();
  const [rows, setRows] = useState<BulkVariantRow[]>(() => [emptyBulkRow()]);
  const [businessId, setBusinessId] = useState<string | null>(null);
  const [pending, setPending] = useState<BulkDraft | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ tone: 'error' | 'ok'; text: string } | null>(null);
  const [clearAsked, setClearAsked] = useState(false);
  const gridRef = useRef<HTMLDivElement>(null);

  const restore = (draft: BulkDraft) => {
    onRestoreHeader(draft);
    setRows(draft.rows.map((r) => ({ ...emptyBulkRow(), ...r })));
    setPending(null);
  };

  // The draft is looked at once, when the bulk tab opens (the rows are still the one empty row).
  useEffect(() => {
    let live = true;
    void currentBusinessId().then((id) => {
      if (!live) return;
      setBusinessId(id);
      const draft = readBulkDraft(id);
      if (!draft) return;
      const name = form.product_name.trim().toLowerCase();
      const fits = !name || name === draft.productName.trim().toLowerCase();
      if (fits) restore(draft);
      else setPending(draft);
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, on entering bulk mode
  }, []);

  // Written 400 ms after the rows or the shared header change.
  const shared = JSON.stringify(sharedOf(form));
  useEffect(() => {
    if (!businessId || pending) return;
    const timer = setTimeout(() => {
      writeBulkDraft({
        businessId,
        productId: form.product_id,
        productName: form.product_name,
        categoryId: form.category_id,
        categoryName: categoryText,
        brandId: form.brand_id,
        brandName: brandText,
        shared: JSON.parse(shared) as BulkDraft['shared'],
        rows,
      });
    }, DRAFT_DELAY_MS);
    return () => { clearTimeout(timer); };
  }, [businessId, pending, rows, shared, form.product_id, form.product_name, form.category_id, form.brand_id, categoryText, brandText]);

  const listErrors = listDuplicates(rows);
  const setRow = (key: string, patch: Partial<BulkVariantRow>) => {
    setRows((list) => list.map((r) => (r.key === key ? { ...r, ...patch, error: null } : r)));
    setMessage(null);
  };
  const focusCell = (row: number, field: BulkField) => {
    requestAnimationFrame(() => {
      gridRef.current?.querySelector<HTMLInputElement>(`[data-bulk-row="${row}"] [data-field="${field}"]`)?.focus();
    });
  };
  const visibleFields = FIELDS.filter((f) => f !== 'qty' || form.track_quantity);
  const onKey = (row: number, field: BulkField) => (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      void save(true);
      return;
    }
    if (e.key !== 'Enter') return;
    e.preventDefault();
    const i = visibleFields.indexOf(field);
    const next = visibleFields[i + 1];
    if (next) focusCell(row, next);
    else {
      if (row === rows.length - 1) setRows((list) => [...list, emptyBulkRow()]);
      focusCell(row + 1, 'sku');
    }
  };

  const filled = rows.filter((r) => !isEmptyBulkRow(r));

  const save = async (keepOpen: boolean) => {
    if (busy) return;
    setMessage(null);
    if (headerError) {
      setMessage({ tone: 'error', text: t(headerError) });
      return;
    }
    if (!filled.length) {
      setMessage({ tone: 'error', text: t('products.variant.bulk.noRows') });
      return;
    }
    const problems = checkBulkRows(rows, form.price);
    if (problems.size) {
      setRows((list) => list.map((r) => ({ ...r, error: problems.get(r.key) ?? null })));
      return;
    }
    setBusy(true);
    try {
      let productId = form.product_id;
      if (!productId) {
        const typed = form.product_name.trim().toLowerCase();
        productId = (await searchProductsByName(form.product_name.trim(), 20)).find((p) => p.name.trim().toLowerCase() === typed)?.id ?? null;
      }
      const takenSkus = await findTakenSkus(filled.map((r) => tidySku(r.sku)), productId);
      const takenCodes = await findTakenBarcodes(filled.map((r) => r.barcode));
      const catalogue = useVariantStore.getState().variants;
      const taken = new Map<string, MessageKey>();
      for (const r of filled) {
        if (takenSkus.has(skuKey(tidySku(r.sku)))) taken.set(r.key, 'products.variant.bulk.skuExists');
        else if (r.barcode.trim() && (takenCodes.has(barcodeKey(r.barcode)) || isAltUnitBarcodeTaken(r.barcode, catalogue))) taken.set(r.key, 'products.variant.bulk.barcodeExists');
      }
      if (taken.size) {
        setRows((list) => list.map((r) => ({ ...r, error: taken.get(r.key) ?? null })));
        setBusy(false);
        return;
      }
      const names = await resolveNames();
      const ctx: SaveContext = { ...names, tax, tagsEnabled: false };
      const result = await useVariantStore.getState().addVariantsBulk(filled.map((r) => bulkRowInput(r, form, ctx)), productId);
      const saved = new Set(filled.slice(0, result.savedCount).map((r) => r.key));
      if (result.error) {
        const failing = filled[result.savedCount]?.key;
        setRows((list) => list.filter((r) => !saved.has(r.key)).map((r) => (r.key === failing ? { ...r, error: null } : r)));
        setMessage({ tone: 'error', text: result.savedCount > 0 ? substitute(t('products.variant.bulk.partial'), { saved: result.savedCount }) : result.error });
        if (result.productId) onProductChosen(result.productId, form.product_name.trim());
        setBusy(false);
        return;
      }
      clearBulkDraft();
      setBusy(false);
      if (!keepOpen) {
        onClose();
        return;
      }
      if (result.productId) onProductChosen(result.productId, form.product_name.trim());
      setRows([emptyBulkRow()]);
      setMessage({ tone: 'ok', text: substitute(t('products.variant.bulk.saved'), { count: result.savedCount, product: form.product_name.trim() }) });
      focusCell(0, 'sku');
    } catch (err) {
      console.error('Failed to save variant:', err);
      setMessage({ tone: 'error', text: err instanceof Error && err.message ? err.message : t('common.somethingWentWrong') });
      setBusy(false);
    }
  };

  const clear = () => {
    if (!clearAsked) {
      setClearAsked(true);
      setTimeout(() => { setClearAsked(false); }, CLEAR_CONFIRM_MS);
      return;
    }
    setClearAsked(false);
    setRows([emptyBulkRow()]);
  };

  const placeholder: Record<BulkField, string> = {
    sku: t('products.variant.skuLabel'),
    barcode: t('products.variant.bulk.barcodePlaceholder'),
    price: form.price.trim() ? form.price : t('products.price'),
    qty: t('products.variant.qty'),
  };

  return (
    <section className="grid gap-2" data-section="bulk-rows">
      {pending ? (
        <div className="flex flex-wrap items-center gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-sm" data-draft-pending>
          <span className="flex-1">{substitute(t('products.variant.bulk.draftPending'), { count: pending.rows.length, product: pending.productName })}</span>
          <Button type="button" size="sm" onClick={() => { restore(pending); }}>{t('products.variant.bulk.restore')}</Button>
          <Button type="button" size="sm" variant="outline" onClick={() => { clearBulkDraft(); setPending(null); }}>{t('products.variant.bulk.discard')}</Button>
        </div>
      ) : null}
      <p className="text-xs text-muted-foreground">{t('products.variant.bulk.enterHint')}</p>
      {!form.track_quantity ? <p className="text-xs text-muted-foreground">{t('products.variant.bulk.qtyOffHint')}</p> : null}
      <div className="grid gap-1" ref={gridRef}>
        {rows.map((row, i) => {
          const shownError = row.error ?? listErrors.get(row.key) ?? null;
          return (
            <div key={row.key} className="grid gap-0.5" data-bulk-row={i}>
              <div className={`grid items-center gap-1 ${form.track_quantity ? 'grid-cols-[1fr_1fr_7rem_6rem_auto]' : 'grid-cols-[1fr_1fr_7rem_auto]'}`}>
                <Input data-field="sku" value={row.sku} placeholder={placeholder.sku} aria-label={placeholder.sku} aria-invalid={!!shownError || undefined} onChange={(e) => { setRow(row.key, { sku: e.target.value.toUpperCase() }); }} onBlur={() => { setRow(row.key, { sku: tidySku(row.sku) }); }} onKeyDown={onKey(i, 'sku')} />
                <div className="flex min-w-0 items-center gap-0.5">
                  <Input data-field="barcode" value={row.barcode} inputMode="numeric" placeholder={placeholder.barcode} aria-label={placeholder.barcode} onChange={(e) => { setRow(row.key, { barcode: e.target.value }); }} onKeyDown={onKey(i, 'barcode')} />
                  {mobile ? <CameraScanButton title={t('pos.scanCamera')} onScan={(code) => { setRow(row.key, { barcode: code.trim() }); }} /> : null}
                </div>
                <Input data-field="price" inputMode="decimal" value={row.price} placeholder={placeholder.price} aria-label={t('products.price')} onChange={(e) => { setRow(row.key, { price: e.target.value }); }} onKeyDown={onKey(i, 'price')} />
                {form.track_quantity ? (
                  <Input data-field="qty" inputMode="numeric" value={row.qty} placeholder={placeholder.qty} aria-label={placeholder.qty} onChange={(e) => { setRow(row.key, { qty: e.target.value }); }} onKeyDown={onKey(i, 'qty')} />
                ) : null}
                <Button type="button" variant="ghost" size="icon-sm" aria-label={t('common.remove')} onClick={() => { setRows((list) => (list.length > 1 ? list.filter((r) => r.key !== row.key) : [emptyBulkRow()])); }}>
                  <Trash2Icon />
                </Button>
              </div>
              {shownError ? <p role="alert" className="text-xs text-destructive" data-row-error>{t(shownError)}</p> : null}
            </div>
          );
        })}
      </div>
      <div className="flex flex-wrap gap-2">
        <Button type="button" variant="outline" size="sm" onClick={() => { setRows((list) => [...list, emptyBulkRow()]); focusCell(rows.length, 'sku'); }}>
          <PlusIcon /> {t('products.variant.bulk.addRow')}
        </Button>
        <Button type="button" variant="ghost" size="sm" onClick={clear} disabled={!filled.length}>
          {clearAsked ? substitute(t('products.variant.bulk.clearConfirm'), { count: filled.length }) : t('products.variant.bulk.clear')}
        </Button>
      </div>
      {message ? (
        <p role={message.tone === 'error' ? 'alert' : 'status'} className={`text-sm ${message.tone === 'error' ? 'text-destructive' : 'text-emerald-700 dark:text-emerald-400'}`} data-bulk-message={message.tone}>
          {message.text}
        </p>
      ) : null}
      <DialogFooter>
        <Button type="button" variant="outline" onClick={onClose} disabled={busy}>{t('common.cancel')}</Button>
        <Button type="button" variant="outline" disabled={busy} onClick={() => void save(true)} data-save-continue>
          {t('products.variant.bulk.saveContinue')}
        </Button>
        <Button type="button" disabled={busy} onClick={() => void save(false)} data-save>
          {busy ? t('common.saving') : `${t('common.save')} (${filled.length})`}
        </Button>
      </DialogFooter>
    </section>
  );
}
