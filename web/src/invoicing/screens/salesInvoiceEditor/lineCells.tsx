/**
 * The boxes of an invoice line: the product (with its scanned code, batch,
 * serial units, alternate unit, last price, stock and scheme notes), SKU,
 * quantity, price, discount, and the Net and Total that may be typed over.
 */
import type { CatalogVariant } from '../../../catalogue/products';
import type { ItemPickerOption } from '../../../catalogue/itemPicker';
import type { PromotionResult } from '../../../catalogue/promo';
import { formatQty } from '../../../catalogue/quantity';
import type { Translator } from '../../../i18n';
import { substitute } from '../../../i18n/lookup';
import { formatDisplayDate } from '../../../lib/dates';
import { lastUnitPrice } from '../../../lib/lastPrices';
import { formatMoneyPlain } from '../../../lib/money';
import { Input } from '../../../ui/form';
import type { PhoneLineField } from '../../../ui/PhoneLineDialog';
import { focusLineCell } from '../../../ui/phoneLines';
import type { SuggestionItem } from '../../../ui/search-select';
import { DISCOUNT_PCT_CAP, rowFigures, withTyped, withTypedNet, withTypedTotal, type DiscountMode, type EditorRow } from '../../editorLines';
import type { FieldErrors } from './form';
import { ProductBox, TypedMoney } from './LineBoxes';

/** One box of a line: a table cell on a wide screen, a labelled field of the line's dialog on a phone. */
export interface LineCell extends PhoneLineField {
  className: string;
}

const focusCell = focusLineCell;

export interface LineCellContext {
  t: Translator;
  discountMode: DiscountMode;
  byId: ReadonlyMap<string, CatalogVariant>;
  promo: PromotionResult;
  errors: FieldErrors;
  stockRoom: (r: EditorRow) => number | null;
  setRow: (index: number, next: (row: EditorRow) => EditorRow) => void;
  /** The product search of line `index` (the other lines' variants left out unless batches are picked by hand). */
  productSearch: (index: number) => (text: string) => Promise<SuggestionItem[]>;
  /** An option the last product search offered. */
  optionOf: (id: string) => ItemPickerOption<CatalogVariant> | undefined;
  /** A code typed into line `index`'s product box: a known one is applied as a scan (answers whether it was). */
  typedCode: (index: number, text: string) => boolean;
  cameraCode: (index: number, code: string) => void;
  chooseVariant: (index: number, v: CatalogVariant, unit: string | null) => void;
  setSerialFor: (index: number) => void;
  mayOverridePromo: boolean;
}

/**
 * The boxes of one line: the table's cells on a wide screen, the fields of
 * the line's dialog on a phone. The product list opens in place in a dialog
 * (a list portalled out of it would sit under it).
 */
export function lineCells(row: EditorRow, i: number, inDialog: boolean, ctx: LineCellContext): LineCell[] {
  const { t, discountMode, byId, promo, errors, stockRoom, setRow, productSearch, optionOf, typedCode, cameraCode, chooseVariant, setSerialFor, mayOverridePromo } = ctx;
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
          if (typedCode(i, text)) return;
          // A pick from the list writes its own name back here: the row it just linked stays linked.
          setRow(i, (r) => (r.product_name === text ? r : { ...r, product_name: text, ...(r.variant_id ? { variant_id: null, product_id: null, sku: '', tax_rate_bps: null, tax_amount_cents: null, unit: null, unit_factor: 1, serials: [], serial_label: '', auto_price: null } : {}) }));
        }}
        onPick={(item) => {
          const o = optionOf(item.id);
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
        {...(inDialog ? { onCameraScan: (code: string) => { cameraCode(i, code); }, cameraTitle: t('sales.scanBarcode') } : {})}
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
}
