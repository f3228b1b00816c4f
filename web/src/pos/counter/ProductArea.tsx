/**
 * The product side of the counter: the search box (with its item options,
 * quick add and scans), the category chips and filters, and the product
 * cards in a grid or a list. Every add goes through the add rule.
 */
import { FilterIcon, LayoutGridIcon, ListIcon, MinusIcon, PackageIcon, PencilIcon, PlusIcon } from 'lucide-react';
import { Fragment, memo, useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { usePermission } from '../../access/hooks';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { useCategoryStore } from '../../catalogue/brandStores';
import { CameraScanButton } from '../../catalogue/CameraScan';
import { CategoryIcon } from '../../catalogue/IconPicker';
import type { CatalogVariant } from '../../catalogue/products';
import { formatQty } from '../../catalogue/quantity';
import { ExpiryBadge } from '../../catalogue/screens/StockBadges';
import { ManageBatchesDialog } from '../../catalogue/screens/StockDialogs';
import { VariantEditorDialog } from '../../catalogue/screens/VariantEditorDialog';
import { getSerialUnitBySerial } from '../../catalogue/serials';
import { useBatchTrackingEnabled } from '../../catalogue/stockLevels';
import { variantDisplayName } from '../../catalogue/itemNames';
import { useProductsWithSeveralItems, useVariantStore } from '../../catalogue/stores';
import { tagsOfVariant } from '../../catalogue/tags';
import { altUnitAmountLabel, unitLabel } from '../../catalogue/units';
import { substitute, useI18n } from '../../i18n';
import { formatMoney } from '../../lib/money';
import { roundHalfUp } from '../../lib/rounding';
import { whenIdle } from '../../lib/timers';
import { useIsMobile } from '../../lib/useIsMobile';
import { useToastStore } from '../../ui/toasts';
import { useUiPref } from '../../settings/uiPrefs';
import { Button } from '../../ui/Button';
import { Badge } from '../../ui/display';
import { Checkbox, Input } from '../../ui/form';
import { MoneyText } from '../../ui/MoneyText';
import { Popover, PopoverContent, PopoverTrigger } from '../../ui/Popover';
import { useVirtualRows } from '../../ui/table/virtual';
import { useAddToCart } from './addToCart';
import { useScanTypingUndo } from './scanTyping';
import { usePosCartStore } from '../sale/cartStore';
import { useShownCart } from '../sale/shownCart';
import { batchNosInParkedCarts } from '../sale/cartTabs';
import {
  cardEntries,
  cardKey,
  cardList,
  cardStock,
  codeForm,
  EMPTY_FILTERS,
  filterChoices,
  filterCount,
  filterVariants,
  gridColumns,
  isListed,
  picksBatchesByHand,
  prepareCounterSearch,
  recoverScan,
  resolveScan,
  SERIAL_MIN_CHARS,
  serialLine,
  type CardEntry,
  type CardList,
  type CounterFilters,
  type CounterView,
  type StockCondition,
} from './counterItems';
import { buildItemPickerOptions, prepareItemPickerList, type ItemPickerOption } from '../../catalogue/itemPicker';
import { useScaleStore } from '../devices/scale';
import { playScanBeep } from '../devices/scanBeep';
import { isScanBurst, scanBurstId, useBarcodeScanner } from '../devices/scanner';
import { PeekPanel } from './PeekPanel';
import { focusSearch, SEARCH_ID, TOTAL_ID } from './counterFocus';

export const TYPED_CODE_MS = 300;
export const TYPED_SERIAL_MS = 250;
/** A second report of the same code from the same burst this soon is an echo. */
export const SAME_SCAN_MS = 500;

let clock: () => number = () => performance.now();

/** Replaces the clock of the repeated-scan check (tests drive it); no argument puts the real one back. */
export function setCounterClock(next?: () => number): void {
  clock = next ?? (() => performance.now());
}

/** A serial number typed or scanned: adds its unit when it is sellable and listed. Answers whether it was handled. */
async function lookUpSerial(text: string, listed: readonly CatalogVariant[], inOtherCart: string): Promise<boolean> {
  try {
    const unit = await getSerialUnitBySerial(text, { sellableOnly: true });
    const variant = unit ? listed.find((v) => v.variant_id === unit.variant_id) : undefined;
    if (!unit || !variant) return false;
    if (batchNosInParkedCarts().has(unit.id)) {
      useToastStore.getState().show(inOtherCart, 'error');
      return true;
    }
    const cart = usePosCartStore.getState();
    if (!cart.items.some((l) => l.batch_no === unit.id)) cart.addItem(serialLine(variant, unit));
    return true;
  } catch {
    return false;
  }
}

export interface ProductAreaProps {
  /** Told whenever one of the product side's pickers or dialogs opens or closes. */
  onOverlayChange?: (open: boolean) => void;
  /** Told of each scan before its item is added (the completed sale's panel closes for the next customer's). */
  onScanned?: () => void;
}

/**
 * After an add, the cursor goes back to the search box, once the dialog
 * that added it has let go of the focus; unless the cashier has moved on to
 * another field meanwhile (Enter to the total), which keeps it.
 */
function backToSearch(): void {
  const el = document.activeElement;
  const field = el instanceof HTMLInputElement || el?.id === TOTAL_ID;
  const movedOn = el !== null && field && el.id !== SEARCH_ID && !el.closest('[role="dialog"], [role="alertdialog"]');
  if (!movedOn) focusSearch();
}

/**
 * The product side of the counter. Drawn again only when its own stores or props change, not with every change of
 * the cart's column beside it (a sale paid, a line typed): its grid is the biggest part of the page.
 */
export const ProductArea = memo(function ProductArea({ onOverlayChange, onScanned }: ProductAreaProps) {
  const { t } = useI18n();
  const mobile = useIsMobile();
  const allVariants = useVariantStore((s) => s.variants);
  const allCategories = useCategoryStore((s) => s.categories);
  // A hidden category is hidden from the counter: no chip, and the cards it was narrowing to show everything.
  const categories = useMemo(() => allCategories.filter((c) => c.active), [allCategories]);
  const batchMode = useBusinessSettingsStore((s) => s.batchFulfillmentMode);
  const peekOn = useBusinessSettingsStore((s) => s.features.productPeek.enabled);
  const canManage = usePermission('manage_products');
  const [view, setView] = useUiPref('pos.view');
  const cardsView: CounterView = view === 'list' ? 'list' : 'grid';

  const listed = useMemo(() => allVariants.filter(isListed), [allVariants]);
  // The search texts of a new list are made while the page stands idle, not on the first key.
  useEffect(() => whenIdle(() => {
    prepareCounterSearch(listed);
    prepareItemPickerList(listed);
  }), [listed]);
  const [search, setSearch] = useState('');
  const [chosenCategory, setCategory] = useState<string | null>(null);
  const category = chosenCategory !== null && categories.some((c) => c.id === chosenCategory) ? chosenCategory : null;
  const [filters, setFilters] = useState<CounterFilters>(EMPTY_FILTERS);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);
  const [batchesOf, setBatchesOf] = useState<string | null>(null);
  // The cards follow the typed text in the key's own commit: a deferred second render painted a frame or two late.
  const shown = useMemo(() => filterVariants(listed, search, category, filters), [listed, search, category, filters]);

  const adder = useAddToCart({
    onAdded: () => {
      if (!mobile) setTimeout(backToSearch, 0);
    },
  });
  const { addToCart } = adder;

  const overlay = adder.overlayOpen || editing !== null || batchesOf !== null || filtersOpen;
  useEffect(() => {
    onOverlayChange?.(overlay);
  }, [overlay, onOverlayChange]);

  useEffect(() => {
    void useScaleStore.getState().init();
  }, []);

  // ---- scans and typed codes

  const searchRef = useRef(search);
  const listedRef = useRef(listed);
  useEffect(() => {
    searchRef.current = search;
    listedRef.current = listed;
  });
  const lastScan = useRef<{ code: string; burst: number; at: number } | null>(null);
  const inOtherCart = t('pos.serialPicker.inOtherCart');
  const scanNotFound = t('pos.scanNotFound');

  const handleScan = useCallback(
    (text: string) => {
      const code = codeForm(text);
      if (!code) return;
      const burst = scanBurstId();
      const now = clock();
      const last = lastScan.current;
      if (last?.code === code && last.burst === burst && now - last.at < SAME_SCAN_MS) {
        setSearch('');
        return;
      }
      const hit = resolveScan(code, listedRef.current);
      if (hit) {
        lastScan.current = { code, burst, at: now };
        addToCart(hit.variant, hit.altUnit, hit.amountCents);
        playScanBeep('success');
        setSearch('');
        if (!mobile) focusSearch();
        return;
      }
      void lookUpSerial(code, listedRef.current, inOtherCart).then((handled) => {
        playScanBeep(handled ? 'success' : 'error');
        // A scan that rings nothing up says so in words: a beep alone goes unheard at a busy counter.
        if (!handled) useToastStore.getState().show(substitute(scanNotFound, { code: text.trim() || code }), 'error');
        setSearch('');
      });
    },
    [addToCart, mobile, inOtherCart, scanNotFound],
  );

  const undoScanTyping = useScanTypingUndo();
  useBarcodeScanner({
    onScan: (code) => {
      // Whatever box the cursor was in gives back the scanner's keys first.
      undoScanTyping();
      onScanned?.();
      handleScan(recoverScan(code, searchRef.current, (text) => resolveScan(text, listedRef.current) !== null));
    },
  });

  useEffect(() => {
    const text = search.trim();
    if (!text) return;
    const asCode = resolveScan(text, listedRef.current) !== null;
    const asSerial = !asCode && codeForm(text).length >= SERIAL_MIN_CHARS;
    if (!asCode && !asSerial) return;
    let timer: ReturnType<typeof setTimeout>;
    const run = (ms: number) => {
      timer = setTimeout(() => {
        // A scan still arriving finishes first; its Enter may take it.
        if (isScanBurst()) {
          run(TYPED_CODE_MS);
          return;
        }
        if (asCode) handleScan(text);
        else {
          void lookUpSerial(text, listedRef.current, inOtherCart).then((handled) => {
            if (!handled) return;
            playScanBeep('success');
            setSearch('');
          });
        }
      }, ms);
    };
    run(asCode ? TYPED_CODE_MS : TYPED_SERIAL_MS);
    return () => {
      clearTimeout(timer);
    };
  }, [search, handleScan, inOtherCart]);

  // ---- search picks

  const pick = (option: ItemPickerOption<CatalogVariant>) => {
    setSearch('');
    if (option.kind === 'product') {
      adder.openSkuPicker(option.productId);
      return;
    }
    const v = allVariants.find((x) => x.variant_id === option.variant.variant_id);
    if (!v) return;
    addToCart(v, option.kind === 'unit' ? option.unit : null);
    if (!mobile) focusSearch();
  };

  const create = (name: string) => {
    setSearch('');
    adder.quickAdd(name).then(
      () => { if (!mobile) setTimeout(backToSearch, 0); },
      () => undefined,
    );
  };

  // ---- the cards list goes back to the top when what it shows changes

  const scrollRef = useRef<HTMLDivElement>(null);
  // Only a grid scrolled away from its top is moved back: setting it costs a layout on every key.
  const cardsScrolled = useRef(false);
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const onScroll = () => { cardsScrolled.current = el.scrollTop > 0; };
    el.addEventListener('scroll', onScroll, { passive: true });
    return () => { el.removeEventListener('scroll', onScroll); };
  }, []);
  useEffect(() => {
    const el = scrollRef.current;
    if (!el || !cardsScrolled.current) return;
    cardsScrolled.current = false;
    el.scrollTop = 0;
  }, [cardsView, search, category]);
  const editItem = useCallback((id: string) => { setEditing(id); }, []);
  const manageBatches = useCallback((id: string) => { setBatchesOf(id); }, []);

  const choices = useMemo(() => filterChoices(listed), [listed]);
  const count = filterCount(filters);

  return (
    <section className="flex min-h-0 min-w-0 flex-1 flex-col gap-2" aria-label={t('pos.items')}>
      <div className="flex items-center gap-2">
        <SearchBox
          text={search}
          onText={setSearch}
          listed={listed}
          batchMode={batchMode}
          canEdit={canManage}
          autoFocus={!mobile}
          onPick={pick}
          onCreate={create}
          onEdit={(id) => { setEditing(id); }}
          onCode={(text) => {
            if (resolveScan(text, listedRef.current) === null) return false;
            handleScan(text);
            return true;
          }}
          camera={mobile ? <CameraScanButton title={t('pos.scanCameraHint')} label={t('pos.scanCamera')} onScan={handleScan} /> : null}
        />
        <FiltersButton open={filtersOpen} onOpenChange={setFiltersOpen} filters={filters} onChange={setFilters} count={count} choices={choices} />
        <div className="flex shrink-0 rounded-md border" role="group">
          <Button size="icon-sm" variant={cardsView === 'grid' ? 'secondary' : 'ghost'} aria-label={t('pos.viewGrid')} title={t('pos.viewGrid')} aria-pressed={cardsView === 'grid'} onClick={() => { setView('grid'); }}>
            <LayoutGridIcon />
          </Button>
          <Button size="icon-sm" variant={cardsView === 'list' ? 'secondary' : 'ghost'} aria-label={t('pos.viewList')} title={t('pos.viewList')} aria-pressed={cardsView === 'list'} onClick={() => { setView('list'); }}>
            <ListIcon />
          </Button>
        </div>
      </div>
      <div className="flex gap-1 overflow-x-auto pb-1" role="group" aria-label={t('products.category')}>
        <Button size="sm" className="shrink-0" variant={category === null ? 'default' : 'outline'} aria-pressed={category === null} onClick={() => { setCategory(null); }}>
          {t('pos.allCategories')}
        </Button>
        {categories.map((c) => (
          <Button key={c.id} size="sm" className="shrink-0" variant={category === c.id ? 'default' : 'outline'} aria-pressed={category === c.id} onClick={() => { setCategory(c.id); }}>
            <CategoryIcon name={c.icon} />
            {c.name}
          </Button>
        ))}
      </div>
      <Cards
        scrollRef={scrollRef}
        variants={shown}
        shownFor={search}
        view={cardsView}
        batchMode={batchMode}
        canEdit={canManage}
        filtered={search !== '' || category !== null || count > 0}
        onAdd={addToCart}
        onEdit={editItem}
        onBatches={manageBatches}
      />
      {peekOn ? <PeekPanel /> : null}
      {adder.dialogs}
      {editing ? <VariantEditorDialog mode="edit" variantId={editing} onClose={() => { setEditing(null); }} /> : null}
      {batchesOf ? (
        <ManageBatchesDialog
          variantId={batchesOf}
          onClose={() => {
            void useVariantStore.getState().patchVariant(batchesOf).catch(() => undefined);
            setBatchesOf(null);
          }}
        />
      ) : null}
    </section>
  );
});

// ---- the search box

interface SearchBoxProps {
  text: string;
  onText: (text: string) => void;
  listed: readonly CatalogVariant[];
  batchMode: string;
  canEdit: boolean;
  autoFocus: boolean;
  onPick: (option: ItemPickerOption<CatalogVariant>) => void;
  onCreate: (name: string) => void;
  onEdit: (variantId: string) => void;
  /** A typed text that rings up as a code; answers whether it did. */
  onCode: (text: string) => boolean;
  /** Phones: the camera button, in the place of the keyboard hint. */
  camera?: ReactNode;
}

type SearchRow = { kind: 'option'; option: ItemPickerOption<CatalogVariant> } | { kind: 'create' };

// An option row is h-9; the create row has a second line. Drawn rows are measured.
const OPTION_ROW_PX = 36;
const CREATE_ROW_PX = 52;
const OPTION_OVERSCAN = 6;
// The list's most height (max-h-80): how much of it is drawn before the browser has measured it.
const LIST_MAX_PX = 320;

function SearchBox({ text, onText, listed, batchMode, canEdit, autoFocus, onPick, onCreate, onEdit, onCode, camera }: SearchBoxProps) {
  const { t } = useI18n();
  const listId = useId();
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const trimmed = text.trim();
  // The options are made in the key's own commit, with the cards.
  const rows = useMemo((): SearchRow[] => {
    // A code of a listed item rings that item up (Enter, or the typed-code wait): it is offered as nothing else, and
    // never as a new item to create.
    if (!trimmed || resolveScan(trimmed, listed) !== null) return [];
    const options = buildItemPickerOptions(trimmed, listed, {
      batchFulfillmentMode: batchMode === 'manual' ? 'manual' : 'auto',
      includeAltUnits: true,
      showStock: true,
      showPrice: true,
      alwaysShowProduct: false,
    });
    return [...options.map((option): SearchRow => ({ kind: 'option', option })), { kind: 'create' }];
  }, [trimmed, listed, batchMode]);
  const visible = open && rows.length > 0;
  // Only the options in view are drawn (up to 150 match): drawing them all cost each key its layout.
  const [listBox, setListBox] = useState<HTMLDivElement | null>(null);
  const listRef = useMemo(() => ({ current: listBox }), [listBox]);
  const drawn = useVirtualRows(visible ? rows.length : 0, (i) => (rows[i]?.kind === 'create' ? CREATE_ROW_PX : OPTION_ROW_PX), OPTION_OVERSCAN, listRef, highlight, LIST_MAX_PX);
  const [lastRows, setLastRows] = useState(rows);
  if (lastRows !== rows) {
    setLastRows(rows);
    setHighlight(0);
  }
  // New options start at the top. Only a list the user scrolled is moved: moving it (or reading where it is) costs a layout.
  const scrolled = useRef(false);
  useLayoutEffect(() => {
    if (!scrolled.current) return;
    scrolled.current = false;
    listBox?.scrollTo({ top: 0 });
  }, [rows, listBox]);
  // The highlighted option stays in view as the arrows move it (only then: bringing it into view costs a layout).
  const [arrowed, setArrowed] = useState(0);
  useEffect(() => {
    if (arrowed) listBox?.querySelector('[data-highlighted]')?.scrollIntoView({ block: 'nearest' });
  }, [arrowed, listBox]);

  const choose = (row: SearchRow | undefined) => {
    if (!row) return;
    setOpen(false);
    if (row.kind === 'create') onCreate(trimmed);
    else onPick(row.option);
  };

  const onKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!visible) {
        setOpen(true);
        return;
      }
      const n = rows.length;
      setHighlight((h) => (e.key === 'ArrowDown' ? (h + 1) % n : (h - 1 + n) % n));
      setArrowed((a) => a + 1);
      return;
    }
    if (e.key === 'Escape' && visible) {
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
      return;
    }
    if (e.key !== 'Enter' || e.ctrlKey || e.metaKey || e.altKey || !trimmed) return;
    e.preventDefault();
    // A typed barcode rings up rather than being taken for a name.
    if (onCode(trimmed)) {
      setOpen(false);
      return;
    }
    if (open) choose(rows[highlight]);
  };

  const count = listed.length;
  return (
    <div className="relative min-w-0 flex-1">
      <Input
        id={SEARCH_ID}
        type="search"
        role="combobox"
        autoComplete="off"
        aria-autocomplete="list"
        aria-expanded={visible}
        aria-controls={listId}
        aria-activedescendant={visible ? `${listId}-${String(highlight)}` : undefined}
        aria-label={t('pos.searchPlaceholder')}
        autoFocus={autoFocus}
        className={camera ? 'pe-10' : 'pe-20'}
        placeholder={count ? t('pos.searchPlaceholderCount').replace('{n}', String(count)) : t('pos.searchPlaceholder')}
        value={text}
        onChange={(e) => {
          onText(e.target.value);
          setOpen(true);
        }}
        onFocus={() => { setOpen(true); }}
        onBlur={() => { setOpen(false); }}
        onKeyDown={onKeyDown}
      />
      {camera ? (
        <div className="absolute end-0.5 top-1/2 -translate-y-1/2">{camera}</div>
      ) : (
        <kbd className="pointer-events-none absolute end-2 top-1/2 -translate-y-1/2 rounded border bg-muted px-1.5 text-[10px] text-muted-foreground">
          <span dir="ltr">Ctrl + S</span>
        </kbd>
      )}
      {visible ? (
        <div
          ref={setListBox}
          id={listId}
          data-options-for={trimmed}
          role="listbox"
          aria-label={t('pos.searchPlaceholder')}
          className="absolute inset-x-0 top-full z-40 mt-1 max-h-80 overflow-y-auto rounded-lg border bg-popover p-1 text-popover-foreground shadow-md"
          onMouseDown={(e) => {
            // The box keeps the focus (and its text) while a row is clicked.
            e.preventDefault();
          }}
          onScroll={() => {
            scrolled.current = true;
          }}
        >
          <div aria-hidden style={{ height: drawn.before }} />
          {drawn.items.map(({ index: i, gap }) => {
            const row = rows[i];
            if (!row) return null;
            const id = `${listId}-${String(i)}`;
            const highlighted = i === highlight;
            const spacer = gap > 0 ? <div aria-hidden style={{ height: gap }} /> : null;
            if (row.kind === 'create') {
              return (
                <Fragment key="create">
                {spacer}
                <div ref={drawn.measure(i)} id={id} role="option" aria-selected={highlighted} data-highlighted={highlighted || undefined} className="cursor-pointer rounded-md px-2 py-1.5 text-sm data-[highlighted]:bg-accent" onMouseEnter={() => { setHighlight(i); }} onClick={() => { choose(row); }}>
                  <span className="flex items-center gap-2">
                    <PlusIcon className="size-4" />
                    {t('common.create')} “{trimmed}”
                  </span>
                  <span className="ps-6 text-xs text-muted-foreground">{t('pos.quickAdd.createHint')}</span>
                </div>
                </Fragment>
              );
            }
            const o = row.option;
            return (
              <Fragment key={o.id}>
              {spacer}
              <div
                ref={drawn.measure(i)}
                id={id}
                role="option"
                aria-selected={highlighted}
                data-highlighted={highlighted || undefined}
                data-kind={o.kind}
                className={`flex h-9 cursor-pointer items-center gap-2 rounded-md px-2 text-sm data-[highlighted]:bg-accent ${o.kind === 'product' ? 'font-semibold' : 'ps-4'}`}
                onMouseEnter={() => { setHighlight(i); }}
                onClick={() => { choose(row); }}
              >
                {o.kind === 'product' ? <PackageIcon className="size-4 shrink-0 text-muted-foreground" /> : null}
                <span className="truncate" dir="auto">{o.name}</span>
                {o.note ? <span className="shrink-0 truncate font-mono text-xs text-muted-foreground" dir="ltr">{o.note}</span> : null}
                {o.tags.map((tag) => (
                  <Badge key={tag.key} variant="destructive" className="shrink-0">{t(tag.label)}</Badge>
                ))}
                <span className="ms-auto flex shrink-0 items-center gap-2 font-mono text-xs tabular-nums">
                  {o.stock !== undefined ? <span className={o.stockQty !== undefined && o.stockQty <= 0 ? 'text-destructive' : 'text-muted-foreground'}>{o.stock}</span> : null}
                  {o.price !== undefined ? <span>{formatMoney(o.price)}</span> : null}
                </span>
                {canEdit && o.kind !== 'product' ? (
                  <button
                    type="button"
                    tabIndex={-1}
                    aria-label={t('pos.editVariant')}
                    title={t('pos.editVariant')}
                    className="shrink-0 rounded p-1 text-muted-foreground hover:bg-muted"
                    onClick={(e) => {
                      e.stopPropagation();
                      setOpen(false);
                      onEdit(o.variant.variant_id);
                    }}
                  >
                    <PencilIcon className="size-3.5" />
                  </button>
                ) : null}
              </div>
              </Fragment>
            );
          })}
          <div aria-hidden style={{ height: drawn.after }} />
        </div>
      ) : null}
    </div>
  );
}

// ---- filters

function FiltersButton({
  open,
  onOpenChange,
  filters,
  onChange,
  count,
  choices,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  filters: CounterFilters;
  onChange: (f: CounterFilters) => void;
  count: number;
  choices: { brands: { id: string; name: string }[]; units: string[] };
}) {
  const { t } = useI18n();
  const batches = useBatchTrackingEnabled();
  const toggle = (key: 'conditions' | 'brandIds' | 'baseUnits', value: string) => {
    const list = filters[key] as readonly string[];
    onChange({ ...filters, [key]: list.includes(value) ? list.filter((x) => x !== value) : [...list, value] });
  };
  const conditions: [StockCondition, string][] = [
    ...(batches ? [['expiring', 'pos.filter.expiring'] as [StockCondition, string]] : []),
    ['low', 'pos.filter.lowStock'],
    ['out', 'pos.filter.outOfStock'],
  ];
  const row = (key: string, label: string, checked: boolean, onToggle: () => void) => (
    <label key={key} className="flex items-center gap-2 py-0.5 text-sm">
      <Checkbox checked={checked} onCheckedChange={onToggle} />
      <span dir="auto">{label}</span>
    </label>
  );
  return (
    <Popover open={open} onOpenChange={onOpenChange}>
      <PopoverTrigger asChild>
        <Button variant={count ? 'secondary' : 'outline'} size="sm" className="shrink-0">
          <FilterIcon />
          {t('pos.filter.title')}
          {count ? <Badge className="ms-1">{count}</Badge> : null}
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="grid max-h-[70vh] w-64 gap-3 overflow-y-auto">
        <div className="flex items-center justify-between gap-2">
          {count === 0 ? <span className="text-xs text-muted-foreground" data-filters-none>{t('pos.filter.empty')}</span> : <span />}
          <Button size="sm" variant="ghost" disabled={count === 0} onClick={() => { onChange(EMPTY_FILTERS); }}>
            {t('pos.filter.clear')}
          </Button>
        </div>
        <fieldset>
          <legend className="mb-1 text-xs font-semibold text-muted-foreground">{t('pos.filter.status')}</legend>
          {conditions.map(([c, label]) => row(c, t(label), filters.conditions.includes(c), () => { toggle('conditions', c); }))}
          {row('gst', t('pos.filter.gst'), filters.gstOnly, () => { onChange({ ...filters, gstOnly: !filters.gstOnly }); })}
        </fieldset>
        {choices.brands.length ? (
          <fieldset>
            <legend className="mb-1 text-xs font-semibold text-muted-foreground">{t('pos.filter.brand')}</legend>
            {choices.brands.map((b) => row(b.id, b.name, filters.brandIds.includes(b.id), () => { toggle('brandIds', b.id); }))}
          </fieldset>
        ) : null}
        <fieldset>
          <legend className="mb-1 text-xs font-semibold text-muted-foreground">{t('pos.filter.baseUnit')}</legend>
          {choices.units.map((u) => row(u, unitLabel(u), filters.baseUnits.includes(u), () => { toggle('baseUnits', u); }))}
        </fieldset>
      </PopoverContent>
    </Popover>
  );
}

// ---- cards

const ROW_ESTIMATE = { grid: 160, list: 60 } as const;
const GAP = 8;
const OVERSCAN = 4;

interface CardsProps {
  scrollRef: React.RefObject<HTMLDivElement | null>;
  variants: readonly CatalogVariant[];
  /** The typed text the cards are for. */
  shownFor: string;
  view: CounterView;
  batchMode: string;
  canEdit: boolean;
  /** Whether anything narrows the cards: an empty grid then says nothing matched, not that there are no items. */
  filtered: boolean;
  onAdd: (v: CatalogVariant, altUnit?: string | null) => void;
  onEdit: (variantId: string) => void;
  onBatches: (variantId: string) => void;
}

// Drawn again only when what it shows changes, not on every key typed in the box above it.
const Cards = memo(function Cards({ scrollRef, variants, shownFor, view, batchMode, canEdit, filtered, onAdd, onEdit, onBatches }: CardsProps) {
  const { t } = useI18n();
  const empty = filtered ? (
    t('pos.noProductsSearch')
  ) : (
    <>
      <span className="block font-medium text-foreground">{t('pos.noProducts')}</span>
      {t('pos.noProductsEmpty')}
    </>
  );
  // The cards' counts in the cart follow the cart as drawn: a sale's receipt paints before they drop to none.
  const lines = useShownCart((s) => s.items);
  const quickBatches = useBusinessSettingsStore((s) => s.features.batchQuickAccess.enabled);
  const several = useProductsWithSeveralItems();
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const read = () => { setWidth(el.clientWidth); };
    read();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(read);
    observer.observe(el);
    return () => { observer.disconnect(); };
  }, [scrollRef]);
  // Read card by card: a key finding most of 20,000 variants lists none of them, only draws those in view.
  const cards = useMemo(() => cardList(variants, view), [variants, view]);
  const columns = view === 'list' ? 1 : gridColumns(width);
  const rowCount = Math.ceil(cards.length / columns);
  // The card holding the focus stays drawn while the grid scrolls away from it.
  const [focused, setFocused] = useState<string | null>(null);
  const focusedIndex = useMemo(() => (focused === null ? -1 : cards.indexOf(focused)), [cards, focused]);
  const rows = useVirtualRows(rowCount, ROW_ESTIMATE[view] + GAP, OVERSCAN, scrollRef, focusedIndex < 0 ? null : Math.floor(focusedIndex / columns));
  // A card the keyboard moved to: drawn first (kept as the focused one), then focused and brought into view.
  const moveTo = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (moveTo.current === null) return;
    const el = scrollRef.current?.querySelector<HTMLElement>(`[data-card="${CSS.escape(moveTo.current)}"] button`);
    if (!el) return;
    moveTo.current = null;
    el.focus({ preventScroll: true });
    el.scrollIntoView({ block: 'nearest' });
  });
  const onKeyDown = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    const at = focusedIndex;
    if (at < 0 || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const rtl = getComputedStyle(e.currentTarget).direction === 'rtl';
    const step: Record<string, number> = {
      ArrowDown: columns,
      ArrowUp: -columns,
      ArrowRight: rtl ? -1 : 1,
      ArrowLeft: rtl ? 1 : -1,
      Home: -at,
      End: cards.length - 1 - at,
    };
    const by = step[e.key];
    if (by === undefined) return;
    e.preventDefault();
    const target = cards.at(Math.min(cards.length - 1, Math.max(0, at + by)));
    if (!target) return;
    moveTo.current = cardKey(target);
    setFocused(cardKey(target));
  };

  return (
    <div
      ref={scrollRef}
      className="min-h-0 flex-1 overflow-y-auto"
      data-slot="pos-cards"
      data-cards-total={cards.length}
      data-cards-for={shownFor}
      onFocus={(e) => {
        const key = e.target.closest('[data-card]')?.getAttribute('data-card') ?? null;
        setFocused(key);
      }}
      onBlur={(e) => {
        // Only a focus gone elsewhere lets go of the card: a card taken out of the page blurs towards nothing.
        if (e.relatedTarget instanceof Node && !e.currentTarget.contains(e.relatedTarget)) setFocused(null);
      }}
      onKeyDown={onKeyDown}
    >
      {cards.length === 0 ? (
        <p className="p-6 text-center text-muted-foreground" data-cards-empty>{empty}</p>
      ) : (
        <ul className="contents">
          <li aria-hidden style={{ height: rows.before }} />
          {/* One flat list, so a row keeps its element (and its focus) when it joins the rows in view. */}
          {rows.items.flatMap((r) => [
            ...(r.gap > 0 ? [<li key={`gap-${String(r.index)}`} aria-hidden style={{ height: r.gap }} />] : []),
            <li key={r.index} ref={rows.measure(r.index)} className="pb-2">
              <ul className="grid gap-2" style={{ gridTemplateColumns: `repeat(${String(columns)}, minmax(0, 1fr))` }}>
                {cardsOfRow(cards, r.index, columns).map((card) => (
                  <ProductCard
                    key={cardKey(card)}
                    card={card}
                    view={view}
                    lines={lines}
                    batchMode={batchMode}
                    canEdit={canEdit}
                    quickBatches={quickBatches}
                    namesSku={several.has(card.variant.id)}
                    onAdd={onAdd}
                    onEdit={onEdit}
                    onBatches={onBatches}
                  />
                ))}
              </ul>
            </li>,
          ])}
          <li aria-hidden style={{ height: rows.after }} />
          {/* The last row ends above a button floating over the list's foot (the phone's cart). */}
          <li aria-hidden style={{ height: 'var(--view-cart-room, 0px)' }} />
        </ul>
      )}
    </div>
  );
});

function cardsOfRow(cards: CardList, row: number, columns: number): CardEntry[] {
  const out: CardEntry[] = [];
  for (let i = row * columns; i < Math.min(cards.length, row * columns + columns); i += 1) {
    const card = cards.at(i);
    if (card) out.push(card);
  }
  return out;
}

interface ProductCardProps {
  card: CardEntry;
  view: CounterView;
  lines: ReturnType<typeof usePosCartStore.getState>['items'];
  batchMode: string;
  canEdit: boolean;
  quickBatches: boolean;
  /** The product has several items: the card's name carries the SKU. */
  namesSku: boolean;
  onAdd: (v: CatalogVariant, altUnit?: string | null) => void;
  onEdit: (variantId: string) => void;
  onBatches: (variantId: string) => void;
}

function ProductCard({ card, view, lines, batchMode, canEdit, quickBatches, namesSku, onAdd, onEdit, onBatches }: ProductCardProps) {
  const { t } = useI18n();
  const v = card.variant;
  const alt = card.alt;
  const stock = cardStock(card, lines, view, batchMode);
  const byHand = picksBatchesByHand(v, batchMode);
  const price = alt ? (alt.price_cents ?? roundHalfUp(v.price_cents * alt.factor)) : v.price_cents;
  const batchless = lines.find((l) => l.variant_id === v.variant_id && !l.batch_no && (l.alt_unit ?? null) === (alt?.unit ?? null));
  const shownInCart = alt || view === 'grid' ? stock.inCart : lines.filter((l) => l.variant_id === v.variant_id && !l.alt_unit).reduce((s, l) => s + l.qty, 0);
  const name = namesSku ? variantDisplayName(v) : v.product_name || v.name;
  const units = view === 'list' ? cardEntries([v], 'grid').filter((c) => c.alt) : [];
  const gst = v.tax_rate_bps != null ? `${t('pos.gst')} ${String(v.tax_rate_bps / 100)}%` : v.tax_amount_cents != null ? `${t('pos.gst')} +${formatMoney(v.tax_amount_cents)}` : null;

  return (
    <li className="min-w-0">
      <div
        data-card={cardKey(card)}
        aria-disabled={stock.disabled || undefined}
        className={`relative flex h-full min-w-0 rounded-xl border bg-card text-start ${view === 'list' ? 'items-center gap-2 p-2' : 'flex-col gap-1 p-2'} ${stock.disabled ? 'opacity-50' : 'hover:bg-accent'}`}
      >
        <button
          type="button"
          disabled={stock.disabled}
          aria-label={alt ? `${name} ${alt.unit}` : `${name}${v.sku && !namesSku ? ` ${v.sku}` : ''}`}
          className={`flex min-w-0 flex-1 text-start disabled:cursor-not-allowed ${view === 'list' ? 'items-center gap-2' : 'flex-col gap-1'}`}
          onClick={() => { onAdd(v, alt?.unit ?? null); }}
        >
          <span className="flex min-w-0 flex-col">
            <span className="line-clamp-2 font-medium" dir="auto" data-item-name>{name}</span>
            {alt || !namesSku ? (
              <span className="truncate font-mono text-xs text-muted-foreground" dir="ltr">
                {alt ? `${alt.unit.toUpperCase()} · ${altUnitAmountLabel(v, alt.factor)}` : v.sku}
              </span>
            ) : null}
          </span>
          <span className="flex flex-wrap items-center gap-1 text-[10px]">
            <Badge variant={alt ? 'info' : 'outline'}>{alt ? t('pos.altBadge') : unitLabel(v.base_unit || 'pcs')}</Badge>
            {tagsOfVariant(v.tags).map((tag) => (
              <Badge key={tag.key} variant="destructive">{t(tag.label)}</Badge>
            ))}
            {v.category_name ? <Badge variant="secondary">{v.category_name}</Badge> : null}
            {v.brand_name ? <Badge variant="secondary">{v.brand_name}</Badge> : null}
            {stock.badge !== null ? (
              <Badge variant={stock.badge === 'exp' || stock.badge === 'out' ? 'destructive' : 'outline'} data-stock-left={stock.left ?? undefined}>
                {stock.badge === 'exp' ? t('pos.altBadgeExp') : stock.badge === 'out' ? t('pos.altBadgeOut') : formatQty(stock.badge)}
              </Badge>
            ) : null}
            {v.track_batches && (stock.left === null || stock.left > 0) && v.nearest_expiry ? <ExpiryBadge date={v.nearest_expiry} status={null} /> : null}
            {gst ? <Badge variant="warning">{gst}</Badge> : null}
          </span>
          <span className={`font-semibold tabular-nums ${view === 'list' ? 'ms-auto' : ''}`} data-card-price>
            <MoneyText value={price} />
          </span>
        </button>
        {units.length ? (
          <span className="flex shrink-0 flex-wrap gap-1" role="group" aria-label={t('pos.altUnit')}>
            {units.map((u) => {
              const s = cardStock(u, lines, 'grid', batchMode);
              return (
                <Button key={cardKey(u)} size="xs" variant="outline" disabled={s.disabled} title={`${t('pos.altUnit')}: ${u.alt?.unit ?? ''}`} onClick={() => { onAdd(v, u.alt?.unit ?? null); }}>
                  {u.alt?.unit.toUpperCase()}
                  {s.inCart > 0 ? ` ×${formatQty(s.inCart)}` : ''}
                </Button>
              );
            })}
          </span>
        ) : null}
        <span className="flex shrink-0 items-center gap-1">
          {shownInCart > 0 ? (
            <span className="flex items-center gap-1 rounded-full bg-primary px-2 text-xs font-semibold text-primary-foreground" data-in-cart>
              {!byHand && batchless ? (
                <button
                  type="button"
                  aria-label={`- ${name}`}
                  className="rounded-full"
                  onClick={() => { usePosCartStore.getState().updateQty(v.variant_id, Math.round((batchless.qty - 1) * 1_000) / 1_000, null, batchless.alt_unit); }}
                >
                  <MinusIcon className="size-3" />
                </button>
              ) : null}
              ×{formatQty(shownInCart)}
            </span>
          ) : null}
          {v.track_batches && quickBatches ? (
            <Button size="icon-xs" variant="ghost" aria-label={t('stocks.viewBatches')} title={t('stocks.viewBatches')} onClick={() => { onBatches(v.variant_id); }}>
              <PackageIcon />
            </Button>
          ) : null}
          {canEdit ? (
            <Button size="icon-xs" variant="ghost" aria-label={t('pos.editVariant')} title={t('pos.editVariant')} onClick={() => { onEdit(v.variant_id); }}>
              <PencilIcon />
            </Button>
          ) : null}
        </span>
      </div>
    </li>
  );
}
