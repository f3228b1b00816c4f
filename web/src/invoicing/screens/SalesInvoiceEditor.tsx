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
import { CircleHelpIcon, ScanLineIcon, Trash2Icon } from 'lucide-react';
import { useIsMobile } from '../../lib/useIsMobile';
import { SalesHelp } from './SalesHelp';
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useNavigate, useParams } from 'react-router';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { usePermission } from '../../access/hooks';
import { useUserStore } from '../../access/userStore';
import { useAuthStore } from '../../auth/store';
import { newId } from '../../catalogue/context';
import { EMPTY_PROMOTION_RESULT, evaluatePromotions, type PromotionResult } from '../../catalogue/promo';
import { usePromotionStore } from '../../catalogue/promotions';
import type { CatalogVariant } from '../../catalogue/products';
import { formatQty } from '../../catalogue/quantity';
import { getSerialUnitsForSale, type SerialUnit } from '../../catalogue/serials';
import { getVariantBatches, type BatchRecord } from '../../catalogue/stock';
import { isExpired } from '../../catalogue/stockLevels';
import { useVariantStore } from '../../catalogue/stores';
import { useI18n } from '../../i18n';
import { substitute } from '../../i18n/lookup';
import { formatDisplayDate } from '../../lib/dates';
import { useLeaveGuard } from '../../lib/leaveGuard';
import { lastPriceKey, lastUnitPrice, type LastPriceLine } from '../../lib/lastPrices';
import { formatMoney, formatMoneyPlain } from '../../lib/money';
import { useCustomerStore } from '../../parties/customerStore';
import { useRegionStore } from '../../parties/regionStore';
import { PeekPanel, usePeekStore } from '../../pos/counter/PeekPanel';
import { CameraScanButton } from '../../catalogue/CameraScan';
import { findVariantByBarcode } from '../../pos/devices/barcodeIndex';
import { buildItemPickerOptions, type ItemPickerOption } from '../../catalogue/itemPicker';
import { playScanBeep } from '../../pos/devices/scanBeep';
import { isScanBurst, useBarcodeScanner } from '../../pos/devices/scanner';
import { SerialPickerDialog } from '../../pos/devices/SerialPickerDialog';
import { BatchPickDialog } from '../../catalogue/screens/BatchPickDialog';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { DraftAutosave, readDraft, removeDraft } from '../../ui/DraftAutosave';
import { Figure, UnsavedChangesDialog } from '../../ui/EditorParts';
import { Input } from '../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import { PhoneLineCard, PhoneLineDialog, type PhoneLineField } from '../../ui/PhoneLineDialog';
import { focusLineCell, lineCellElement, usePhoneLines } from '../../ui/phoneLines';
import { BATCH_FULFILLMENT_MODES, type BatchFulfillmentMode } from '../allocation';
import {
  creditPanel,
  customerNameKey,
  duplicateRowIndexes,
  editorTotals,
  emptyRow,
  isBlankInvoice,
  DISCOUNT_PCT_CAP,
  paymentFigures,
  promotionLines,
  rowFigures,
  rowsFromStored,
  saveBlocked,
  storedPaymentMode,
  typedCents,
  typedDiscountProblem,
  typedMoneyProblem,
  withTyped,
  withTypedNet,
  withTypedTotal,
  type DiscountMode,
  type EditorRow,
  type PaymentMode,
} from '../editorLines';
import { INVOICE_ERRORS } from '../errors';
import { getCustomerLastPrices, getInvoiceAdvanceAllowance, getInvoiceForPrint } from '../queries';
import { getReturnableItems } from '../returnable';
import { freshSaveMemory, invoicePriceOf, saveInvoice, type SaveStage } from './editorSave';
import { printInvoiceById } from './printInvoice';

export const SALES_DRAFT_KEY = 'quillmer-sales-invoice-draft';
/** The catalogue has not been read once yet: a code looked up now would not be found. */
const catalogueLoading = (): boolean => {
  const store = useVariantStore.getState();
  return store.loading && store.lastFetchedAt === 0;
};

/** A scan of the same code within this time is the scanner repeating itself. */
export const SCAN_REPEAT_MS = 800;

interface InvoiceForm {
  items: EditorRow[];
  discount: string;
  paid: string;
  note: string;
}

interface Picked {
  id: string;
  name: string;
}

interface EditorExtra {
  customerInput: string;
  selectedCustomer: Picked | null;
  regionInput: string;
  selectedRegion: Picked | null;
  salesmanInput: string;
  selectedSalesman: Picked | null;
  openingBalance: string;
  paymentMode: PaymentMode;
}

const blankForm = (): InvoiceForm => ({ items: [], discount: '', paid: '', note: '' });
const blankExtra = (me: Picked | null): EditorExtra => ({
  customerInput: '',
  selectedCustomer: null,
  regionInput: '',
  selectedRegion: null,
  salesmanInput: me?.name ?? '',
  selectedSalesman: me,
  openingBalance: '',
  paymentMode: 'unpaid',
});

type FieldErrors = Record<string, string>;

const isMac = () => typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.userAgent);
const nowMs = () => Date.now();

/** One box of a line: a table cell on a wide screen, a labelled field of the line's dialog on a phone. */
interface LineCell extends PhoneLineField {
  className: string;
}

/** Route component of both pages. */
export function SalesInvoiceEditorPage() {
  const { id } = useParams();
  return <SalesInvoiceEditor key={id ?? 'new'} invoiceId={id ?? null} />;
}

export function SalesInvoiceEditor({ invoiceId }: { invoiceId: string | null }) {
  const { t, dir } = useI18n();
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
  const users = useUserStore((s) => s.users);
  const promotions = usePromotionStore((s) => s.promotions);

  const editing = invoiceId !== null;
  const [form, setForm] = useState<InvoiceForm>(() => (editing ? blankForm() : (readDraft<InvoiceForm, EditorExtra>(SALES_DRAFT_KEY)?.form ?? blankForm())));
  const [extra, setExtra] = useState<EditorExtra>(() => (editing ? blankExtra(me) : (readDraft<InvoiceForm, EditorExtra>(SALES_DRAFT_KEY)?.extra ?? blankExtra(me))));
  const [loadingEdit, setLoadingEdit] = useState(editing);
  const [editBase, setEditBase] = useState<{ customerId: string; heldUnpaid: number; allowance: number; returned: { variant_id: string; unit: string | null; name: string; returned: number; sold: number }[]; held: Record<string, number>; snapshot: string; version: { edit_count: number; updated_at: string | null } } | null>(null);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [stage, setStage] = useState<SaveStage | null>(null);
  const [clearAsk, setClearAsk] = useState(false);
  const [serialFor, setSerialFor] = useState<number | null>(null);
  const [ownUnits, setOwnUnits] = useState<SerialUnit[]>([]);
  const [batchFor, setBatchFor] = useState<{ index: number; batches: BatchRecord[] } | null>(null);
  const [lastPriceAnswer, setLastPriceAnswer] = useState<{ customerId: string; lines: Map<string, LastPriceLine> } | null>(null);
  const memory = useRef(freshSaveMemory());
  const focusedRow = useRef<number | null>(null);
  const lastScan = useRef<{ code: string; at: number } | null>(null);
  const lastPriceTicket = useRef(0);

  useEffect(() => {
    void useVariantStore.getState().fetchVariants();
    void useCustomerStore.getState().fetchCustomers();
    void useRegionStore.getState().fetchRegions();
    void useUserStore.getState().fetchUsers();
    void usePromotionStore.getState().fetchPromotions();
  }, []);

  const byId = useMemo(() => new Map(variants.map((v) => [v.variant_id, v])), [variants]);
  const customer = extra.selectedCustomer ? customers.find((c) => c.id === extra.selectedCustomer?.id) : undefined;

  // ---- editing: load the invoice once the variants are there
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
        snapshot: JSON.stringify([nextForm, nextExtra.regionInput, nextExtra.selectedSalesman?.id]),
        version: { edit_count: doc.edit_count, updated_at: doc.updated_at ?? null },
      });
      setLoadingEdit(false);
    })().catch((err: unknown) => {
      console.error('[SalesInvoiceEditor] Failed to load invoice:', err);
      void navigate('/sales', { replace: true });
    });
  }, [invoiceId, variants.length, byId, discountMode, manualBatches, me, navigate]);

  // ---- last prices of the chosen customer; only the newest answer counts
  useEffect(() => {
    const cid = extra.selectedCustomer?.id;
    const ticket = ++lastPriceTicket.current;
    if (!cid || !settings.features.lastPrice.enabled) return;
    getCustomerLastPrices(cid, { days: settings.features.lastPrice.days, excludeInvoiceId: invoiceId }).then(
      (lines) => {
        if (ticket === lastPriceTicket.current) setLastPriceAnswer({ customerId: cid, lines: new Map(lines.map((l) => [lastPriceKey(l.variant_id, l.unit, l.unit_factor), l])) });
      },
      (err: unknown) => { console.warn('[SalesInvoiceEditor] last prices failed:', err); },
    );
  }, [extra.selectedCustomer?.id, settings.features.lastPrice.enabled, settings.features.lastPrice.days, invoiceId]);

  // ---- deferred preview
  const deferredRows = useDeferredValue(form.items);
  const deferredDiscount = useDeferredValue(form.discount);
  const activePromotions = useMemo(() => promotions.filter((p) => p.active && !p.deleted_at), [promotions]);
  const promo: PromotionResult = useMemo(() => {
    const lines = promotionLines(deferredRows, discountMode, (vid) => {
      const v = byId.get(vid);
      return v ? { product_id: v.id, category_id: v.category_id, brand_id: v.brand_id, is_serialized: v.is_serialized } : undefined;
    });
    if (!lines.length) return EMPTY_PROMOTION_RESULT as PromotionResult;
    return evaluatePromotions(
      { channel: 'b2b', lines, customer: customer ? { id: customer.id, region_id: customer.region_id, category: customer.category, customer_group: customer.customer_group } : null },
      activePromotions,
    );
  }, [deferredRows, discountMode, byId, customer, activePromotions]);
  const totals = useMemo(
    () => editorTotals({ rows: deferredRows, mode: discountMode, invoiceDiscount: deferredDiscount, promo, taxation: settings.features.taxation, customer: customer ?? null }),
    [deferredRows, discountMode, deferredDiscount, promo, settings.features.taxation, customer],
  );
  const openAdvance = customer ? (editBase?.customerId === customer.id ? editBase.allowance : Math.max(0, -customer.balance_cents)) : 0;
  const pay = paymentFigures(extra.paymentMode, totals.total, typedCents(form.paid), openAdvance);
  const credit = customer ? creditPanel(customer.credit_limit_cents, customer.balance_cents, editBase?.customerId === customer.id ? editBase.heldUnpaid : 0, totals.total, pay.paid, pay.debt) : null;
  const blocked = saveBlocked({ saving: stage !== null, rowCount: form.items.length, exceeded: credit?.exceeded ?? false, mode: extra.paymentMode, paid: pay.paid, total: totals.total, appliedAdvance: pay.appliedAdvance });
  const duplicates = useMemo(() => duplicateRowIndexes(form.items, manualBatches), [form.items, manualBatches]);

  const dirty = editing && editBase !== null && JSON.stringify([form, extra.regionInput, extra.selectedSalesman?.id]) !== editBase.snapshot;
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

  const lastPriceFor = (variantId: string, unit: string | null, factor: number) =>
    settings.features.lastPrice.enabled && lastPriceAnswer && lastPriceAnswer.customerId === extra.selectedCustomer?.id ? lastPriceAnswer.lines.get(lastPriceKey(variantId, unit, unit ? factor : 1)) : undefined;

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

  const applyCode = (index: number, code: string): boolean => {
    const hit = findVariantByBarcode(code, variants);
    if (hit) {
      playScanBeep('success');
      chooseVariant(index, hit.variant, hit.altUnit ?? null);
      return true;
    }
    playScanBeep('error');
    setRow(index, (r) => ({ ...emptyRow(r.key), scanned_barcode: code }));
    return false;
  };

  /** A scan's keys also landed in the focused box of a row: they are taken out of it again. */
  const stripScanned = (code: string) => {
    const cell = document.activeElement?.closest('[data-cell]')?.getAttribute('data-cell');
    const [key, name] = cell?.split(':') ?? [];
    if (!key || (name !== 'qty' && name !== 'price' && name !== 'discount' && name !== 'sku')) return;
    setForm((f) => ({ ...f, items: f.items.map((r) => (r.key === key && r[name].endsWith(code) ? { ...r, [name]: r[name].slice(0, -code.length) } : r)) }));
  };

  const repeated = (code: string, now: number) => {
    const prev = lastScan.current;
    return prev !== null && now - prev.at < SCAN_REPEAT_MS && (prev.code.endsWith(code) || code.endsWith(prev.code));
  };

  const onScan = (code: string) => {
    const now = nowMs();
    stripScanned(code);
    if (repeated(code, now)) return;
    lastScan.current = { code, at: now };
    let index = focusedRow.current ?? -1;
    const items = form.items;
    if (index < 0 || index >= items.length || (items[index]?.variant_id && index !== focusedRow.current)) {
      index = items.findIndex((r) => !r.product_name.trim() && !r.variant_id);
      if (index < 0) {
        const row = emptyRow(newId());
        setForm((f) => ({ ...f, items: [...f.items, row] }));
        index = items.length;
      }
    }
    const at = index;
    setTimeout(() => {
      // A scan in the first moments after the screen opens waits for the catalogue instead of failing.
      if (catalogueLoading()) pendingScan.current = { at, code };
      else applyCode(at, code);
    }, 0);
  };
  useBarcodeScanner({ onScan, enabled: stage === null && !loadingEdit });
  const pendingScan = useRef<{ at: number; code: string } | null>(null);
  const variantsLoading = useVariantStore((s) => s.loading);
  useEffect(() => {
    const waiting = pendingScan.current;
    if (!waiting || variantsLoading) return;
    pendingScan.current = null;
    applyCode(waiting.at, waiting.code);
  });

  // ---- validation and save
  const validate = (): FieldErrors => {
    const e: FieldErrors = {};
    if (form.items.length === 0) e.items = t('sales.itemsRequired');
    if (!extra.selectedCustomer && !extra.customerInput.trim() && extra.paymentMode !== 'full') e.customer = t('sales.customerRequiredUnpaid');
    if (!extra.selectedCustomer && extra.customerInput.trim()) {
      const key = customerNameKey(extra.customerInput);
      if (customers.some((c) => !c.active && customerNameKey(c.name) === key)) e.customer = t('sales.customerDeactivatedExists');
    }
    const seenUnits = new Set<string>();
    form.items.forEach((r, i) => {
      const f = rowFigures(r, discountMode);
      if (!r.product_name.trim()) e[`${i}.product`] = t('sales.productRequired');
      // A catalogue item needs no SKU; only a new one is told apart by the SKU typed for it.
      if (!r.variant_id && !r.sku.trim()) e[`${i}.sku`] = t('sales.skuRequired');
      if (!(f.qty >= 1) || !Number.isInteger(f.qty)) e[`${i}.qty`] = t('sales.minQty');
      if (!r.price.trim()) e[`${i}.price`] = t('sales.priceRequired');
      const priceProblem = typedMoneyProblem(r.price);
      if (priceProblem) e[`${i}.price`] = t(priceProblem);
      const discountProblem = r.discount_cents_override === null ? typedDiscountProblem(r.discount, discountMode) : null;
      if (discountProblem) e[`${i}.discount`] = t(discountProblem);
      if (duplicates.has(i)) e[`${i}.sku`] = t('sales.skuAlreadySelected');
      const v = r.variant_id ? byId.get(r.variant_id) : undefined;
      if (v?.is_serialized && r.serials.length === 0) e[`${i}.qty`] = t('sales.serialUnitRequired');
      for (const s of r.serials) {
        if (seenUnits.has(s.id)) e[`${i}.qty`] = t('sales.serialUnitDuplicate');
        seenUnits.add(s.id);
      }
      const room = stockRoom(r);
      if (room !== null && f.qty > room) e[`${i}.qty`] = `${t('sales.onlyInStockPrefix')}${formatQty(room)}${t('sales.inStockSuffix')}`;
    });
    const billDiscountProblem = typedDiscountProblem(form.discount, discountMode);
    if (billDiscountProblem) e.discount = t(billDiscountProblem);
    if (extra.paymentMode === 'partial') {
      if (pay.paid <= 0) e.paid = t('sales.paidPartialRequired');
      else if (pay.paid >= totals.total) e.paid = t('sales.paidExceedsTotal');
    }
    if (extra.paymentMode === 'advance' && pay.paid > totals.total - pay.appliedAdvance) e.paid = t('sales.restExceeds');
    if (credit?.exceeded) e.customer = t('sales.creditLimitExceeded');
    return e;
  };

  /** What a tracked, non-serial row may take: the batch's stock, else the variant's plus what this invoice holds. */
  function stockRoom(r: EditorRow): number | null {
    const v = r.variant_id ? byId.get(r.variant_id) : undefined;
    if (!v || v.is_serialized || !(v.track_quantity || v.track_batches)) return null;
    if (manualBatches && r.batch_no && r.batch_qty !== null) return Math.floor(r.batch_qty / (r.unit_factor || 1));
    const held = editBase?.held[v.variant_id] ?? 0;
    return Math.floor((v.qty + held) / (r.unit_factor || 1));
  }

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
        onStage: setStage,
      });
      memory.current = freshSaveMemory();
      if (!editing) removeDraft(SALES_DRAFT_KEY);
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
      const code = err instanceof Error ? err.message : '';
      if (code === INVOICE_ERRORS.creditLimitExceeded) setErrors({ customer: t('sales.creditLimitExceeded') });
      else if (code === INVOICE_ERRORS.editCustomerHasReturns) setFormError(t('sales.edit.customerHasReturns'));
      else if (code === INVOICE_ERRORS.editBelowReturnedQty) setFormError(t('sales.edit.belowReturnedQty'));
      else if (code === INVOICE_ERRORS.editStale) setFormError(t('sales.edit.changedElsewhere'));
      else if (code === INVOICE_ERRORS.serialUnitRequired || code === INVOICE_ERRORS.serialUnitQty) setFormError(t('sales.serialUnitRequired'));
      else setFormError(code || t('sales.editor.saveFailed'));
    }
  };

  // Ctrl+Enter saves, Ctrl+Shift+Enter saves and prints.
  const saveRef = useRef(save);
  useEffect(() => { saveRef.current = save; });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Enter' || !(isMac() ? e.metaKey : e.ctrlKey)) return;
      e.preventDefault();
      void saveRef.current(e.shiftKey);
    };
    document.addEventListener('keydown', onKey);
    return () => { document.removeEventListener('keydown', onKey); };
  }, []);

  const rowKeys = (index: number, row: EditorRow) => (e: ReactKeyboardEvent) => {
    if ((e.key === 'd' || e.key === 'D') && (isMac() ? e.metaKey : e.ctrlKey)) {
      e.preventDefault();
      removeRow(index);
      return;
    }
    // The Enter that ends a scanner's burst is the scan's, not a request for the next line.
    if (e.key === 'Enter' && !e.ctrlKey && !e.metaKey && !isScanBurst() && (row.product_name.trim() || row.variant_id)) {
      e.preventDefault();
      addRow();
    }
  };

  // ---- options
  const otherVariantIds = (index: number) => form.items.filter((_, i) => i !== index).map((r) => r.variant_id).filter((v): v is string => Boolean(v));
  const productSearch = (index: number) => (text: string): Promise<SuggestionItem[]> => {
    const options = buildItemPickerOptions(text, variants, {
      selectedVariantIds: manualBatches ? [] : otherVariantIds(index),
      batchFulfillmentMode: manualBatches ? 'manual' : 'auto',
      includeAltUnits: true,
      showStock: true,
      showPrice: true,
    });
    optionsById.current = new Map(options.map((o) => [o.id, o]));
    return Promise.resolve(options.map((o) => ({ id: o.id, name: o.name, meta: o.note, trailing: o.stock })));
  };
  const optionsById = useRef(new Map<string, ItemPickerOption<CatalogVariant>>());

  const customerItems = useMemo(() => customers.filter((c) => c.active).map((c) => ({ id: c.id, name: c.name, meta: c.phone ?? undefined, trailing: c.balance_cents ? formatMoney(c.balance_cents) : undefined })), [customers]);
  const regionItems = useMemo(() => regions.map((r) => ({ id: r.id, name: r.name })), [regions]);
  const salesmanItems = useMemo(() => users.filter((u) => u.active).map((u) => ({ id: u.id, name: u.name })), [users]);

  const chooseCustomer = (item: SuggestionItem | null) => {
    const c = item ? customers.find((x) => x.id === item.id) : undefined;
    setExtra((x) => ({
      ...x,
      selectedCustomer: c ? { id: c.id, name: c.name } : null,
      customerInput: c?.name ?? x.customerInput,
      regionInput: c?.region_id ? (regions.find((r) => r.id === c.region_id)?.name ?? x.regionInput) : x.regionInput,
      selectedRegion: c?.region_id ? (regions.find((r) => r.id === c.region_id) ?? x.selectedRegion) : x.selectedRegion,
      paymentMode: x.paymentMode === 'advance' ? 'unpaid' : x.paymentMode,
    }));
    // Rows priced automatically follow the new customer's last prices.
    setForm((f) => ({
      ...f,
      items: f.items.map((r) => {
        if (!r.variant_id || !r.auto_price) return r;
        const v = byId.get(r.variant_id);
        if (!v) return r;
        const { price } = invoicePriceOf(v, r.unit);
        return { ...r, price: String(price / 100), auto_price: { source: 'list' }, discount: '', discount_cents_override: null };
      }),
    }));
  };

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

  const returnedBelow = editBase?.returned.map((r) => {
    const entered = form.items.filter((x) => x.variant_id === r.variant_id && (x.unit ?? null) === (r.unit ?? null)).reduce((s, x) => s + rowFigures(x, discountMode).qty, 0);
    return { ...r, entered, below: entered < r.returned };
  });
  const saveLabel = editing ? t('sales.edit.save') : t('sales.dialog.createInvoice');
  const modes: PaymentMode[] = ['unpaid', 'partial', 'full', ...(openAdvance > 0 || extra.paymentMode === 'advance' ? (['advance'] as const) : [])];
  const modeLabel: Record<PaymentMode, string> = { unpaid: t('sales.dialog.unpaid'), partial: t('sales.dialog.partial'), full: t('sales.dialog.full'), advance: t('sales.dialog.advance') };
  const serialRow = serialFor !== null ? form.items[serialFor] : undefined;
  const lineOpenRow = openLine ? form.items.find((r) => r.key === openLine) : undefined;
  const lineOpen = lineOpenRow ? { index: form.items.indexOf(lineOpenRow), row: lineOpenRow } : null;

  /**
   * The boxes of one line: the table's cells on a wide screen, the fields of
   * the line's dialog on a phone. The product list opens in place in a dialog
   * (a list portalled out of it would sit under it).
   */
  const lineCells = (row: EditorRow, i: number, inDialog: boolean): LineCell[] => {
    const f = rowFigures(row, discountMode);
    const v = row.variant_id ? byId.get(row.variant_id) : undefined;
    const room = stockRoom(row);
    const free = promo.freeLines.filter((fl) => fl.sourceKey === String(i));
    const lineDisc = promo.lineDiscounts.find((d) => d.key === String(i));
    const hint = promo.progress.find((p) => p.key === String(i));
    const reg = (cell: string) => `${row.key}:${cell}`;
    const err = (cell: string) => errors[`${i}.${cell}`];
    return [
      { id: 'product', label: t('sales.productHeader'), className: 'min-w-56 p-2', content: (
        <>
        <ProductBox
          row={row}
          cell={reg('product')}
          label={`${t('sales.productHeader')} ${i + 1}`}
          search={productSearch(i)}
          onText={(text) => {
            const known = text.length >= 3 ? findVariantByBarcode(text, variants) : null;
            if (known) {
              const now = nowMs();
              if (!repeated(text, now)) applyCode(i, text);
              lastScan.current = { code: text, at: now };
              return;
            }
            // A pick from the list writes its own name back here: the row it just linked stays linked.
            setRow(i, (r) => (r.product_name === text ? r : { ...r, product_name: text, ...(r.variant_id ? { variant_id: null, product_id: null, sku: '', tax_rate_bps: null, tax_amount_cents: null, unit: null, unit_factor: 1, serials: [], serial_label: '', auto_price: null } : {}) }));
          }}
          onPick={(item) => {
            const o = optionsById.current.get(item.id);
            if (!o) return;
            if (o.kind === 'product') {
              setRow(i, (r) => ({ ...r, product_name: o.name, product_id: o.productId, variant_id: null }));
              focusCell(row.key, 'sku');
              return;
            }
            chooseVariant(i, o.variant, o.unit ?? null);
          }}
          error={err('product')}
          placeholder={t('sales.dialog.productPlaceholder')}
          inDialog={inDialog}
          // On a phone the line's dialog offers the camera beside the box.
          {...(inDialog ? { onCameraScan: (code: string) => { const at = nowMs(); lastScan.current = { code, at }; applyCode(i, code); }, cameraTitle: t('sales.scanBarcode') } : {})}
        />
        {row.scanned_barcode ? <p className="text-xs text-amber-700" data-scanned>{substitute(t('sales.scannedBarcodeTitle'), { code: row.scanned_barcode })}</p> : null}
        {!row.variant_id && row.product_name.trim() ? <p className="text-xs text-muted-foreground">{t('sales.newProductHint')}</p> : null}
        {row.batch_no ? <p className="text-xs">{t('sales.batchLabel')}: <bdi dir="ltr">{row.batch_no}</bdi></p> : null}
        {v?.is_serialized ? (
          <button type="button" className="text-xs text-primary underline" title={row.serial_label ? t('sales.serialChangeUnit') : undefined} onClick={() => { setSerialFor(i); }}>
            {row.serial_label || t('sales.serialPickUnits')}
          </button>
        ) : null}
        {row.unit && row.unit_factor !== 1 ? (
          <p className="text-xs text-muted-foreground">
            <span className="rounded bg-muted px-1">{row.unit}</span> ×{row.unit_factor} · {t('sales.altDeductsPrefix')}
            <bdi dir="ltr">{formatQty(f.qty * row.unit_factor)} {v?.base_unit}</bdi>
            {t('sales.altDeductsSuffix')}
          </p>
        ) : null}
        {row.auto_price?.source === 'last' ? (
          <p className="text-xs text-sky-700" title={substitute(t('sales.lastPriceTagTitle'), { invoice: row.auto_price.invoice_no, date: formatDisplayDate(row.auto_price.invoice_at) })} data-last-price>
            {t('sales.lastPriceTag')} · {formatDisplayDate(row.auto_price.invoice_at)} · <bdi dir="ltr">{row.auto_price.invoice_no}</bdi> ·{' '}
            <bdi dir="ltr">{formatMoneyPlain(lastUnitPrice(row.auto_price))}</bdi>
          </p>
        ) : null}
        {room !== null && f.qty > room ? (
          <p className="text-xs text-destructive">{t('sales.onlyInStockPrefix')}{formatQty(room)}{t('sales.inStockSuffix')}</p>
        ) : null}
        {row.promo_off ? (
          <p className="text-xs text-muted-foreground">
            {t('sales.promoRowOff')}{' '}
            <button type="button" className="text-primary underline" onClick={() => { setRow(i, (r) => ({ ...r, promo_off: false })); }}>{t('sales.editor.putBack')}</button>
          </p>
        ) : free.length || lineDisc || hint ? (
          <p className="text-xs text-emerald-700" data-promo-strip>
            {free.map((fl) => `+${formatQty(fl.qty)} ${t('sales.editor.free')}${fl.variant_id !== row.variant_id ? ` ${byId.get(fl.variant_id ?? '')?.product_name ?? ''}` : ''}`).join(' · ')}
            {lineDisc ? ` ${lineDisc.promotion_name} −${formatMoneyPlain(lineDisc.discount_cents)}` : ''}
            {!free.length && !lineDisc && hint ? substitute(t('catalog.promotions.nudge'), { qty: formatQty(hint.needed), free: formatQty(hint.earns) }) : ''}
            {mayOverridePromo && (free.length || lineDisc) ? (
              <button type="button" className="ms-2 text-destructive underline" onClick={() => { setRow(i, (r) => ({ ...r, promo_off: true })); }}>{t('sales.promoRowRemove')}</button>
            ) : null}
          </p>
        ) : null}
        </>
      ) },
      { id: 'sku', label: t('sales.skuHeader'), className: 'p-2', content: (
        <>
        <Input data-cell={reg('sku')} aria-label={`${t('sales.skuHeader')} ${i + 1}`} dir={row.variant_id && !row.sku ? undefined : 'ltr'} className={inDialog ? 'w-full' : 'w-32'} value={row.sku} readOnly={Boolean(row.variant_id)} placeholder={row.variant_id ? t('sales.noSku') : undefined} aria-invalid={Boolean(err('sku'))} onChange={(e) => { setRow(i, (r) => ({ ...r, sku: e.target.value })); }} />
        {err('sku') ? <p className="text-xs text-destructive">{err('sku')}</p> : !row.variant_id && row.sku.trim() ? <p className="text-xs text-muted-foreground">{t('sales.newSkuHint')}</p> : null}
        </>
      ) },
      { id: 'qty', label: t('sales.dialog.qty'), className: 'p-2', content: (
        <>
        <Input data-cell={reg('qty')} aria-label={`${t('sales.dialog.qty')} ${i + 1}`} inputMode="numeric" dir="ltr" className={inDialog ? 'w-full text-end' : 'w-20 text-end'} value={row.qty} readOnly={row.serials.length > 0} aria-invalid={Boolean(err('qty'))} onChange={(e) => { setRow(i, (r) => withTyped(r, 'qty', e.target.value)); }} />
        {err('qty') ? <p className="text-xs text-destructive">{err('qty')}</p> : null}
        </>
      ) },
      { id: 'price', label: t('sales.dialog.price'), className: 'p-2', content: (
        <>
        <Input data-cell={reg('price')} aria-label={`${t('sales.dialog.price')} ${i + 1}`} inputMode="decimal" dir="ltr" className={inDialog ? 'w-full text-end' : 'w-24 text-end'} value={row.price} aria-invalid={Boolean(err('price'))} onChange={(e) => { setRow(i, (r) => withTyped(r, 'price', e.target.value)); }} />
        {err('price') ? <p className="text-xs text-destructive">{err('price')}</p> : null}
        </>
      ) },
      { id: 'discount', label: `${t('sales.discHeader')}${discountMode === 'percentage' ? ' %' : ''}`, className: 'p-2', content: (
        <>
        <Input data-cell={reg('discount')} aria-label={`${t('sales.discHeader')} ${i + 1}`} title={`${t('sales.discMaxHint')} ${discountMode === 'percentage' ? `${String(DISCOUNT_PCT_CAP)}%` : formatMoneyPlain(f.gross)}`} inputMode="decimal" dir="ltr" className={inDialog ? 'w-full text-end' : 'w-20 text-end'} value={row.discount} aria-invalid={Boolean(err('discount'))} onChange={(e) => { setRow(i, (r) => withTyped(r, 'discount', e.target.value)); }} />
        {err('discount') ? <p className="text-xs text-destructive">{err('discount')}</p> : null}
        </>
      ) },
      { id: 'net', label: t('sales.dialog.net'), className: 'p-2', content: (
        <>
        <TypedMoney wide={inDialog} label={`${t('sales.dialog.net')} ${i + 1}`} cents={f.net} onCommit={(c) => { setRow(i, (r) => withTypedNet(r, c, discountMode)); }} />
        </>
      ) },
      { id: 'total', label: t('sales.dialog.total'), className: 'p-2', content: (
        <>
        <TypedMoney wide={inDialog} label={`${t('sales.dialog.total')} ${i + 1}`} cents={f.total} onCommit={(c) => { setRow(i, (r) => withTypedTotal(r, c, discountMode)); }} />
        </>
      ) },
    ];
  };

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

      <section className="grid gap-3 md:grid-cols-4">
        <label className="grid gap-1 text-sm">
          <span>{t('sales.dialog.customerLabel')}</span>
          <SearchSelect
            id="invoice-customer"
            aria-label={t('sales.dialog.customerLabel')}
            items={customerItems}
            inputValue={extra.customerInput}
            onInputChange={(text) => { setExtra((x) => ({ ...x, customerInput: text, selectedCustomer: x.selectedCustomer?.name === text ? x.selectedCustomer : null })); }}
            value={extra.selectedCustomer ? { id: extra.selectedCustomer.id, name: extra.selectedCustomer.name } : null}
            onSelect={chooseCustomer}
            placeholder={t('sales.dialog.customerPlaceholder')}
            disabled={editing && (editBase?.returned.length ?? 0) > 0}
            error={Boolean(errors.customer)}
          />
          {errors.customer ? <span className="text-xs text-destructive" role="alert">{errors.customer}</span> : <span className="text-xs text-muted-foreground">{t('sales.dialog.customerHint')}</span>}
        </label>
        <label className="grid gap-1 text-sm">
          <span>{t('sales.editor.region')}</span>
          <SearchSelect
            aria-label={t('sales.editor.region')}
            items={regionItems}
            inputValue={extra.regionInput}
            onInputChange={(text) => { setExtra((x) => ({ ...x, regionInput: text, selectedRegion: x.selectedRegion?.name === text ? x.selectedRegion : null })); }}
            value={extra.selectedRegion}
            onSelect={(item) => { setExtra((x) => ({ ...x, selectedRegion: item ? { id: item.id, name: item.name } : null, regionInput: item?.name ?? x.regionInput })); }}
          />
        </label>
        <label className="grid gap-1 text-sm">
          <span>{t('sales.salesmanLabel')}</span>
          <SearchSelect
            aria-label={t('sales.salesmanLabel')}
            items={salesmanItems}
            inputValue={extra.salesmanInput}
            onInputChange={(text) => { setExtra((x) => ({ ...x, salesmanInput: text })); }}
            value={extra.selectedSalesman}
            onSelect={(item) => { setExtra((x) => ({ ...x, selectedSalesman: item ? { id: item.id, name: item.name } : null, salesmanInput: item?.name ?? '' })); }}
            placeholder={t('sales.salesmanPlaceholder')}
          />
        </label>
        {!extra.selectedCustomer && extra.customerInput.trim() ? (
          <label className="grid gap-1 text-sm">
            <span>{t('sales.editor.openingBalance')}</span>
            <Input inputMode="decimal" dir="ltr" value={extra.openingBalance} onChange={(e) => { setExtra((x) => ({ ...x, openingBalance: e.target.value })); }} />
          </label>
        ) : null}
      </section>

      {returnedBelow && returnedBelow.length > 0 ? (
        <div className={`rounded-md border p-3 text-sm ${returnedBelow.some((r) => r.below) ? 'border-destructive text-destructive' : 'border-amber-400'}`} data-returned-notice role="status">
          <p className="font-medium">{returnedBelow.some((r) => r.below) ? t('sales.edit.belowReturnedQty') : t('sales.edit.returnedWarning.title')}</p>
          {returnedBelow.some((r) => r.below) ? null : <p data-returned-desc>{t('sales.edit.returnedWarning.desc')}</p>}
          <ul>
            {returnedBelow.map((r) => (
              <li key={`${r.variant_id}|${r.unit ?? ''}`}>
                <bdi>{r.name}</bdi>:{' '}
                {r.below
                  ? substitute(t('sales.edit.returnedWarning.lineShort'), { returned: formatQty(r.returned), entered: formatQty(r.entered) })
                  : substitute(t('sales.edit.returnedWarning.line'), { returned: formatQty(r.returned), sold: formatQty(r.sold) })}
              </li>
            ))}
          </ul>
        </div>
      ) : null}

      <div className="overflow-x-auto rounded-md border">
        {phone ? (
          <ul className="grid gap-2 p-2" data-line-cards>
            {form.items.map((row, i) => {
              const f = rowFigures(row, discountMode);
              const room = stockRoom(row);
              return (
                <PhoneLineCard
                  key={row.key}
                  index={i}
                  name={row.product_name}
                  emptyLabel={t('sales.itemTapToFill')}
                  totalCents={row.variant_id || row.price.trim() ? f.total : null}
                  detail={row.variant_id || row.price.trim() ? `${row.serials.length ? row.serial_label : `${row.qty || '0'} ${row.unit ?? ''}`.trim()} × ${row.price || '0'}` : null}
                  faulty={Object.keys(errors).some((k) => k.startsWith(`${i}.`)) || (room !== null && f.qty > room)}
                  onOpen={() => { showCell(row.key, 'product'); }}
                />
              );
            })}
          </ul>
        ) : (
        <table className="w-full text-sm" data-invoice-rows>
          <thead className="bg-muted/50 text-xs">
            <tr>
              <th className="p-2 text-start">#</th>
              <th className="p-2 text-start">{t('sales.productHeader')}</th>
              <th className="p-2 text-start">{t('sales.skuHeader')}</th>
              <th className="p-2">{t('sales.dialog.qty')}</th>
              <th className="p-2">{t('sales.dialog.price')}</th>
              <th className="p-2">{t('sales.discHeader')}{discountMode === 'percentage' ? ' %' : ''}</th>
              <th className="p-2">{t('sales.dialog.net')}</th>
              <th className="p-2">{t('sales.dialog.total')}</th>
              <th className="p-2" />
            </tr>
          </thead>
          <tbody>
            {form.items.map((row, i) => (
              <tr key={row.key} data-row={i} className="border-t align-top" onFocus={(e) => { focusedRow.current = i; trackLineFocus(e); if (settings.features.productPeek.enabled) usePeekStore.getState().hover(row.variant_id); }} onBlur={forgetLineFocus} onKeyDown={rowKeys(i, row)}>
                <td className="p-2 text-muted-foreground">{i + 1}</td>
                {lineCells(row, i, false).map((c) => <td key={c.id} className={c.className}>{c.content}</td>)}
                <td className="p-2">
                  <Button type="button" variant="ghost" size="icon-sm" aria-label={t('sales.deleteRowHint')} title={t('sales.deleteRowHint')} onClick={() => { removeRow(i); }}>
                    <Trash2Icon />
                  </Button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        )}
        {form.items.length === 0 ? <p className="p-4 text-center text-sm text-muted-foreground">{t('sales.noItems')}</p> : null}
        <div className="flex items-center gap-2 border-t p-2">
          <Button type="button" size="sm" variant="outline" onClick={() => { addRow(); }} data-add-row>
            {t('sales.addItem')}
          </Button>
          <span className="text-xs text-muted-foreground"><ScanLineIcon className="inline size-3" aria-hidden /> {t('sales.help.scanNote')}</span>
          {errors.items ? <span className="text-xs text-destructive">{errors.items}</span> : null}
        </div>
      </div>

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
          {credit ? (
            <div className={`rounded-md border p-3 text-sm ${credit.exceeded ? 'border-destructive' : credit.near ? 'border-amber-400' : ''}`} data-credit-panel>
              <dl className="grid grid-cols-2 gap-1">
                <dt>{t('sales.creditLimitMax')}</dt><dd dir="ltr" className="text-end">{formatMoney(credit.limit)}</dd>
                <dt>{t('sales.creditLimitCurrentDebt')}</dt><dd dir="ltr" className="text-end">{formatMoney(credit.currentDebt)}</dd>
                <dt>{t('sales.creditLimitAfterInvoice')}</dt><dd dir="ltr" className="text-end">{formatMoney(credit.debtAfter)}</dd>
                <dt>{t('sales.creditLimitRemaining')}</dt><dd dir="ltr" className="text-end">{formatMoney(credit.remaining)}</dd>
                <dt>{t('sales.creditLimitUsage')}</dt><dd dir="ltr" className="text-end">{credit.usagePct}%</dd>
              </dl>
              {credit.exceeded ? <p className="mt-1 text-destructive" role="alert">{t('sales.creditLimitExceeded')}</p> : credit.near ? <p className="mt-1 text-amber-700">{t('sales.creditLimitNearWarning')}</p> : null}
            </div>
          ) : null}
        </div>
        <div className="grid gap-2 rounded-md border p-3 text-sm" data-totals>
          <Figure label={t('sales.dialog.subtotal')} cents={totals.subtotal} name="subtotal" />
          <label className="flex items-center justify-between gap-2">
            <span>{t('sales.dialog.discount')}{discountMode === 'percentage' ? ' %' : ''}</span>
            <Input id="invoice-discount" inputMode="decimal" dir="ltr" className="w-28 text-end" value={form.discount} aria-invalid={Boolean(errors.discount)} onChange={(e) => { setForm((f) => ({ ...f, discount: e.target.value })); }} />
          </label>
          {errors.discount ? <p className="text-xs text-destructive" role="alert">{errors.discount}</p> : null}
          {totals.invoiceDiscount > 0 ? <Figure label={t('sales.dialog.discount')} cents={-totals.invoiceDiscount} name="invoice-discount" /> : null}
          {totals.gst > 0 ? <Figure label={t('sales.dialog.gst')} cents={totals.gst} name="gst" /> : null}
          {totals.extra.extra_tax_cents > 0 ? (
            <Figure
              label={`${totals.extra.extra_tax_label ?? 'Advance Tax'} • ${customer && (customer.filer_status === 'filer' || customer.tax_number) ? t('taxation.filer') : t('taxation.nonFiler')} ${(totals.extra.extra_tax_rate_bps ?? 0) / 100}%`}
              cents={totals.extra.extra_tax_cents}
              name="extra-tax"
            />
          ) : null}
          <Figure label={t('sales.dialog.total')} cents={totals.total} name="total" strong />
          {totals.total === 0 && form.items.length > 0 ? <p className="text-xs text-amber-700">{t('sales.zeroTotalWarning')}</p> : null}
          <div className="flex flex-wrap gap-1" role="radiogroup" aria-label={t('sales.payment')}>
            {modes.map((m) => (
              <Button
                key={m}
                type="button"
                size="sm"
                role="radio"
                aria-checked={extra.paymentMode === m}
                variant={extra.paymentMode === m ? 'default' : 'outline'}
                onClick={() => { setExtra((x) => ({ ...x, paymentMode: m })); if (m === 'unpaid') setForm((f) => ({ ...f, paid: '' })); }}
              >
                {modeLabel[m]}
              </Button>
            ))}
          </div>
          {extra.paymentMode === 'advance' ? (
            <>
              <Figure label={t('sales.dialog.paidInAdvance')} cents={pay.appliedAdvance} name="advance" />
              {pay.advanceLeft > 0 ? <Figure label={t('sales.dialog.advanceLeft')} cents={pay.advanceLeft} name="advance-left" /> : null}
            </>
          ) : null}
          {extra.paymentMode === 'partial' || extra.paymentMode === 'advance' ? (
            <label className="flex items-center justify-between gap-2">
              <span>{extra.paymentMode === 'advance' ? t('sales.dialog.restPaidNow') : t('sales.dialog.amountPaid')}</span>
              <Input id="invoice-paid" inputMode="decimal" dir="ltr" className="w-28 text-end" value={form.paid} aria-invalid={Boolean(errors.paid)} onChange={(e) => { setForm((f) => ({ ...f, paid: e.target.value })); }} />
            </label>
          ) : null}
          {errors.paid ? <p className="text-xs text-destructive" role="alert">{errors.paid}</p> : null}
          <Figure label={t('sales.dialog.remaining')} cents={pay.debt} name="debt" />
        </div>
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

      {stage ? (
        <div className="fixed inset-0 z-50 grid place-items-center bg-black/30" role="alertdialog" aria-live="assertive" data-save-overlay>
          <div className="rounded-lg bg-background p-6 text-center shadow-lg" dir={dir}>
            <p className="font-medium">{editing ? t('sales.savingStage.titleEdit') : t('sales.savingStage.title')}</p>
            <p className="text-sm">{t(`sales.savingStage.${stage}` as const)}</p>
            <p className="text-xs text-muted-foreground">{t('sales.savingStage.dontClose')}</p>
          </div>
        </div>
      ) : null}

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

/** A money box showing a computed amount; what the user types is committed when the box is left. */
function TypedMoney({ label, cents, onCommit, wide = false }: { label: string; cents: number; onCommit: (cents: number) => void; wide?: boolean }) {
  const [text, setText] = useState<string | null>(null);
  return (
    <Input
      aria-label={label}
      inputMode="decimal"
      dir="ltr"
      className={wide ? 'w-full text-end' : 'w-24 text-end'}
      value={text ?? String(cents / 100)}
      onFocus={() => { setText(String(cents / 100)); }}
      onChange={(e) => { setText(e.target.value); }}
      onBlur={() => {
        if (text !== null && text !== String(cents / 100)) onCommit(typedCents(text));
        setText(null);
      }}
    />
  );
}

function ProductBox({
  row,
  cell,
  label,
  search,
  onText,
  onPick,
  error,
  inDialog,
  onCameraScan,
  cameraTitle = '',
  placeholder,
}: {
  row: EditorRow;
  cell: string;
  label: string;
  search: (text: string) => Promise<SuggestionItem[]>;
  onText: (text: string) => void;
  onPick: (item: SuggestionItem) => void;
  error?: string;
  inDialog: boolean;
  onCameraScan?: (code: string) => void;
  cameraTitle?: string;
  placeholder: string;
}) {
  return (
    <div data-cell={cell}>
      <div className="flex items-start gap-1">
      <div className="min-w-0 flex-1">
      <SearchSelect
        aria-label={label}
        placeholder={placeholder}
        inputValue={row.product_name}
        onInputChange={onText}
        searchFn={search}
        debounceMs={0}
        value={row.variant_id ? { id: row.variant_id, name: row.product_name } : null}
        onSelect={(item) => { if (item) onPick(item); }}
        onAfterSelect={() => undefined}
        portalDropdown={!inDialog}
        wideList
        error={Boolean(error)}
      />
      </div>
      {onCameraScan ? <CameraScanButton variant="outline" size="icon" title={cameraTitle} onScan={(code) => { onCameraScan(code.trim()); }} /> : null}
      </div>
      {error ? <p className="text-xs text-destructive">{error}</p> : null}
    </div>
  );
}
