/**
 * The boxes of a purchase line: product (with its last cost, new-product,
 * scanned-code, tax, stock and alternate-unit notes), SKU, quantity or serials,
 * cost, total, prices, batch and expiry; and how they stand in the table's
 * columns.
 */
import { ScanLineIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { CameraScanButton } from '../../catalogue/CameraScan';
import { readTypedExpiry } from '../../catalogue/screens/expiryText';
import type { CatalogVariant } from '../../catalogue/products';
import { formatQty } from '../../catalogue/quantity';
import { parseAltUnits } from '../../catalogue/units';
import type { Translator } from '../../i18n';
import { formatMoneyPlain } from '../../lib/money';
import { Button } from '../../ui/Button';
import { Input } from '../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import type { LastCostLine } from '../lastCosts';
import { linePricing, type PurchaseRow } from './editorForm';
import type { PurchaseFigures } from './editorFigures';
import { isRefusal, type RepeatNote } from './editorLines';
import { LastCostTag } from './editorLastCosts';
import { lineTotal } from './editorMoney';
import { LineGstTag } from './LineGstTag';

/** One box of a line: a table cell on a wide screen, a labelled field of the line's dialog on a phone. */
export interface LineCell {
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
export function lineColumns(cells: readonly LineCell[]): { id: string; cells: LineCell[]; width?: string }[] {
  const columns: { id: string; cells: LineCell[]; width?: string }[] = [];
  for (const cell of cells) {
    const id = cell.column ?? cell.id;
    const column = columns.find((c) => c.id === id);
    if (column) column.cells.push(cell);
    else columns.push({ id, cells: [cell], width: cell.width });
  }
  return columns;
}

/**
 * What a line's stock tag says: the stock held now in the line's unit, 'new'
 * for a product or item not in the catalogue yet, or nothing. An item that
 * counts no stock has no figure to give, so it shows none (its first
 * purchase starts the count).
 */
export function lineStock(row: Pick<PurchaseRow, 'variant_id' | 'product_id' | 'product_name' | 'factor'>, v: CatalogVariant | undefined): number | 'new' | null {
  if (!row.variant_id) return row.product_id || row.product_name.trim() ? 'new' : null;
  if (!v || !(v.track_quantity || v.track_batches)) return null;
  return v.qty / (row.factor || 1);
}

/** Widths of the number and delete columns, beside the line's boxes. */
export const NUMBER_COLUMN = '2rem';
export const DELETE_COLUMN = '2.5rem';
/** The product column's least width: below it the table scrolls sideways rather than cut the name short. */
export const PRODUCT_COLUMN_MIN = '16rem';

export interface LineCellContext {
  t: Translator;
  byId: ReadonlyMap<string, CatalogVariant>;
  lines: PurchaseFigures['lines'];
  notes: readonly (RepeatNote | null)[];
  err: (k: string) => string | undefined;
  setRow: (index: number, next: (r: PurchaseRow) => PurchaseRow) => void;
  productSearch: (text: string) => Promise<SuggestionItem[]>;
  pickOption: (index: number, optionId: string) => void;
  lastCostFor: (r: PurchaseRow) => LastCostLine | undefined;
  showWholesale: boolean;
  showBatch: boolean;
  setSerialsFor: (key: string) => void;
  noteText: (n: RepeatNote) => string;
  /** A camera's code for the line whose button asked (phones, in the line's dialog). */
  cameraScan: (index: number, code: string) => void;
  /** What returns already sent back against the line, in its own unit (0 for none). */
  returnedFor: (index: number) => number;
}

/**
 * The boxes of one line, box by box: the table's cells on a wide screen, the
 * fields of the line's dialog on a phone. The product list opens in place in
 * a dialog (a list portalled out of it would sit under it).
 */
export function lineCells(row: PurchaseRow, i: number, inDialog: boolean, ctx: LineCellContext): LineCell[] {
  const { t, byId, lines, notes, err, setRow, productSearch, pickOption, lastCostFor, showWholesale, showBatch, setSerialsFor, noteText, cameraScan, returnedFor } = ctx;
  const v = row.variant_id ? byId.get(row.variant_id) : undefined;
  const units = v ? parseAltUnits(v.alt_units) : [];
  const m = lines[i];
  const reg = (cell: string) => `${row.key}:${cell}`;
  const note = notes[i] ?? null;
  const stock = lineStock(row, v);
  // An expiry that names no day that exists is answered as it is typed.
  const expiryError = err(`${i}.expiry`) ?? (readTypedExpiry(row.expiry) === undefined ? t('stocks.expiryInvalid') : undefined);
  return [
    { id: 'product', label: t('purchases.productHeader'), className: 'px-1 py-2', content: (
      <>
      <div data-cell={reg('product')} className={inDialog ? 'flex items-start gap-2' : undefined}>
        <div className="min-w-0 flex-1">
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
        {inDialog ? <CameraScanButton variant="outline" size="icon" title={t('purchases.scanBarcode')} onScan={(code) => { cameraScan(i, code); }} /> : null}
      </div>
      {err(`${i}.product`) ? <p className="text-xs text-destructive">{err(`${i}.product`)}</p> : null}
      <LastCostTag last={lastCostFor(row)} row={row} m={m} />
      {!row.variant_id && row.product_name.trim() ? <p className="text-xs text-muted-foreground" data-new-product>{t('purchases.newProductHint')}</p> : null}
      {row.barcode ? (
        <p className="text-xs text-amber-700" data-scanned={row.barcode} title={t('purchases.scannedBarcodeTitle').replace('{code}', row.barcode)}>
          <ScanLineIcon className="inline size-3" aria-hidden /> <bdi dir="ltr">{row.barcode}</bdi>
        </p>
      ) : null}
      {v ? <LineGstTag item={v} /> : null}
      {stock === 'new' ? (
        <p className="text-xs text-emerald-700 dark:text-emerald-300" data-line-stock="new">{t('purchases.stockNew')}</p>
      ) : stock !== null ? (
        <p className="text-xs text-muted-foreground" data-line-stock={formatQty(stock)}><bdi dir="ltr">{formatQty(stock)}</bdi>{t('stocks.inStockSuffix')}</p>
      ) : null}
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
      {err(`${i}.sku`) ? <p className="text-xs text-destructive">{err(`${i}.sku`)}</p> : !row.variant_id && row.sku.trim() ? <p className="text-xs text-muted-foreground" data-new-sku>{t('purchases.newSkuHint')}</p> : null}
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
        {returnedFor(i) > 0 ? (
          <p className="text-xs text-amber-700" data-line-returned>
            {t('purchases.lineReturned').replace('{n}', formatQty(returnedFor(i))).replace('{kept}', formatQty(Math.max(0, (m?.qty ?? 0) / (row.factor || 1) - returnedFor(i))))}
          </p>
        ) : null}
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
      <Input data-cell={reg('expiry')} aria-label={`${t('purchases.expiryHeader')} ${i + 1}`} dir="ltr" className="w-full" placeholder="DD/MM/YYYY" value={row.expiry} aria-invalid={Boolean(expiryError)} onChange={(e) => { setRow(i, (r) => ({ ...r, expiry: e.target.value })); }} />
      {expiryError ? <p className="text-xs text-destructive" data-expiry-error>{expiryError}</p> : null}
      </>
    ) }] : []),
  ];
}
