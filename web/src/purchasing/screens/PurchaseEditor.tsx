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
import { CircleHelpIcon, ScanLineIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { useNavigate, useParams } from 'react-router';
import { useAuthStore } from '../../auth/store';
import { newId } from '../../catalogue/context';
import type { CatalogVariant } from '../../catalogue/products';
import { formatQty } from '../../catalogue/quantity';
import { useVariantStore } from '../../catalogue/stores';
import { altUnitSku, parseAltUnits } from '../../catalogue/units';
import { useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { formatDisplayDate, getCurrentDate } from '../../lib/dates';
import { roundHalfUp } from '../../lib/rounding';
import { useLeaveGuard } from '../../lib/leaveGuard';
import { formatMoney, formatMoneyPlain } from '../../lib/money';
import { useSupplierStore } from '../../parties/supplierStore';
import { SupplierFormDialog } from '../../parties/screens/SupplierFormDialog';
import { findVariantByBarcode } from '../../pos/devices/barcodeIndex';
import { buildItemPickerOptions, type ItemPickerOption } from '../../catalogue/itemPicker';
import { playScanBeep } from '../../pos/devices/scanBeep';
import { isScanBurst, useBarcodeScanner } from '../../pos/devices/scanner';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { DateField } from '../../ui/DateField';
import { DraftAutosave, readDraft, removeDraft } from '../../ui/DraftAutosave';
import { Figure, UnsavedChangesDialog } from '../../ui/EditorParts';
import { Input } from '../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import { LEDGER_ERRORS, PARTY_ERRORS } from '../../ledger/errors';
import { findSupplierByName } from '../../parties/suppliers';
import { PURCHASE_ERRORS } from '../errors';
import { clampAdvance, isAutoPurchaseBatchNo, type PurchaseInput, type PurchaseLineInput, type PurchaseRecordType } from '../rules';
import { usePurchaseStore } from '../store';
import { useAttachmentStore } from '../../catalogue/attachmentStore';
import type { MediaRow } from '../../catalogue/media';
import { accountForPurchasePayments } from '../../ledger/partyLedger';
import { MoneyAccountPicker } from '../../ledger/screens/MoneyAccountPicker';
import { useTenderAccounts } from '../../ledger/screens/useTenderAccounts';
import { PhoneLineCard, PhoneLineDialog } from '../../ui/PhoneLineDialog';
import { focusLineCell as focusCell, usePhoneLines } from '../../ui/phoneLines';
import { LineGstTag } from './LineGstTag';
import { BillUploader } from './PurchaseAttachments';
import { PurchaseHelp } from './PurchaseHelp';
import { useIsMobile } from '../../lib/useIsMobile';
import { lineMoney, lineTotal, maxPaidNow, serialLineMoney, typedCents, typedExpiry } from './editorMoney';
import { SerialEntryDialog, type EnteredSerial } from '../../catalogue/screens/SerialEntryDialog';
import { getSerialUnitsForPurchase, normalizeSerial, SELLABLE_STATUSES, type SerialUnit } from '../../catalogue/serials';
import { prepareSave, SUPPLIER_DEACTIVATED, type SaveDeps } from './editorSave';
import { isRefusal, lastCostChange, lineLocked, repeatNotes, soldShort, spreadOlderBatches, type RepeatNote } from './editorLines';
import { getSupplierLastCosts, type LastCostLine } from '../lastCosts';
import { lastPriceKey } from '../../lib/lastPrices';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { useCapability } from '../../access';
import { useBatchTrackingEnabled } from '../../catalogue/stockLevels';
import { useUiPref } from '../../settings/uiPrefs';
import { getPurchaseSoldQuantities, type PurchaseSoldQuantity } from '../returns';
import { errorTextWithCauses, isQueryFailure } from '../../lib/errorTexts';
import { logError } from '../../diagnostics';

export const PURCHASE_DRAFT_KEY = 'quillmer-purchase-draft';
/** A scan of the same code within this time is the scanner repeating itself. */
const SCAN_REPEAT_MS = 800;
const nowMs = () => Date.now();

export type PurchasePaymentMode = 'unpaid' | 'full' | 'partial' | 'advance';
const MODES: readonly PurchasePaymentMode[] = ['unpaid', 'full', 'partial', 'advance'];
const MODE_LABEL: Record<PurchasePaymentMode, MessageKey> = {
  unpaid: 'purchases.unpaid',
  full: 'purchases.full',
  partial: 'purchases.partial',
  advance: 'purchases.advance',
};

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

type FieldErrors = Record<string, string>;

/** One box of a line: a table cell on a wide screen, a labelled field of the line's dialog on a phone. */
interface LineCell {
  id: string;
  label: string;
  className: string;
  content: ReactNode;
  /** The table's column, when the box sits under another one's in its cell (its own id otherwise). */
  column?: string;
  /** The column's width; the product's column takes what the others leave. */
  width?: string;
  title?: string;
}

/** The table's columns: the boxes of each, one under another, and the width of the column. */
function lineColumns(cells: readonly LineCell[]): { id: string; cells: LineCell[]; width?: string }[] {
  const columns: { id: string; cells: LineCell[]; width?: string }[] = [];
  for (const cell of cells) {
    const id = cell.column ?? cell.id;
    const column = columns.find((c) => c.id === id);
    if (column) column.cells.push(cell);
    else columns.push({ id, cells: [cell], width: cell.width });
  }
  return columns;
}

/** Widths of the number and delete columns, beside the line's boxes. */
const NUMBER_COLUMN = '2rem';
const DELETE_COLUMN = '2.5rem';
/** The product column's least width: below it the table scrolls sideways rather than cut the name short. */
const PRODUCT_COLUMN_MIN = '16rem';

const emptyRow = (key = newId()): PurchaseRow => ({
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
const HEADER_ROW = emptyRow('header');
/** A stored draft's form with the fields older drafts lack, and their lines listing several batches spread out. */
export function restoredForm(f: PurchaseForm): PurchaseForm {
  const rows = (Array.isArray(f.items) ? f.items : []).map((r) => ({ ...emptyRow(r.key), ...r }));
  return { ...blankForm(), ...f, items: spreadOlderBatches(rows, newId) };
}
const blankForm = (): PurchaseForm => ({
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
const isBlank = (f: PurchaseForm) =>
  !f.supplierId && !f.supplierInput.trim() && !(f.openingBalance ?? '').trim() && !f.purchaseNo.trim() && f.items.every((r) => !r.variant_id && !r.product_name.trim()) && !f.note.trim() && !(typedCents(f.manualTotal ?? '') > 0);

/** The service's codes as texts; anything else is shown as it came. */
const ERROR_TEXT: Record<string, { key: MessageKey; field?: string }> = {
  [PURCHASE_ERRORS.invalidQuantity]: { key: 'purchases.qtyRequired' },
  [PURCHASE_ERRORS.invalidAmount]: { key: 'purchases.costRequired' },
  [PURCHASE_ERRORS.itemRequired]: { key: 'purchases.productRequired' },
  [PURCHASE_ERRORS.invalidSettlement]: { key: 'purchases.return.failed' },
  [PURCHASE_ERRORS.editRecordType]: { key: 'purchases.recordTypeLocked' },
  [PURCHASE_ERRORS.noItems]: { key: 'purchases.itemsRequired', field: 'items' },
  [PURCHASE_ERRORS.noSupplier]: { key: 'purchases.supplierRequired', field: 'supplier' },
  [PURCHASE_ERRORS.editSupplierHasReturns]: { key: 'purchases.edit.supplierHasReturns', field: 'supplier' },
  [PURCHASE_ERRORS.editBelowReturnedQty]: { key: 'purchases.edit.belowReturnedQty', field: 'items' },
  [PURCHASE_ERRORS.draftNoSerials]: { key: 'purchases.draft.serialsBlocked' },
  // The account was deactivated or removed while the picker was open.
  [LEDGER_ERRORS.accountInactive]: { key: 'purchases.payAccountUnavailable', field: 'account' },
  [LEDGER_ERRORS.accountNotFound]: { key: 'purchases.payAccountUnavailable', field: 'account' },
  [LEDGER_ERRORS.accountNotATender]: { key: 'purchases.payAccountUnavailable', field: 'account' },
};

/** A stored line back as the editor's row (the automatic batch shows blank). */
function rowFromLine(line: { variant_id: string; qty: number; unit: string | null; unit_factor: number; cost_cents: number; total_cents: number; batch_no: string; expiry_date: string | null }, v: CatalogVariant | undefined, purchaseNo: string | null): PurchaseRow {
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
    cost: formatMoneyPlain(line.cost_cents * factor),
    total: '',
    batch: isAutoPurchaseBatchNo(line.batch_no, purchaseNo) || line.batch_no === 'MAIN' ? '' : line.batch_no,
    expiry: line.expiry_date ?? '',
  };
}

/**
 * The SKU and prices a line of `v` in `unit` shows: a base line the variant's
 * sale and wholesale prices; an alternate unit line that unit's SKU and price
 * with the variant's price as the price of one base unit.
 */
function linePricing(v: CatalogVariant | undefined, unit: string | null): { sku: string; price: string; wholesale: string; basePrice: string } {
  if (!v) return { sku: '', price: '', wholesale: '', basePrice: '' };
  const alt = unit ? parseAltUnits(v.alt_units).find((u) => u.unit === unit) : undefined;
  if (!alt) return { sku: v.sku ?? '', price: formatMoneyPlain(v.price_cents), wholesale: v.wholesale_price_cents ? formatMoneyPlain(v.wholesale_price_cents) : '', basePrice: '' };
  return { sku: altUnitSku(alt.unit, v.sku, alt.sku), price: alt.price_cents !== undefined ? formatMoneyPlain(alt.price_cents) : '', wholesale: '', basePrice: formatMoneyPlain(v.price_cents) };
}

/** The stores behind the steps before a save. */
const saveDeps = (userId: string | null): SaveDeps => ({
  findSupplier: (name) => findSupplierByName(name),
  findOrCreateSupplier: (name) => useSupplierStore.getState().findOrCreate(name),
  addOpeningBalance: (supplierId, cents) => useSupplierStore.getState().addOpeningBalance(supplierId, cents, userId),
  addVariant: (input, productId) => useVariantStore.getState().addVariant(input, productId),
  editVariant: (variantId, patch) => useVariantStore.getState().editVariant(variantId, patch),
});

/** What a row's typed figures come to, or null while they cannot be read: a serialized row counts its units. */
function typedRowMoney(r: PurchaseRow) {
  if (r.serials) return serialLineMoney({ cost: r.cost, factor: r.factor, costs: r.serials.map((s) => s.cost) });
  return lineMoney({ qty: r.qty, cost: r.cost, total: r.total, factor: r.factor });
}
/** What a row sends: nothing until it names a variant (a new product gets one on save). */
const rowMoney = (r: PurchaseRow) => (r.variant_id ? typedRowMoney(r) : null);

/** The stored units back on the rows: a row takes the units of its own line, then units of its variant no line has taken. */
function serialsOnRows(rows: PurchaseRow[], lineIds: readonly string[], units: readonly SerialUnit[], serialized: (variantId: string) => boolean): PurchaseRow[] {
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
  const suppliers = useSupplierStore((s) => s.suppliers);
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
  const [loaded, setLoaded] = useState(!editing);
  const [storedStatus, setStoredStatus] = useState<string | null>(null);
  /** What a received purchase being edited had paid: only money paid beyond it leaves from the account picked now. */
  const [storedPaid, setStoredPaid] = useState(0);
  const [dirty, setDirty] = useState(false);
  const [held, setHeld] = useState<{ supplierId: string; cents: number } | null>(null);
  const [supplierDialog, setSupplierDialog] = useState(false);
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
  /** Files chosen to go with the save, and the attachments already stored (editing). */
  const [files, setFiles] = useState<File[]>([]);
  const [storedMedia, setStoredMedia] = useState<MediaRow[]>([]);
  /** What is already sold off the purchase being edited (received purchases only). */
  const [sold, setSold] = useState<PurchaseSoldQuantity[]>([]);
  const tenders = useTenderAccounts();
  const fixedId = useRef(newId());
  const focusedRow = useRef<number | null>(null);
  const lastScan = useRef<{ code: string; at: number } | null>(null);
  const knownSupplierIds = useRef<Set<string>>(new Set());
  /** The options the last product search offered, by id: a cache the choice reads, never drawn. */
  const [optionsById] = useState(() => new Map<string, ItemPickerOption<CatalogVariant>>());

  useEffect(() => {
    void useVariantStore.getState().fetchVariants();
    void useSupplierStore.getState().fetchSuppliers();
  }, []);

  const byId = useMemo(() => new Map(variants.map((v) => [v.variant_id, v])), [variants]);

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
  }, [purchaseId, loaded, variants.length, byId, t]);

  useEffect(() => {
    if (!purchaseId) return;
    let live = true;
    void useAttachmentStore.getState().getEntityMedia('purchases', purchaseId).then((rows) => { if (live) setStoredMedia(rows); });
    return () => { live = false; };
  }, [purchaseId]);

  // The advance the chosen supplier holds (this purchase's own rows left out).
  useEffect(() => {
    const supplierId = form.supplierId;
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
  }, [form.supplierId, purchaseId]);
  const allowance = held?.supplierId === form.supplierId ? held.cents : 0;

  // What the chosen supplier last charged, kept per supplier while the page is open.
  const lastPrice = useBusinessSettingsStore((s) => s.features.lastPrice);
  // The purchases switch stands alone: the sales one may be off while last costs are wanted.
  const lastCostOn = lastPrice.purchases;
  const lastCostCache = useRef(new Map<string, Map<string, LastCostLine>>());
  const [lastCosts, setLastCosts] = useState<{ supplierId: string; lines: Map<string, LastCostLine> } | null>(null);
  useEffect(() => {
    const supplierId = form.supplierId;
    if (!supplierId || !lastCostOn) return;
    const cached = lastCostCache.current.get(supplierId);
    if (cached) {
      setLastCosts({ supplierId, lines: cached });
      return;
    }
    let live = true;
    getSupplierLastCosts(supplierId, lastPrice.days, purchaseId).then(
      (rows) => {
        const lines = new Map(rows.map((l) => [lastPriceKey(l.variant_id, l.unit || null, l.unit_factor), l]));
        lastCostCache.current.set(supplierId, lines);
        if (live) setLastCosts({ supplierId, lines });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [form.supplierId, lastCostOn, lastPrice.days, purchaseId]);
  const lastCostFor = (r: PurchaseRow): LastCostLine | undefined =>
    lastCostOn && r.variant_id && lastCosts?.supplierId === form.supplierId ? lastCosts.lines.get(lastPriceKey(r.variant_id, r.unit, r.unit ? r.factor : 1)) : undefined;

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

  // ---- figures
  const lines = form.items.map((r) => rowMoney(r));
  const subtotal = lines.reduce((sum, m) => sum + (m ? lineTotal(m) : 0), 0);
  const discount = typedCents(form.discount || '0');
  const bilty = typedCents(form.bilty || '0');
  const attachmentOnly = form.recordType === 'attachment_only';
  const manualTotal = typedCents(form.manualTotal ?? '');
  const total = attachmentOnly ? (Number.isFinite(manualTotal) ? Math.max(0, manualTotal) : 0) : Math.max(0, subtotal - (Number.isFinite(discount) ? discount : 0));
  const advanceUsed = form.mode === 'advance' && form.supplierId ? clampAdvance(allowance, total, 0, allowance) : 0;
  const restMax = maxPaidNow(total, advanceUsed);
  const paidTyped = typedCents(form.paid || '0');
  const paidNow = form.mode === 'full' ? total : form.mode === 'unpaid' ? 0 : Number.isFinite(paidTyped) ? paidTyped : 0;
  const owed = Math.max(0, total - advanceUsed - paidNow);
  const paidFromAccount = paidNow - storedPaid;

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

  const onScan = (code: string) => {
    const now = nowMs();
    const prev = lastScan.current;
    if (prev && now - prev.at < SCAN_REPEAT_MS && prev.code === code) return;
    lastScan.current = { code, at: now };
    const hit = findVariantByBarcode(code, variants);
    playScanBeep(hit ? 'success' : 'error');
    let index = focusedRow.current ?? -1;
    if (index < 0 || index >= form.items.length || form.items[index]?.variant_id) index = form.items.findIndex((r) => !r.variant_id && !r.product_name.trim());
    let key = index >= 0 ? (form.items[index]?.key ?? '') : '';
    if (index < 0) {
      const row = emptyRow();
      index = form.items.length;
      key = row.key;
      setForm((f) => ({ ...f, items: [...f.items, row] }));
    }
    const at = index;
    if (hit) {
      setTimeout(() => { chooseVariant(at, hit.variant, hit.altUnit ?? null); }, 0);
      return;
    }
    // A code nothing matches is kept for the new product typed on this line.
    setTimeout(() => {
      setRow(at, (r) => ({ ...r, variant_id: null, product_id: null, product_name: '', barcode: code }));
      focusCell(key, 'product');
    }, 0);
  };
  useBarcodeScanner({ onScan, enabled: !saving && loaded && !supplierDialog && serialsFor === null });

  const rowKeys = (e: ReactKeyboardEvent) => {
    // The Enter that ends a scanner's burst is the scan's, not a request for the next line.
    if (e.key === 'Enter' && !e.ctrlKey && !e.metaKey && !e.nativeEvent.isComposing && !isScanBurst() && !(e.target instanceof HTMLElement && e.target.closest('[aria-expanded="true"]')) && !(e.target instanceof HTMLButtonElement)) {
      e.preventDefault();
      addRow();
    }
  };

  // ---- suppliers
  const supplierItems = useMemo(
    () => suppliers.filter((s) => s.active).map((s) => ({ id: s.id, name: s.name, meta: s.phone ?? undefined, trailing: s.balance_cents ? formatMoney(s.balance_cents) : undefined })),
    [suppliers],
  );
  /** A typed name that is none of the suppliers: it is created on save. */
  const newSupplier = !form.supplierId && form.supplierInput.trim() !== '' && !suppliers.some((s) => s.name.trim().toLowerCase() === form.supplierInput.trim().toLowerCase());
  const openSupplierDialog = () => {
    knownSupplierIds.current = new Set(useSupplierStore.getState().suppliers.map((s) => s.id));
    setSupplierDialog(true);
  };
  const closeSupplierDialog = () => {
    setSupplierDialog(false);
    const added = useSupplierStore.getState().suppliers.find((s) => !knownSupplierIds.current.has(s.id));
    if (added) update((f) => ({ ...f, supplierId: added.id, supplierInput: added.name }));
  };

  // ---- checks and save
  const validate = (status: 'draft' | 'received'): FieldErrors => {
    const e: FieldErrors = {};
    if (!form.supplierId && !form.supplierInput.trim() && (editing || status === 'received')) e.supplier = t('purchases.supplierRequired');
    const opening = typedCents((form.openingBalance ?? '') || '0');
    if (!form.supplierId && (!Number.isFinite(opening) || opening < 0)) e.opening = t('suppliers.initialBalanceRequired');
    const used = (r: PurchaseRow) => r.variant_id !== null || [r.product_name, r.sku, r.qty, r.cost, r.total].some((x) => x.trim() !== '');
    if (attachmentOnly) {
      if (!Number.isFinite(manualTotal) || manualTotal <= 0) e.manualTotal = t('purchases.manualTotalRequired');
    } else if (!form.items.some(used)) e.items = t('purchases.itemsRequired');
    form.items.forEach((r, i) => {
      if (attachmentOnly || !used(r)) return;
      if (!r.product_name.trim()) e[`${i}.product`] = t('purchases.productRequired');
      else if (!r.variant_id && !r.sku.trim()) e[`${i}.sku`] = t('purchases.skuRequired');
      const price = typedCents(r.price);
      if (!r.price.trim() ? !r.variant_id : !Number.isFinite(price) || price < 0) e[`${i}.price`] = t('purchases.priceRequired');
      // The wholesale and one-unit prices may be left blank; typed, they must read as an amount.
      const badPrice = (text: string | undefined) => Boolean(text?.trim()) && !(typedCents(text ?? '') >= 0);
      if (!r.unit && showWholesale && badPrice(r.wholesale)) e[`${i}.wholesale`] = t('purchases.priceInvalid');
      if (r.unit && badPrice(r.basePrice)) e[`${i}.basePrice`] = t('purchases.priceInvalid');
      if (r.serials) {
        if (!r.serials.length) e[`${i}.qty`] = t('purchases.serialDialog.serialRequired');
        else if (!typedRowMoney(r)) e[`${i}.cost`] = t('purchases.costRequired');
      } else {
        const qty = lineMoney({ qty: r.qty, cost: '0' })?.qty ?? NaN;
        if (!(qty > 0)) e[`${i}.qty`] = t('purchases.qtyRequired');
        else if (!typedRowMoney(r)) e[r.total.trim() ? `${i}.total` : `${i}.cost`] = t('purchases.costRequired');
      }
      if (typedExpiry(r.expiry) === undefined) e[`${i}.expiry`] = t('purchases.expiryHeader');
      const note = notes[i] ?? null;
      if (note && isRefusal(note)) e[`${i}.batch`] = noteText(note);
    });
    if (!attachmentOnly && (!Number.isFinite(discount) || discount < 0)) e.discount = t('purchases.costRequired');
    if (!Number.isFinite(bilty) || bilty < 0) e.bilty = t('purchases.costRequired');
    if (form.mode === 'partial' || form.mode === 'advance') {
      if (!Number.isFinite(paidTyped) || paidTyped < 0 || (form.mode === 'partial' && paidTyped <= 0)) e.paid = t('purchases.paidPartialRequired');
      else if (paidTyped > restMax) e.paid = form.mode === 'advance' ? t('purchases.restExceeds') : t('purchases.paidExceedsTotal');
    }
    return e;
  };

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

  const input = (status: 'draft' | 'received', supplierId: string | null, rows: readonly PurchaseRow[]): PurchaseInput => {
    const items: PurchaseLineInput[] = [];
    if (!attachmentOnly) rows.forEach((r) => {
      const m = rowMoney(r);
      if (!r.variant_id || !m) return;
      if (r.serials) {
        items.push({
          variant_id: r.variant_id,
          qty: r.serials.length,
          cost_cents: m.cost_cents,
          unit: r.unit,
          unit_factor: r.unit ? r.factor : null,
          serials: r.serials.map((s) => ({
            serial_no: s.serial_no.trim(),
            condition: s.condition,
            compliance_status: s.compliance_status?.trim() ? s.compliance_status.trim() : null,
            cost_cents: s.cost === null || s.cost === undefined ? null : roundHalfUp(s.cost * 100),
          })),
        });
        return;
      }
      const expiry = typedExpiry(r.expiry) ?? null;
      items.push({
        variant_id: r.variant_id,
        qty: m.qty,
        cost_cents: m.cost_cents,
        total_cents: m.total_cents,
        unit: r.unit,
        unit_factor: r.unit ? r.factor : null,
        batch_no: r.batch.trim() || null,
        expiry_date: expiry,
      });
    });
    return {
      id: fixedId.current,
      supplier_id: supplierId,
      purchase_no: form.purchaseNo.trim() || null,
      purchase_date: form.date || null,
      record_type: attachmentOnly ? 'attachment_only' : 'full',
      status,
      items: attachmentOnly ? null : items,
      discount_cents: attachmentOnly ? 0 : discount || 0,
      total_cents_override: attachmentOnly ? total : null,
      freight_cents: bilty || 0,
      paid_cents: paidNow,
      account_id: paidNow > 0 ? (form.accountId ?? null) : null,
      advance_cents: advanceUsed,
      note: form.note.trim() || null,
      user_id: userId,
      files: files.length ? files : null,
    };
  };

  const save = async (status: 'draft' | 'received') => {
    if (saving || short.length) return;
    setFormError(null);
    const e = validate(status);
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
      const data = input(status, ready.supplierId, rows);
      if (editing && purchaseId) {
        const { id: _id, status: _status, ...edit } = data;
        const result = await store.editPurchase({ originalPurchaseId: purchaseId, data: edit, userId });
        if (status === 'received' && storedStatus === 'draft') await store.confirmReceived(result.purchaseId, userId);
      } else {
        await store.addPurchase(data);
        removeDraft(PURCHASE_DRAFT_KEY);
      }
      setDirty(false);
      void navigate('/purchases/invoices');
    } catch (err) {
      const message = err instanceof Error ? err.message : String(err);
      const known = ERROR_TEXT[message];
      // The database's refusal reads as a statement with its values: the log keeps it, the screen says it plainly.
      const raw = !known && (isQueryFailure(err) || !message);
      if (raw) logError('purchases', `purchase save failed: ${errorTextWithCauses(err)}`);
      const text = known ? t(known.key) : raw ? t('common.somethingWentWrong') : message;
      if (known?.field) {
        const fe = { [known.field]: text };
        setErrors(fe);
        focusFirstError(fe);
      } else if (message === SUPPLIER_DEACTIVATED || message === t('purchases.supplierRequired') || message === t('serviceErrors.supplierRequired')) {
        const fe = { supplier: message === SUPPLIER_DEACTIVATED ? t('purchases.supplierDeactivatedExists') : text };
        setErrors(fe);
        focusFirstError(fe);
      } else if (message === PARTY_ERRORS.nameRequired) {
        const fe = { supplier: t('purchases.supplierRequired') };
        setErrors(fe);
        focusFirstError(fe);
      } else setFormError(text);
    } finally {
      setSaving(false);
    }
  };

  const reset = () => {
    removeDraft(PURCHASE_DRAFT_KEY);
    fixedId.current = newId();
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
  /** Ctrl+Enter presses the first button (the draft's when there are two), Ctrl+Shift+Enter the receiving one; Ctrl+D removes the line. */
  const editorKeys = (e: ReactKeyboardEvent<HTMLFormElement>) => {
    // Keys typed in a dialog opened from the page (serial entry, a confirmation) are that dialog's.
    if (!(e.target instanceof Node) || !e.currentTarget.contains(e.target) || e.nativeEvent.isComposing) return;
    const mod = e.ctrlKey || e.metaKey;
    if (mod && e.key === 'Enter') {
      e.preventDefault();
      if (!loaded || saving || short.length) return;
      if (e.shiftKey || !draftLabel) void save('received');
      else if (!hasSerials) void save('draft');
      return;
    }
    if (mod && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'd') {
      const row = e.target instanceof HTMLElement ? e.target.closest<HTMLElement>('tr[data-row]') : null;
      if (!row) return;
      e.preventDefault();
      removeRow(Number(row.dataset.row));
    }
  };

  /**
   * The boxes of one line, box by box: the table's cells on a wide screen, the
   * fields of the line's dialog on a phone. The product list opens in place in
   * a dialog (a list portalled out of it would sit under it).
   */
  const lineCells = (row: PurchaseRow, i: number, inDialog: boolean): LineCell[] => {
    const v = row.variant_id ? byId.get(row.variant_id) : undefined;
    const units = v ? parseAltUnits(v.alt_units) : [];
    const m = lines[i];
    const reg = (cell: string) => `${row.key}:${cell}`;
    const note = notes[i] ?? null;
    return [
      { id: 'product', label: t('purchases.productHeader'), className: 'px-1 py-2', content: (
        <>
        <div data-cell={reg('product')}>
          <SearchSelect
            aria-label={`${t('purchases.productHeader')} ${i + 1}`}
            inputValue={row.product_name}
            onInputChange={(text) => {
              setRow(i, (r) => (r.product_name === text ? r : { ...r, product_name: text, variant_id: null, product_id: null, unit: null, factor: 1 }));
            }}
            searchFn={productSearch}
            debounceMs={0}
            value={row.variant_id ? { id: row.variant_id, name: row.product_name } : null}
            onSelect={(item) => { if (item) pickOption(i, item.id); }}
            onAfterSelect={() => undefined}
            portalDropdown={!inDialog}
            wideList
            error={Boolean(err(`${i}.product`))}
          />
        </div>
        {err(`${i}.product`) ? <p className="text-xs text-destructive">{err(`${i}.product`)}</p> : null}
        {(() => {
          const last = lastCostFor(row);
          if (!last) return null;
          const typed = m ? roundHalfUp(lineTotal(m) / (m.qty / (row.factor > 0 ? row.factor : 1))) : null;
          const change = lastCostChange(last.price_cents, row.cost.trim() || row.total.trim() ? typed : null);
          return (
            <p
              className="text-xs text-sky-700"
              data-last-cost={last.price_cents}
              title={t('purchases.lastCostTagTitle').replace('{purchase}', last.doc_no ?? '').replace('{date}', last.doc_at ? formatDisplayDate(last.doc_at) : '')}
            >
              {t('purchases.lastCostTag')} <bdi dir="ltr">{formatMoneyPlain(last.price_cents)}</bdi>
              {change && change.kind !== 'same' ? (
                <span className={change.kind === 'up' ? 'ms-1 text-destructive' : 'ms-1 text-emerald-700'} data-last-cost-change={change.kind}>
                  {change.kind === 'up' ? '▲ ' : '▼ '}
                  {t(change.kind === 'up' ? 'purchases.lastCostUp' : 'purchases.lastCostDown').replace('{amount}', formatMoneyPlain(change.cents))}
                </span>
              ) : null}
            </p>
          );
        })()}
        {!row.variant_id && row.product_name.trim() ? <p className="text-xs text-muted-foreground" data-new-product>{t('purchases.newProductHint')}</p> : null}
        {row.barcode ? (
          <p className="text-xs text-amber-700" data-scanned={row.barcode} title={t('purchases.scannedBarcodeTitle').replace('{code}', row.barcode)}>
            <ScanLineIcon className="inline size-3" aria-hidden /> <bdi dir="ltr">{row.barcode}</bdi>
          </p>
        ) : null}
        {v ? <LineGstTag item={v} /> : null}
        {v && row.unit && m ? (
          <p className="text-xs text-muted-foreground" data-alt-adds>
            {t('purchases.altAddsPrefix')}<bdi dir="ltr">{formatQty(m.qty)} {v.base_unit}</bdi>{t('purchases.altAddsSuffix')} · {t('purchases.altCostEachPrefix')}<bdi dir="ltr">{formatMoneyPlain(m.cost_cents)}</bdi>
          </p>
        ) : null}
        </>
      ) },
      { id: 'sku', label: t('purchases.skuHeader'), className: 'px-1 py-2', width: '7.5rem', content: (
        <>
        <Input
          data-cell={reg('sku')}
          aria-label={`${t('purchases.skuHeader')} ${i + 1}`}
          dir="ltr"
          className="w-full"
          value={row.sku}
          readOnly={Boolean(row.variant_id)}
          aria-invalid={Boolean(err(`${i}.sku`))}
          onChange={(e) => { setRow(i, (r) => ({ ...r, sku: e.target.value })); }}
          onBlur={() => { if (!row.variant_id) setRow(i, (r) => ({ ...r, sku: r.sku.trim().replace(/\s+/g, ' ').toUpperCase() })); }}
        />
        {err(`${i}.sku`) ? <p className="text-xs text-destructive">{err(`${i}.sku`)}</p> : null}
        </>
      ) },
      { id: 'qty', label: t('purchases.qtyHeader'), className: 'px-1 py-2', width: '5.5rem', content: (
        <>
        {row.serials ? (
          <Button
            type="button"
            size="sm"
            variant="outline"
            data-cell={reg('qty')}
            data-serials={row.serials.length}
            aria-label={`${t('purchases.scanSerials')} ${i + 1}`}
            aria-invalid={Boolean(err(`${i}.qty`))}
            onClick={() => { setSerialsFor(row.key); }}
          >
            <ScanLineIcon />
            {row.serials.length ? t('purchases.serialCount').replace('{n}', String(row.serials.length)) : t('purchases.scanSerials')}
          </Button>
        ) : (
        <div className="grid gap-1">
          <Input data-cell={reg('qty')} aria-label={`${t('purchases.qtyHeader')} ${i + 1}`} inputMode="decimal" dir="ltr" className="w-full text-end" value={row.qty} aria-invalid={Boolean(err(`${i}.qty`))} onChange={(e) => { setRow(i, (r) => ({ ...r, qty: e.target.value })); }} />
          {units.length ? (
            <select
              aria-label={`${t('products.variant.unit')} ${i + 1}`}
              data-cell={reg('unit')}
              className="h-8 w-full rounded-md border bg-transparent px-1 text-xs"
              value={row.unit ?? ''}
              onChange={(e) => {
                const unit = units.find((u) => u.unit === e.target.value);
                setRow(i, (r) => ({ ...r, unit: unit?.unit ?? null, factor: unit?.factor ?? 1, ...linePricing(v, unit?.unit ?? null) }));
              }}
            >
              <option value="">{v?.base_unit}</option>
              {units.map((u) => <option key={u.unit} value={u.unit}>{u.unit} ×{u.factor}</option>)}
            </select>
          ) : null}
        </div>
        )}
        {err(`${i}.qty`) ? <p className="text-xs text-destructive">{err(`${i}.qty`)}</p> : null}
        </>
      ) },
      { id: 'cost', label: t('purchases.costHeader'), className: 'px-1 py-2', width: '6.5rem', content: (
        <>
        <Input data-cell={reg('cost')} aria-label={`${t('purchases.costHeader')} ${i + 1}`} inputMode="decimal" dir="ltr" className="w-full text-end" value={row.cost} readOnly={Boolean(row.total.trim())} aria-invalid={Boolean(err(`${i}.cost`))} onChange={(e) => { setRow(i, (r) => ({ ...r, cost: e.target.value })); }} />
        {err(`${i}.cost`) ? <p className="text-xs text-destructive">{err(`${i}.cost`)}</p> : null}
        </>
      ) },
      { id: 'total', label: t('purchases.totalHeader'), className: 'px-1 py-2', width: '7rem', content: (
        <>
        <Input data-cell={reg('total')} aria-label={`${t('purchases.totalHeader')} ${i + 1}`} inputMode="decimal" dir="ltr" className="w-full text-end" value={row.total} placeholder={m ? formatMoneyPlain(lineTotal(m)) : ''} aria-invalid={Boolean(err(`${i}.total`))} onChange={(e) => { setRow(i, (r) => ({ ...r, total: e.target.value })); }} />
        {err(`${i}.total`) ? <p className="text-xs text-destructive">{err(`${i}.total`)}</p> : null}
        </>
      ) },
      { id: 'price', label: t('purchases.priceHeader'), className: 'px-1 py-2', width: '6.5rem', content: (
        <>
        <Input data-cell={reg('price')} aria-label={`${t('purchases.priceHeader')} ${i + 1}`} inputMode="decimal" dir="ltr" className="w-full text-end" value={row.price} aria-invalid={Boolean(err(`${i}.price`))} onChange={(e) => { setRow(i, (r) => ({ ...r, price: e.target.value })); }} />
        {err(`${i}.price`) ? <p className="text-xs text-destructive">{err(`${i}.price`)}</p> : null}
        {row.unit && v ? (
          <label className="mt-1 grid gap-0.5 text-xs text-muted-foreground" title={t('purchases.unitPriceTitle').replace('{unit}', v.base_unit).replace('{alt}', row.unit)}>
            <span>{t('purchases.unitPriceLabel').replace('{unit}', v.base_unit)}</span>
            <Input
              data-cell={reg('basePrice')}
              aria-label={`${t('purchases.unitPriceLabel').replace('{unit}', v.base_unit)} ${i + 1}`}
              inputMode="decimal"
              dir="ltr"
              className="h-7 w-full text-end"
              value={row.basePrice ?? ''}
              aria-invalid={Boolean(err(`${i}.basePrice`))}
              onChange={(e) => { setRow(i, (r) => ({ ...r, basePrice: e.target.value })); }}
            />
          </label>
        ) : null}
        {err(`${i}.basePrice`) ? <p className="text-xs text-destructive">{err(`${i}.basePrice`)}</p> : null}
        </>
      ) },
      // Under the price, in its column: the line keeps its width for the product's name.
      ...(showWholesale ? [{ id: 'wholesale', column: 'price', label: t('purchases.wsPriceHeader'), title: t('purchases.wsPriceTitle'), className: 'px-1 py-2', content: (
        <>
        {row.unit ? null : (
          <Input
            data-cell={reg('wholesale')}
            aria-label={`${t('purchases.wsPriceHeader')} (${i + 1})`}
            title={t('purchases.wsPriceTitle')}
            inputMode="decimal"
            dir="ltr"
            className="w-full text-end"
            value={row.wholesale ?? ''}
            aria-invalid={Boolean(err(`${i}.wholesale`))}
            onChange={(e) => { setRow(i, (r) => ({ ...r, wholesale: e.target.value })); }}
          />
        )}
        {err(`${i}.wholesale`) ? <p className="text-xs text-destructive">{err(`${i}.wholesale`)}</p> : null}
        </>
      ) }] : []),
      ...(showBatch ? [{ id: 'batch', label: t('purchases.batchHeader'), className: 'px-1 py-2', width: '8rem', content: (
        <>
        <Input
          data-cell={reg('batch')}
          aria-label={`${t('purchases.batchHeader')} ${i + 1}`}
          dir="ltr"
          className="w-full"
          value={row.batch}
          aria-invalid={Boolean(err(`${i}.batch`)) || isRefusal(note)}
          onChange={(e) => { setRow(i, (r) => ({ ...r, batch: e.target.value.replace(/\s+/g, '').toUpperCase() })); }}
        />
        {note ? (
          <p className={isRefusal(note) ? 'max-w-40 text-xs text-destructive' : 'max-w-40 text-xs text-muted-foreground'} data-repeat={note.kind}>
            {noteText(note)}
          </p>
        ) : null}
        </>
      ) }] : []),
      // Under the batch it dates.
      ...(showBatch ? [{ id: 'expiry', column: 'batch', label: t('purchases.expiryHeader'), className: 'px-1 py-2', content: (
        <>
        <Input data-cell={reg('expiry')} aria-label={`${t('purchases.expiryHeader')} ${i + 1}`} dir="ltr" className="w-full" placeholder="YYYY-MM-DD" value={row.expiry} aria-invalid={Boolean(err(`${i}.expiry`))} onChange={(e) => { setRow(i, (r) => ({ ...r, expiry: e.target.value })); }} />
        {err(`${i}.expiry`) ? <p className="text-xs text-destructive">{err(`${i}.expiry`)}</p> : null}
        </>
      ) }] : []),
    ];
  };

  // The columns as a line lays them out, for the table's head even while it has no line.
  const headerColumns = lineColumns(lineCells(form.items[0] ?? HEADER_ROW, 0, false));
  const tableMinWidth = `calc(${[NUMBER_COLUMN, DELETE_COLUMN, PRODUCT_COLUMN_MIN, ...headerColumns.flatMap((c) => (c.width ? [c.width] : []))].join(' + ')})`;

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
        <PurchaseHelp lastCostDays={lastCostOn ? lastPrice.days : null} advanceOffered={allowance > 0} phone={phone} batches={batchesInUse} wholesale={showWholesale} />
      ) : null}

      {!loaded ? <p className="text-sm text-muted-foreground">{t('purchases.edit.loading')}</p> : null}

      <section className="grid gap-3 md:grid-cols-[2fr_1fr_1fr]">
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
            <Button type="button" variant="outline" size="sm" className="shrink-0" onClick={openSupplierDialog} data-new-supplier>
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
      <div className="overflow-x-auto rounded-md border">
        {phone ? (
          <ul className="grid gap-2 p-2" data-line-cards>
            {form.items.map((row, i) => {
              const m = lines[i];
              return (
                <PhoneLineCard
                  key={row.key}
                  index={i}
                  name={row.product_name}
                  emptyLabel={t('purchases.itemTapToFill')}
                  totalCents={m ? lineTotal(m) : null}
                  detail={row.variant_id || row.qty || row.cost ? `${row.serials ? t('purchases.serialCount').replace('{n}', String(row.serials.length)) : `${row.qty || '0'} ${row.unit ?? ''}`.trim()} × ${row.cost || '0'}` : null}
                  faulty={Object.keys(errors).some((k) => k.startsWith(`${i}.`)) || isRefusal(notes[i] ?? null)}
                  onOpen={() => { showCell(row.key, 'product'); }}
                />
              );
            })}
          </ul>
        ) : (
        <table className="w-full table-fixed text-sm" style={{ minWidth: tableMinWidth }} data-purchase-rows>
          <colgroup>
            <col style={{ width: NUMBER_COLUMN }} />
            {headerColumns.map((c) => <col key={c.id} style={c.width ? { width: c.width } : undefined} />)}
            <col style={{ width: DELETE_COLUMN }} />
          </colgroup>
          <thead className="bg-muted/50 text-xs">
            <tr>
              <th className="px-1 py-2 text-start">#</th>
              {headerColumns.map((c) => (
                <th key={c.id} className="px-1 py-2 text-start align-top" data-batch-column={c.cells.some((cell) => cell.id === 'batch') || undefined}>
                  {c.cells.map((cell) => <span key={cell.id} className="block" title={cell.title}>{cell.label}</span>)}
                </th>
              ))}
              <th className="px-1 py-2" />
            </tr>
          </thead>
          <tbody>
            {form.items.map((row, i) => (
                <tr key={row.key} className="border-t align-top" data-row={i} onFocus={(e) => { focusedRow.current = i; trackLineFocus(e); }} onBlur={forgetLineFocus} onKeyDown={rowKeys}>
                  <td className="px-1 py-2 tabular-nums">{i + 1}</td>
                  {lineColumns(lineCells(row, i, false)).map((c) => (
                    <td key={c.id} className={c.cells.length > 1 ? 'px-1 py-2' : c.cells[0]?.className}>
                      {c.cells.length > 1 ? <div className="grid gap-1">{c.cells.map((cell) => <div key={cell.id}>{cell.content}</div>)}</div> : c.cells[0]?.content}
                    </td>
                  ))}
                  <td className="px-1 py-2">
                    <Button type="button" variant="ghost" size="icon-sm" aria-label={t('purchases.deleteRowHint')} title={t('purchases.deleteRowHint')} onClick={() => { removeRow(i); }}>
                      <Trash2Icon />
                    </Button>
                  </td>
                </tr>
            ))}
          </tbody>
        </table>
        )}
        {form.items.length === 0 ? <p className="p-4 text-center text-sm text-muted-foreground">{t('purchases.noItems')}</p> : null}
        <div className="flex items-center gap-2 border-t p-2">
          <Button id="purchase-items" type="button" size="sm" variant="outline" onClick={addRow} data-add-row>
            {t('purchases.addItem')}
          </Button>
          <span className="text-xs text-muted-foreground"><ScanLineIcon className="inline size-3" aria-hidden /> {t('purchases.help.scanNote')}</span>
          {err('items') ? <span className="text-xs text-destructive" role="alert">{err('items')}</span> : null}
          {batchesInUse ? (
            <label className="ms-auto flex items-center gap-2 text-xs">
              <input
                type="checkbox"
                role="switch"
                data-batch-switch
                checked={showBatch}
                onChange={(e) => { setBatchAsk({ on: e.target.checked, open: true }); }}
              />
              {t('purchases.batchExpiryToggle')}
            </label>
          ) : null}
        </div>
        {batchCleared ? (
          <p className="border-t px-2 py-1 text-xs text-muted-foreground" role="status" data-batch-cleared={batchCleared}>
            {t('purchases.batchExpiryCleared').replace('{n}', String(batchCleared))}
          </p>
        ) : null}
      </div>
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
        <div className="grid gap-2 rounded-md border p-3 text-sm" data-totals>
          {!attachmentOnly ? (
            <>
              <Figure label={t('purchases.subtotal')} cents={subtotal} name="subtotal" />
              <label className="flex items-center justify-between gap-2">
                <span>{t('purchases.discount')}</span>
                <Input id="purchase-discount" inputMode="decimal" dir="ltr" className="w-28 text-end" value={form.discount} aria-invalid={Boolean(err('discount'))} onChange={(e) => { update((f) => ({ ...f, discount: e.target.value })); }} />
              </label>
              {err('discount') ? <p className="text-xs text-destructive">{err('discount')}</p> : null}
            </>
          ) : null}
          <Figure label={t('purchases.total')} cents={total} name="total" strong />
          {total === 0 && form.items.some((r) => r.variant_id) ? <p className="text-xs text-amber-700">{t('purchases.zeroTotalWarning')}</p> : null}
          <label className="flex items-center justify-between gap-2" title={t('purchases.biltyHint')}>
            <span>{t('purchases.bilty')}</span>
            <Input id="purchase-bilty" inputMode="decimal" dir="ltr" className="w-28 text-end" value={form.bilty} aria-invalid={Boolean(err('bilty'))} onChange={(e) => { update((f) => ({ ...f, bilty: e.target.value })); }} />
          </label>
          {err('bilty') ? <p className="text-xs text-destructive">{err('bilty')}</p> : null}
          {bilty > 0 ? <Figure label={t('purchases.totalWithBilty')} cents={total + bilty} name="total-with-bilty" /> : null}
          <div className="flex flex-wrap gap-1" role="radiogroup" aria-label={t('purchases.payment')}>
            {MODES.filter((m) => m !== 'advance' || allowance > 0 || form.mode === 'advance').map((m) => (
              <Button
                key={m}
                type="button"
                size="sm"
                role="radio"
                aria-checked={form.mode === m}
                variant={form.mode === m ? 'default' : 'outline'}
                onClick={() => { update((f) => ({ ...f, mode: m, paid: m === 'partial' || m === 'advance' ? f.paid : '' })); }}
              >
                {t(MODE_LABEL[m])}
              </Button>
            ))}
          </div>
          {form.mode === 'advance' ? (
            <>
              <Figure label={t('purchases.paidInAdvance')} cents={advanceUsed} name="advance" />
              {allowance - advanceUsed > 0 ? <Figure label={t('purchases.advanceLeft')} cents={allowance - advanceUsed} name="advance-left" /> : null}
            </>
          ) : null}
          {form.mode === 'partial' || form.mode === 'advance' ? (
            <label className="flex items-center justify-between gap-2">
              <span>{form.mode === 'advance' ? t('purchases.restPaidNow') : t('purchases.amountPaid')}</span>
              <Input id="purchase-paid" inputMode="decimal" dir="ltr" className="w-28 text-end" value={form.paid} aria-invalid={Boolean(err('paid'))} onChange={(e) => { update((f) => ({ ...f, paid: e.target.value })); }} />
            </label>
          ) : null}
          {err('paid') ? <p className="text-xs text-destructive" role="alert">{err('paid')}</p> : null}
          {paidFromAccount > 0 && tenders.manual ? (
            <div id="purchase-account" data-purchase-account>
              <MoneyAccountPicker
                value={form.accountId ?? null}
                onChange={(id) => {
                  // The picker's own first choice (none was set) is not a change the leave guard asks about.
                  (form.accountId ? update : setForm)((f) => ({ ...f, accountId: id }));
                  setErrors(({ account: _gone, ...rest }) => rest);
                }}
                direction="out"
                amountCents={paidFromAccount}
                label={t('purchases.paidNow')}
                error={err('account')}
              />
              {err('account') ? <p className="text-xs text-destructive" role="alert">{err('account')}</p> : null}
            </div>
          ) : null}
          <Figure label={t('purchases.remaining')} cents={owed} name="owed" />
        </div>
      </section>

      {sold.length ? (
        <section className={short.length ? 'rounded-md border border-destructive p-3 text-sm' : 'rounded-md border border-amber-500 p-3 text-sm'} data-sold>
          <p className="font-medium">{t('purchases.soldWarning.title')}</p>
          <p className="text-xs text-muted-foreground">{t('purchases.soldWarning.desc')}</p>
          <ul className="mt-1 grid gap-0.5 text-xs">
            {sold.map((q) => {
              const gap = short.find((x) => x.variant_id === q.variant_id);
              return (
                <li key={q.variant_id} className={gap ? 'text-destructive' : undefined} data-sold-variant={q.variant_id}>
                  {byId.get(q.variant_id)?.product_name ?? q.variant_id}:{' '}
                  <bdi dir="ltr">
                    {gap
                      ? t('purchases.soldWarning.lineShort').replace('{sold}', formatQty(gap.sold)).replace('{entered}', formatQty(gap.entered))
                      : t('purchases.soldWarning.line').replace('{sold}', formatQty(q.sold)).replace('{received}', formatQty(q.received))}
                  </bdi>
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}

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

      {supplierDialog ? <SupplierFormDialog mode="add" onClose={closeSupplierDialog} /> : null}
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
