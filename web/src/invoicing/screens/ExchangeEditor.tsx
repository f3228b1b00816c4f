/**
 * The page "/exchanges/new": goods given and goods taken with one customer
 * or supplier, typed line by line with the keyboard, and the money settled
 * on the difference. The form is kept as a draft
 * ("quillmer-exchange-draft") until it is saved or cleared.
 *
 * Keys: Enter in a line's boxes moves to the next line (adding one at the
 * end); Ctrl+D removes the line; Ctrl+Enter saves and Ctrl+Shift+Enter
 * saves and prints (Cmd on Apple keyboards). Exchanges are never edited: a
 * wrong one is cancelled and recorded again.
 */
import { ScanLineIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useNavigate } from 'react-router';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { newId } from '../../catalogue/context';
import type { CatalogVariant } from '../../catalogue/products';
import { SerialEntryDialog } from '../../catalogue/screens/SerialEntryDialog';
import { normalizeSerial } from '../../catalogue/serials';
import { CameraScanButton } from '../../catalogue/CameraScan';
import { useBatchTrackingEnabled } from '../../catalogue/stockLevels';
import { useVariantStore } from '../../catalogue/stores';
import { parseAltUnits } from '../../catalogue/units';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n } from '../../i18n';
import { substitute } from '../../i18n/lookup';
import { AccountPicker } from '../../ledger/screens/AccountPicker';
import { MoneyAccountPicker } from '../../ledger/screens/MoneyAccountPicker';
import { useTenderAccounts } from '../../ledger/screens/useTenderAccounts';
import { getCurrentDate } from '../../lib/dates';
import { formatMoney, PRICE_PROBLEM_KEYS, type MoneyAmountProblem } from '../../lib/money';
import { useIsMobile } from '../../lib/useIsMobile';
import type { MessageKey } from '../../messages/types';
import { useCustomerStore } from '../../parties/customerStore';
import { useRegionStore } from '../../parties/regionStore';
import { useSupplierStore } from '../../parties/supplierStore';
import { findVariantByBarcode } from '../../pos/devices/barcodeIndex';
import { buildItemPickerOptions, type ItemPickerOption } from '../../catalogue/itemPicker';
import { playScanBeep } from '../../pos/devices/scanBeep';
import { isScanBurst, useBarcodeScanner } from '../../pos/devices/scanner';
import { SerialPickerDialog } from '../../pos/devices/SerialPickerDialog';
import { useUiPref } from '../../settings/uiPrefs';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { useToastStore } from '../../ui/toasts';
import { DraftAutosave, draftIdSlot, readDraft, removeDraft } from '../../ui/DraftAutosave';
import { Input } from '../../ui/form';
import { DateField } from '../../ui/DateField';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import { EXCHANGE_ERRORS } from '../errors';
import {
  checkExchangeForm,
  editorLineAmount,
  editorSettled,
  emptyExchangeForm,
  emptyLine,
  exchangeRequestOf,
  hasErrors,
  isBlankExchange,
  isFilled,
  sideTotal,
  typedBatch,
  type ExchangeForm,
  type ExchangeFormErrors,
  type ExchangeLine,
  type LineError,
  type SettleMethod,
  type SettleMode,
} from '../exchangeEditor';
import { useExchangeStore } from '../exchangeStore';
import { invoicePriceOf } from './editorSave';
import { printExchange } from './printExchange';
import { tellPrintFailed } from '../../print';

export const EXCHANGE_DRAFT_KEY = 'quillmer-exchange-draft';

type Side = 'give' | 'get';

const SAVE_ERRORS: Record<string, MessageKey> = {
  [EXCHANGE_ERRORS.customerNotFound]: 'exchanges.errors.partyMissing',
  [EXCHANGE_ERRORS.supplierNotFound]: 'exchanges.errors.partyMissing',
  [EXCHANGE_ERRORS.outOfStock]: 'exchanges.errors.outOfStock',
  [EXCHANGE_ERRORS.serialUnavailable]: 'exchanges.errors.serialUnavailable',
  [EXCHANGE_ERRORS.serialDuplicate]: 'exchanges.form.unitTwice',
  [EXCHANGE_ERRORS.serialUnitsRequired]: 'exchanges.errors.serialMismatch',
  [EXCHANGE_ERRORS.serialNotSerialized]: 'exchanges.errors.serialMismatch',
  [EXCHANGE_ERRORS.variantNotFound]: 'exchanges.errors.itemMissing',
};

/** The text of a save failure: a known code's, any message that is not a bare code as it is, else the general one. */
export function exchangeSaveErrorKey(message: string): MessageKey | null {
  if (SAVE_ERRORS[message]) return SAVE_ERRORS[message];
  if (message && !/^[A-Z0-9_]+$/.test(message)) return null;
  return 'exchanges.errors.saveFailed';
}

/** A scan of the same code within this time is the scanner repeating itself. */
const SCAN_REPEAT_MS = 800;
const nowMs = () => Date.now();

const isMac = () => typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.userAgent);
const METHODS: readonly [SettleMethod, MessageKey][] = [['cash', 'exchanges.methods.cash'], ['card', 'exchanges.methods.card'], ['e-wallet', 'exchanges.methods.ewallet']];
const METHOD_KIND = { cash: 'cash', card: 'bank', 'e-wallet': 'wallet' } as const;
const methodOfKind = (kind: string | null | undefined): SettleMethod => (kind === 'bank' ? 'card' : kind === 'wallet' ? 'e-wallet' : 'cash');

function restoredForm(): ExchangeForm {
  const draft = readDraft<ExchangeForm, null>(EXCHANGE_DRAFT_KEY);
  const base = emptyExchangeForm(newId);
  if (!draft?.form) return base;
  const f = { ...base, ...draft.form };
  return { ...f, give: f.give.length ? f.give : [emptyLine(newId())], get: f.get.length ? f.get : [emptyLine(newId())] };
}

export function ExchangeEditor() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const openDialog = useOpenDialog();
  const variants = useVariantStore((s) => s.variants);
  const customers = useCustomerStore((s) => s.customers);
  const suppliers = useSupplierStore((s) => s.suppliers);
  const regions = useRegionStore((s) => s.regions);
  const fulfilment = useBusinessSettingsStore((s) => s.batchFulfillmentMode);
  const batchesInUse = useBatchTrackingEnabled();
  const [batchExpiry, setBatchExpiry] = useUiPref('exchanges.batchExpiry');
  const tender = useTenderAccounts();
  const [form, setForm] = useState<ExchangeForm>(restoredForm);
  const [errors, setErrors] = useState<ExchangeFormErrors>({ lines: {} });
  const [formError, setFormError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [serialsOf, setSerialsOf] = useState<{ side: Side; key: string } | null>(null);
  const [partyText, setPartyText] = useState(form.party_name);
  const partyRef = useRef<HTMLDivElement>(null);
  const savingRef = useRef(false);
  const mobile = useIsMobile();
  /** The line whose boxes had the focus last: a hardware scan feeds it. */
  const focusedLine = useRef<{ side: Side; key: string } | null>(null);
  const lastScan = useRef<{ code: string; at: number } | null>(null);
  /** Codes scanned onto a line that matched no product, by line key. */
  const [unknownCodes, setUnknownCodes] = useState<Record<string, string>>({});

  useEffect(() => {
    void useVariantStore.getState().fetchVariants();
    void useCustomerStore.getState().fetchCustomers();
    void useSupplierStore.getState().fetchSuppliers();
    void useRegionStore.getState().fetchRegions();
  }, []);

  const byId = useMemo(() => new Map(variants.map((v) => [v.variant_id, v])), [variants]);
  const parties = form.party_type === 'customer' ? customers : suppliers;
  const regionName = (id: string | null | undefined) => (id ? (regions.find((r) => r.id === id)?.name ?? '') : '');
  const party = parties.find((p) => p.id === form.party_id);
  const partyLabel = form.party_name || (party?.name ?? '');

  const giveTotal = sideTotal(form.give);
  const getTotal = sideTotal(form.get);
  const difference = giveTotal - getTotal;
  const settled = editorSettled(form.settle_mode, difference, form.settled);
  const partyPays = difference > 0;

  // ---- lines
  const setLine = (side: Side, key: string, patch: Partial<ExchangeLine>) => {
    setForm((f) => ({ ...f, [side]: f[side].map((l) => (l.key === key ? { ...l, ...patch } : l)) }));
  };
  const focusLine = (side: Side, key: string) => {
    requestAnimationFrame(() => {
      document.querySelector<HTMLInputElement>(`[data-side="${side}"] [data-line="${key}"] [data-cell="product"] input`)?.focus();
    });
  };
  const nextLine = (side: Side, key: string) => {
    const lines = form[side];
    const i = lines.findIndex((l) => l.key === key);
    const next = lines[i + 1];
    if (next) {
      focusLine(side, next.key);
      return;
    }
    const fresh = emptyLine(newId());
    setForm((f) => ({ ...f, [side]: [...f[side], fresh] }));
    focusLine(side, fresh.key);
  };
  const removeLine = (side: Side, key: string) => {
    setForm((f) => {
      const left = f[side].filter((l) => l.key !== key);
      return { ...f, [side]: left.length ? left : [emptyLine(newId())] };
    });
  };
  const lineKeys = (side: Side, key: string) => (e: ReactKeyboardEvent) => {
    if ((e.ctrlKey || e.metaKey) && (e.key === 'd' || e.key === 'D')) {
      e.preventDefault();
      removeLine(side, key);
      return;
    }
    // An Enter the item box used to choose from its list stays there; the Enter ending a scanner's burst is the scan's.
    if (e.key === 'Enter' && !e.defaultPrevented && !e.ctrlKey && !e.metaKey && !e.shiftKey && !isScanBurst()) {
      e.preventDefault();
      nextLine(side, key);
    }
  };

  const optionsById = useRef(new Map<string, ItemPickerOption<CatalogVariant>>());
  const search = (side: Side, key: string) => (text: string): Promise<SuggestionItem[]> => {
    const others = side === 'give' ? form.give.filter((l) => l.key !== key).map((l) => l.variant_id).filter((v): v is string => Boolean(v)) : [];
    const options = buildItemPickerOptions(text, variants, {
      selectedVariantIds: others,
      alwaysShowProduct: false,
      includeAltUnits: true,
      showStock: side === 'give',
      showPrice: side === 'give',
    }).filter((o) => o.kind !== 'product');
    for (const o of options) optionsById.current.set(o.id, o);
    return Promise.resolve(options.map((o) => ({ id: o.id, name: o.name, meta: o.note, trailing: o.stock })));
  };
  const pick = (side: Side, key: string, item: SuggestionItem) => {
    const option = optionsById.current.get(item.id);
    if (option) chooseVariant(side, key, option.variant, option.unit ?? null);
  };
  const chooseVariant = (side: Side, key: string, v: CatalogVariant, unit: string | null) => {
    setUnknownCodes(({ [key]: _, ...rest }) => rest);
    const factor = unit ? (parseAltUnits(v.alt_units).find((u) => u.unit === unit)?.factor ?? 1) : 1;
    const price = side === 'give' ? invoicePriceOf(v, unit).price : Math.round((v.stock_cost_cents > 0 ? v.stock_cost_cents : (v.cost_price_cents ?? 0)) * factor);
    setLine(side, key, { variant_id: v.variant_id, product_id: v.id, product_name: v.product_name, sku: v.sku, unit, unit_factor: factor, price: String(price / 100), serials: [], total_cents_override: null });
  };

  // ---- scanning
  /** Fills a line from a scanned code; a code of no product empties the line's item and says so there. */
  const applyCode = (side: Side, key: string, code: string) => {
    const hit = findVariantByBarcode(code, variants);
    if (hit) {
      playScanBeep('success');
      chooseVariant(side, key, hit.variant, hit.altUnit ?? null);
      return;
    }
    playScanBeep('error');
    setLine(side, key, { variant_id: null, product_id: null, product_name: '', sku: null, serials: [] });
    setUnknownCodes((u) => ({ ...u, [key]: code }));
  };
  const onScan = (code: string) => {
    const now = nowMs();
    const prev = lastScan.current;
    const at = focusedLine.current;
    // The burst also landed in the focused box as typing: the scan's characters come out of it again.
    const cell = document.activeElement?.closest('[data-cell]')?.getAttribute('data-cell');
    if (at && (cell === 'qty' || cell === 'price' || cell === 'batch')) {
      const line = form[at.side].find((l) => l.key === at.key);
      const value = line?.[cell === 'batch' ? 'batch_no' : cell];
      if (line && value?.endsWith(code)) setLine(at.side, at.key, { [cell === 'batch' ? 'batch_no' : cell]: value.slice(0, -code.length) });
    }
    if (prev && now - prev.at < SCAN_REPEAT_MS && (prev.code.endsWith(code) || code.endsWith(prev.code))) return;
    lastScan.current = { code, at: now };
    let target = at && form[at.side].some((l) => l.key === at.key) ? at : null;
    if (!target) {
      // Nothing focused: the first empty line of what the business gives, else a new one.
      const empty = form.give.find((l) => !l.variant_id && !l.product_name.trim());
      if (empty) target = { side: 'give', key: empty.key };
      else {
        const fresh = emptyLine(newId());
        setForm((f) => ({ ...f, give: [...f.give, fresh] }));
        target = { side: 'give', key: fresh.key };
      }
    }
    const { side, key } = target;
    setTimeout(() => { applyCode(side, key, code); }, 0);
  };
  useBarcodeScanner({ onScan, enabled: !saving && !clearing && serialsOf === null });

  // ---- save
  const facts = (variantId: string) => {
    const v = byId.get(variantId);
    return v ? { is_serialized: v.is_serialized, is_fractional: v.is_fractional, has_alt_units: parseAltUnits(v.alt_units).length > 0, track_quantity: v.track_quantity, qty: v.qty } : undefined;
  };
  const save = async (withPrint: boolean) => {
    if (savingRef.current) return;
    const found = checkExchangeForm(form, facts);
    setErrors(found);
    setFormError(null);
    if (hasErrors(found)) {
      if (found.party) partyRef.current?.querySelector('input')?.focus();
      return;
    }
    savingRef.current = true;
    setSaving(true);
    try {
      const store = useExchangeStore.getState();
      // The new exchange's id is kept with its draft from the first attempt until the editor is emptied.
      const saved = await store.addExchange(exchangeRequestOf(form, getCurrentDate(), fulfilment), draftIdSlot(EXCHANGE_DRAFT_KEY, () => ({ form, extra: null })));
      const { exchangeId } = saved;
      removeDraft(EXCHANGE_DRAFT_KEY);
      if (saved.alreadyStored) useToastStore.getState().show(t('exchanges.alreadySaved').replace('{no}', saved.exchangeNo), 'info');
      setForm(emptyExchangeForm(newId));
      setPartyText('');
      if (withPrint) {
        const [exchange, business] = await Promise.all([store.loadExchange(exchangeId), store.loadBusinessInfo()]);
        if (exchange) await printExchange(exchange, business).catch((err: unknown) => { tellPrintFailed('[ExchangeEditor] print failed:', err); });
        void navigate('/exchanges');
      } else {
        void navigate('/exchanges');
        openDialog(DIALOG_IDS.exchangeDetail, { id: exchangeId });
      }
    } catch (err) {
      const message = err instanceof Error ? err.message : '';
      if (message === EXCHANGE_ERRORS.creditLimitExceeded) {
        setErrors((e) => ({ ...e, party: true }));
        setFormError(t('exchanges.errors.creditLimit'));
        partyRef.current?.querySelector('input')?.focus();
      } else {
        const key = exchangeSaveErrorKey(message);
        setFormError(key ? t(key) : message);
      }
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = isMac() ? e.metaKey : e.ctrlKey;
      if (mod && e.key === 'Enter') {
        e.preventDefault();
        void save(e.shiftKey);
      }
    };
    document.addEventListener('keydown', onKey);
    return () => { document.removeEventListener('keydown', onKey); };
  });

  const lineErrorText = (side: Side, e: LineError | undefined): string | undefined => {
    if (!e) return undefined;
    switch (e.code) {
      case 'product': return t('exchanges.form.productRequired');
      case 'units': return side === 'give' ? t('sales.serialUnitRequired') : t('exchanges.form.serialsRequired');
      case 'unitTwice': return `${t('exchanges.form.unitTwice')} (${e.detail ?? ''})`;
      case 'duplicate': return substitute(t('exchanges.form.alreadyOnLine'), { n: e.detail ?? '' });
      case 'qty': return t('exchanges.form.qtyRequired');
      case 'whole': return t('exchanges.form.qtyWhole');
      case 'stock': return substitute(t('exchanges.form.onlyInStock'), { n: e.detail ?? '0' });
      case 'price': return e.detail && Object.hasOwn(PRICE_PROBLEM_KEYS, e.detail) ? t(PRICE_PROBLEM_KEYS[e.detail as MoneyAmountProblem]) : t('exchanges.form.priceInvalid');
    }
  };

  const partyItems = useMemo(
    () =>
      parties
        .filter((p) => (p as { active?: boolean }).active !== false)
        .map((p) => {
          const b = p.balance_cents;
          const word: MessageKey = form.party_type === 'customer' ? 'customers.col.credit' : 'suppliers.advance';
          return {
            id: p.id,
            name: p.name,
            meta: regionName(p.region_id) || undefined,
            trailing: b ? (b < 0 ? `${formatMoney(-b)} ${t(word)}` : formatMoney(b)) : undefined,
            trailingTone: b < 0 ? ('success' as const) : b > 0 ? ('danger' as const) : undefined,
          };
        }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- regionName reads the same regions
    [parties, regions, form.party_type, t],
  );

  const count = (n: number) => substitute(t(n === 1 ? 'exchanges.form.itemCountOne' : 'exchanges.form.itemCountMany'), { n: String(n) });
  const serialLine = serialsOf ? form[serialsOf.side].find((l) => l.key === serialsOf.key) : undefined;

  const renderSide = (side: Side) => {
    const lines = form[side];
    const filled = lines.filter(isFilled).length;
    const total = side === 'give' ? giveTotal : getTotal;
    return (
      <section className="grid gap-2 rounded-lg border p-3" data-side={side}>
        <header className="flex flex-wrap items-baseline justify-between gap-2">
          <div>
            <h2 className="font-semibold">{t(side === 'give' ? 'exchanges.form.youGive' : 'exchanges.form.youGet')}</h2>
            <p className="text-xs text-muted-foreground">
              {t(side === 'give' ? 'exchanges.form.youGiveHint' : 'exchanges.form.youGetHint')}
              {partyLabel ? <> · {substitute(t(side === 'give' ? 'exchanges.form.toParty' : 'exchanges.form.fromParty'), { party: partyLabel })}</> : null}
            </p>
          </div>
          <span className="text-sm">
            <span data-side-count>{filled ? count(filled) : t(side === 'give' ? 'exchanges.form.giveEmpty' : 'exchanges.form.getEmpty')}</span> ·{' '}
            <bdi dir="ltr" className="font-semibold" data-side-total>{formatMoney(total)}</bdi>
          </span>
        </header>
        {errors[side] ? <p role="alert" className="text-sm text-destructive">{t(side === 'give' ? 'exchanges.form.giveRequired' : 'exchanges.form.getRequired')}</p> : null}
        {lines.map((l, i) => {
          const v = l.variant_id ? byId.get(l.variant_id) : undefined;
          const err = lineErrorText(side, errors.lines[l.key]);
          return (
            <div key={l.key} className="grid gap-1 border-t pt-2 first:border-t-0 first:pt-0" data-line={l.key} onKeyDown={lineKeys(side, l.key)} onFocus={() => { focusedLine.current = { side, key: l.key }; }}>
              <div className="flex flex-wrap items-end gap-2">
                <span className="w-5 text-xs text-muted-foreground">{i + 1}.</span>
                <div className="min-w-48 flex-1" data-cell="product">
                  <SearchSelect
                    aria-label={t('exchanges.form.productPlaceholder')}
                    placeholder={t('exchanges.form.productPlaceholder')}
                    inputValue={l.product_name}
                    onInputChange={(text) => { if (unknownCodes[l.key]) setUnknownCodes(({ [l.key]: _, ...rest }) => rest); setLine(side, l.key, { product_name: text, ...(l.variant_id && text !== l.product_name ? { variant_id: null, product_id: null, sku: null, serials: [] } : {}) }); }}
                    searchFn={search(side, l.key)}
                    debounceMs={0}
                    value={l.variant_id ? { id: l.variant_id, name: l.product_name } : null}
                    onSelect={(item) => { if (item) pick(side, l.key, item); }}
                    onAfterSelect={() => undefined}
                    portalDropdown
                    wideList
                    error={Boolean(err)}
                  />
                </div>
                {mobile ? <CameraScanButton title={t('pos.scanCamera')} onScan={(code) => { applyCode(side, l.key, code.trim()); }} /> : null}
                <label className="grid w-20 text-xs">
                  {t('exchanges.form.qty')}
                  <Input dir="ltr" inputMode="decimal" value={l.qty} readOnly={Boolean(v?.is_serialized)} onChange={(e) => { setLine(side, l.key, { qty: e.target.value }); }} data-cell="qty" />
                </label>
                <label className="grid w-24 text-xs">
                  {t(side === 'give' ? 'exchanges.form.price' : 'exchanges.form.cost')}
                  <Input dir="ltr" inputMode="decimal" value={l.price} onChange={(e) => { setLine(side, l.key, { price: e.target.value, total_cents_override: null }); }} data-cell="price" />
                </label>
                {side === 'get' && batchExpiry && batchesInUse && !v?.is_serialized ? (
                  <>
                    <label className="grid w-28 text-xs">
                      {t('exchanges.form.batch')}
                      <Input dir="ltr" value={l.batch_no} placeholder={t('exchanges.form.batchPlaceholder')} onChange={(e) => { setLine(side, l.key, { batch_no: typedBatch(e.target.value) }); }} data-cell="batch" />
                    </label>
                    <label className="grid w-36 text-xs">
                      {t('exchanges.form.expiry')}
                      <DateField clearable value={l.expiry_date} onChange={(day) => { setLine(side, l.key, { expiry_date: day }); }} aria-label={t('exchanges.form.expiry')} />
                    </label>
                  </>
                ) : null}
                {v?.is_serialized ? (
                  <Button type="button" size="sm" variant="outline" onClick={() => { setSerialsOf({ side, key: l.key }); }} data-cell="serials">
                    <ScanLineIcon /> {l.serials.length || t('exchanges.form.serialsScan')}
                  </Button>
                ) : null}
                <span className="ms-auto text-end text-sm">
                  <span className="block text-xs text-muted-foreground">{t('exchanges.form.lineTotal')}</span>
                  <bdi dir="ltr" className="tabular-nums" data-line-total>{formatMoney(editorLineAmount(l))}</bdi>
                </span>
                <Button type="button" size="icon" variant="ghost" aria-label={t('exchanges.form.removeLine')} onClick={() => { removeLine(side, l.key); }}>
                  <Trash2Icon />
                </Button>
              </div>
              {l.serials.length ? <p className="ps-7 text-xs text-muted-foreground" dir="ltr">{l.serials.map((s) => s.serial_no).join(', ')}</p> : null}
              {unknownCodes[l.key] ? <p className="ps-7 text-xs text-amber-700" data-unknown-code>{substitute(t('exchanges.form.barcodeUnknown'), { code: unknownCodes[l.key] ?? '' })}</p> : null}
              {err ? <p className="ps-7 text-xs text-destructive" role="alert">{err}</p> : null}
            </div>
          );
        })}
        <div className="flex flex-wrap items-center gap-2">
          <Button type="button" size="sm" variant="outline" onClick={() => { const fresh = emptyLine(newId()); setForm((f) => ({ ...f, [side]: [...f[side], fresh] })); focusLine(side, fresh.key); }}>
            {t('exchanges.form.addLine')}
          </Button>
          {side === 'get' && batchesInUse ? (
            <label className="ms-auto flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                checked={batchExpiry}
                onChange={(e) => {
                  setBatchExpiry(e.target.checked);
                  if (!e.target.checked) setForm((f) => ({ ...f, get: f.get.map((g) => ({ ...g, batch_no: '', expiry_date: '', expiry_status: '' })) }));
                }}
              />
              {t('exchanges.form.batchExpiry')}
            </label>
          ) : null}
        </div>
      </section>
    );
  };

  const modeButton = (mode: SettleMode, key: MessageKey) => (
    <Button
      key={mode}
      type="button"
      size="sm"
      variant={form.settle_mode === mode ? 'default' : 'outline'}
      aria-pressed={form.settle_mode === mode}
      onClick={() => { setForm((f) => ({ ...f, settle_mode: mode, settled: mode === 'partial' ? f.settled : '' })); }}
      data-settle={mode}
    >
      {t(key)}
    </Button>
  );

  return (
    <div className="flex flex-col gap-4 p-4" data-page="exchange-editor">
      <DraftAutosave storageKey={EXCHANGE_DRAFT_KEY} form={form} extra={null} isEmpty={(f) => isBlankExchange(f)} />
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('exchanges.form.title')}</h1>
          <p className="text-sm text-muted-foreground">{t('exchanges.form.subtitle')}</p>
        </div>
        <Button variant="outline" data-clear-draft onClick={() => { setClearing(true); }}>{t('exchanges.form.clear')}</Button>
      </header>

      <section className="flex flex-wrap items-end gap-3 rounded-lg border p-3">
        <div className="grid gap-1 text-sm">
          <span>{t('exchanges.form.with')}</span>
          <div className="flex gap-1" role="group">
            {(['customer', 'supplier'] as const).map((k) => (
              <Button
                key={k}
                type="button"
                size="sm"
                variant={form.party_type === k ? 'default' : 'outline'}
                aria-pressed={form.party_type === k}
                onClick={() => { setForm((f) => ({ ...f, party_type: k, party_id: null, party_name: '' })); setPartyText(''); }}
                data-party-type={k}
              >
                {t(k === 'customer' ? 'exchanges.form.customer' : 'exchanges.form.supplier')}
              </Button>
            ))}
          </div>
        </div>
        <div className="min-w-64 flex-1" ref={partyRef} data-cell="party">
          <SearchSelect
            aria-label={t('exchanges.form.partyPlaceholder')}
            placeholder={t('exchanges.form.partyPlaceholder')}
            inputValue={partyText}
            onInputChange={(text) => { setPartyText(text); if (form.party_id && text !== form.party_name) setForm((f) => ({ ...f, party_id: null, party_name: '' })); }}
            items={partyItems}
            value={form.party_id ? { id: form.party_id, name: form.party_name } : null}
            onSelect={(item) => { setForm((f) => ({ ...f, party_id: item?.id ?? null, party_name: item?.name ?? '' })); setPartyText(item?.name ?? ''); }}
            portalDropdown
            error={Boolean(errors.party)}
          />
          {errors.party && !formError ? <p className="text-xs text-destructive" role="alert">{t('exchanges.form.partyRequired')}</p> : null}
        </div>
        {party ? (
          <p className="text-sm" data-current-balance>
            {t('exchanges.form.currentBalance')}: <bdi dir="ltr">{formatMoney(party.balance_cents)}</bdi>
          </p>
        ) : null}
      </section>

      <div className="grid gap-4 lg:grid-cols-2">
        {renderSide('give')}
        {renderSide('get')}
      </div>

      <section className="grid gap-3 rounded-lg border p-3" data-money-panel>
        <div className="flex flex-wrap gap-4 text-sm">
          <span>{t('exchanges.form.giveTotal')}: <bdi dir="ltr" className="font-semibold">{formatMoney(giveTotal)}</bdi></span>
          <span>{t('exchanges.form.getTotal')}: <bdi dir="ltr" className="font-semibold">{formatMoney(getTotal)}</bdi></span>
        </div>
        <div className="flex h-2 overflow-hidden rounded bg-muted" aria-hidden>
          <span className="bg-primary" style={{ width: `${giveTotal + getTotal ? (100 * giveTotal) / (giveTotal + getTotal) : 50}%` }} />
        </div>
        <p className="font-medium" data-difference-text>
          {difference === 0
            ? t('exchanges.detail.settleEven')
            : <>{substitute(t(partyPays ? 'exchanges.form.theyPay' : 'exchanges.form.youPay'), { party: partyLabel || t(form.party_type === 'customer' ? 'exchanges.form.customer' : 'exchanges.form.supplier') })}: <bdi dir="ltr">{formatMoney(Math.abs(difference))}</bdi></>}
        </p>
        {difference !== 0 ? (
          <div className="grid gap-2">
            <div className="flex flex-wrap items-center gap-2">
              <span className="text-sm">{t(partyPays ? 'exchanges.form.receivedNow' : 'exchanges.form.paidNow')}</span>
              {modeButton('unpaid', 'exchanges.form.settleUnpaid')}
              {modeButton('partial', 'exchanges.form.settlePartial')}
              {modeButton('full', 'exchanges.form.settleFull')}
              {form.settle_mode === 'partial' ? (
                <Input className="w-32" dir="ltr" inputMode="decimal" value={form.settled} aria-label={t(partyPays ? 'exchanges.form.receivedNow' : 'exchanges.form.paidNow')} onChange={(e) => { setForm((f) => ({ ...f, settled: e.target.value })); }} data-settled />
              ) : null}
            </div>
            {errors.settle ? <p className="text-xs text-destructive" role="alert">{t(errors.settle === 'required' ? 'exchanges.form.settlePartRequired' : 'exchanges.form.settlePartTooMuch')}</p> : null}
            {Math.abs(difference) - settled > 0 ? (
              <p className="text-sm">{t('exchanges.form.leftOnBalance')}: <bdi dir="ltr" data-left>{formatMoney(Math.abs(difference) - settled)}</bdi></p>
            ) : null}
            {settled > 0 ? (
              tender.manual ? (
                <MoneyAccountPicker
                  value={form.account_id}
                  direction={partyPays ? 'in' : 'out'}
                  amountCents={settled}
                  onChange={(id) => {
                    const kind = tender.options.find((a) => a.id === id)?.payment_kind;
                    setForm((f) => ({ ...f, account_id: id, method: methodOfKind(kind) }));
                  }}
                />
              ) : (
                <div className="flex flex-wrap items-end gap-2">
                  <div className="flex gap-1" role="group" aria-label={t('exchanges.form.method')}>
                    {METHODS.map(([m, key]) => (
                      <Button key={m} type="button" size="sm" variant={form.method === m ? 'default' : 'outline'} aria-pressed={form.method === m} onClick={() => { setForm((f) => ({ ...f, method: m, account_id: null })); }}>
                        {t(key)}
                      </Button>
                    ))}
                  </div>
                  <AccountPicker
                    value={form.account_id}
                    kind={METHOD_KIND[form.method]}
                    label={t(partyPays ? 'accounts.picker.receivedInto' : 'accounts.picker.paidFrom')}
                    onChange={(id) => { setForm((f) => ({ ...f, account_id: id })); }}
                  />
                </div>
              )
            ) : null}
          </div>
        ) : null}
        <label className="grid gap-1 text-sm">
          {t('exchanges.form.note')}
          <Input dir="auto" value={form.note} placeholder={t('exchanges.form.notePlaceholder')} onChange={(e) => { setForm((f) => ({ ...f, note: e.target.value })); }} />
        </label>
        {formError ? <p role="alert" className="text-sm text-destructive" data-form-error>{formError}</p> : null}
        <div className="flex flex-wrap justify-end gap-2">
          <Button variant="outline" disabled={saving} onClick={() => { void save(true); }} data-save-print>
            {saving ? t('exchanges.form.saving') : t('exchanges.form.saveAndPrint')}
          </Button>
          <Button disabled={saving} onClick={() => { void save(false); }} data-save>
            {saving ? t('exchanges.form.saving') : t('exchanges.form.save')}
          </Button>
        </div>
      </section>

      <details className="rounded-lg border p-3 text-sm">
        <summary className="font-medium">{t('exchanges.help.title')}</summary>
        <ul className="mt-2 grid list-disc gap-1 ps-5">
          {(['giveNote', 'getNote', 'differenceNote', 'balanceNote', 'batchNote', 'serialNote', 'cancelNote'] as const).map((k) => <li key={k}>{t(`exchanges.help.${k}`)}</li>)}
        </ul>
      </details>

      {serialsOf && serialLine?.variant_id ? (
        serialsOf.side === 'give' ? (
          <SerialPickerDialog
            open
            onClose={() => { setSerialsOf(null); }}
            productName={serialLine.product_name}
            sku={serialLine.sku}
            variantId={serialLine.variant_id}
            selectedIds={serialLine.serials.map((s) => s.id ?? '')}
            excludeIds={form.give.filter((l) => l.key !== serialLine.key).flatMap((l) => l.serials.map((s) => s.id ?? ''))}
            onConfirm={(units) => {
              setLine('give', serialLine.key, { serials: units.map((u) => ({ id: u.id, serial_no: u.serial_no ?? u.id, condition: u.condition })), qty: String(units.length) });
              setSerialsOf(null);
            }}
          />
        ) : (
          <SerialEntryDialog
            open
            productName={serialLine.product_name}
            entries={serialLine.serials}
            takenElsewhere={form.get.filter((l) => l.key !== serialLine.key).flatMap((l) => l.serials.map((s) => normalizeSerial(s.serial_no)))}
            onClose={() => { setSerialsOf(null); }}
            onConfirm={(list) => { setLine('get', serialLine.key, { serials: list, qty: String(list.length) }); }}
          />
        )
      ) : null}
      <ConfirmDialog
        open={clearing}
        onOpenChange={(open) => { if (!open) setClearing(false); }}
        title={t('exchanges.form.clearTitle')}
        description={t('exchanges.form.clearDescription')}
        confirmText={t('exchanges.form.clearConfirm')}
        confirmVariant="destructive"
        onConfirm={() => {
          setForm(emptyExchangeForm(newId));
          setPartyText('');
          setErrors({ lines: {} });
          setFormError(null);
          removeDraft(EXCHANGE_DRAFT_KEY);
          setClearing(false);
        }}
      />
    </div>
  );
}
