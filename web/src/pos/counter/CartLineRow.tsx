/**
 * One cart line on the counter: its name with unit badge and coloured SKU,
 * tags, price, line discount, GST badge, quantity controls and the
 * promotion hints it earned.
 */
import { MinusIcon, PlusIcon, ScaleIcon } from 'lucide-react';
import { memo, useEffect, useState, type CSSProperties } from 'react';
import type { CatalogVariant } from '../../catalogue/products';
import type { PromotionResult } from '../../catalogue/promo';
import { formatQtyNumber, roundQty3 } from '../../catalogue/quantity';
import { tagsOfVariant } from '../../catalogue/tags';
import { formatQtyWithUnit, unitLabel } from '../../catalogue/units';
import { useI18n } from '../../i18n';
import { parseDecimal } from '../../lib/digits';
import { formatMoney, PERCENT_PROBLEM_KEYS, PRICE_PROBLEM_KEYS, readTypedMoney, readTypedPercent, type MoneyAmountProblem, type PercentProblem } from '../../lib/money';
import { roundHalfUp } from '../../lib/rounding';
import { applyTextDisplayFormat } from '../../settings/store';
import { Button } from '../../ui/Button';
import { Input } from '../../ui/form';
import { MoneyText } from '../../ui/MoneyText';
import { isTaxedLine, keyOfLine, parseCartLineName, type CartLine } from '../sale/cart';
import { usePosCartStore } from '../sale/cartStore';
import { useFreeStockNoteStore } from './freeStockNote';
import { usePeekStore } from './PeekPanel';

export interface LineOptions {
  priceEditable: boolean;
  quantityInput: boolean;
  stepButtons: boolean;
  lineDiscounts: boolean;
}

export interface CartLineRowProps {
  line: CartLine;
  /** Counted from the oldest line. */
  position: number;
  newest: boolean;
  variant: CatalogVariant | undefined;
  promo: PromotionResult;
  options: LineOptions;
  nameOf: (variantId: string) => string;
  onWeigh: (line: CartLine) => void;
}

/** A steady colour per SKU, so the same item reads the same at a glance. */
export function skuHue(sku: string): number {
  let h = 0;
  for (const ch of sku) h = (h * 31 + (ch.codePointAt(0) ?? 0)) % 360;
  return h;
}

const skuStyle = (sku: string): CSSProperties => {
  const hue = skuHue(sku);
  return { color: `hsl(${String(hue)} 70% 35%)`, backgroundColor: `hsl(${String(hue)} 70% 50% / 0.12)` };
};

/** The badge of an alternate unit: the stored label when it already carries the unit, else unit • label. */
export function unitBadge(altUnit: string, label: string | undefined): string {
  if (label?.includes('•')) return label;
  return label ? `${altUnit.toUpperCase()} • ${label}` : altUnit.toUpperCase();
}

const percentText = (bps: number) => `${String(Math.round(bps) / 100)}%`;

function LineName({ line, variant }: { line: CartLine; variant: CatalogVariant | undefined }) {
  const parsed = parseCartLineName(line.name);
  const sku = variant?.sku?.trim() ? applyTextDisplayFormat(variant.sku) : '';
  const title = parsed.title;
  const hasSku = sku !== '' && title.endsWith(sku);
  const plain = hasSku ? title.slice(0, title.length - sku.length).trimEnd() : title;
  return (
    <span className="min-w-0 flex-1 font-medium" data-line-name>
      <span>{plain}</span>
      {hasSku ? (
        <>
          {' '}
          <span dir="ltr" className="rounded px-1 text-xs font-semibold" style={skuStyle(sku)} data-sku>
            {sku}
          </span>
        </>
      ) : null}
      {line.alt_unit ? (
        <span className="ms-1 rounded bg-secondary px-1 text-xs" data-unit-badge>
          {unitBadge(line.alt_unit, parsed.unitLabel)}
        </span>
      ) : null}
      {parsed.batch ? (
        <span className="ms-1 text-xs text-muted-foreground" dir="ltr">
          [{parsed.batch}]
        </span>
      ) : null}
    </span>
  );
}

type QtyNoteKey = 'pos.qtyNotNumber' | 'pos.qtyNotPositive' | 'pos.qtyWholeOnly';

/**
 * Drawn again only when its own props change: a press on a tender button or a
 * key in the total leaves the other lines as they are drawn.
 */
export const CartLineRow = memo(function CartLineRow({ line, position, newest, variant, promo, options, nameOf, onWeigh }: CartLineRowProps) {
  const { t } = useI18n();
  const store = usePosCartStore.getState();
  // Typed text stays while a field is edited; the stored value shows otherwise.
  const [priceText, setPriceText] = useState<string | null>(null);
  const [qtyText, setQtyText] = useState<string | null>(null);
  const [discText, setDiscText] = useState<string | null>(null);
  // What the line says about a figure it did not take as typed: above the stock, or no price.
  const [note, setNote] = useState<{ kind: 'stock'; max: number } | { kind: 'qty'; key: QtyNoteKey } | { kind: 'price'; cents: number; problem: MoneyAmountProblem } | { kind: 'discount'; problem: PercentProblem } | null>(null);
  const [priceBefore, setPriceBefore] = useState(line.price_cents);
  const key = keyOfLine(line);
  // Free goods the stock could not hold are said on the item's line.
  const freeNote = useFreeStockNoteStore((st) => (st.note?.variant_id === line.variant_id ? st.note : null));
  const at = [line.variant_id, line.batch_no, line.alt_unit] as const;
  const setQty = (qty: number) => {
    store.updateQty(at[0], roundQty3(qty), at[1], at[2]);
  };

  const gross = roundHalfUp(line.price_cents * line.qty);
  const percentPart = line.discount_pct ? roundHalfUp((gross * line.discount_pct) / 100) : 0;
  const byMeasure = Boolean(line.base_unit);
  const step = line.is_fractional ? 0.5 : 1;
  const atMax = line.maxQty !== undefined && line.qty >= line.maxQty;
  const showSteps = !options.quantityInput || options.stepButtons;
  // A line that goes while under the pointer never gets its pointer-leave.
  useEffect(() => {
    const variantId = line.variant_id;
    return () => {
      if (usePeekStore.getState().hovered === variantId) usePeekStore.getState().hover(null);
    };
  }, [line.variant_id]);
  const tags = tagsOfVariant(variant?.tags);

  const earned = promo.freeLines.filter((f) => f.sourceKey === key);
  const mine = promo.lineDiscounts.filter((d) => d.key === key);
  const promoCents = Math.min(
    mine.reduce((s, d) => s + d.discount_cents, 0),
    Math.max(0, gross - percentPart),
  );
  const progress = promo.progress.filter((p) => p.key === key);

  let qtyControl;
  if (byMeasure) {
    qtyControl = (
      <Button size="xs" variant="outline" onClick={() => { onWeigh(line); }} data-weigh-line>
        <ScaleIcon />
        <span dir="ltr">{formatQtyWithUnit(line.qty, line.base_unit, 3)}</span>
      </Button>
    );
  } else if (options.quantityInput || line.is_fractional) {
    qtyControl = (
      <Input
        aria-label={`${t('pos.weigh.quantity')} ${line.name}`}
        className="h-7 w-20"
        inputMode={line.is_fractional ? 'decimal' : 'numeric'}
        dir="ltr"
        value={qtyText ?? String(line.qty)}
        onChange={(e) => {
          setQtyText(e.target.value);
          setNote(null);
          if (!e.target.value.trim()) return;
          const n = parseDecimal(e.target.value);
          // A quantity the line cannot take is said, never quietly left at the one it had.
          if (!Number.isFinite(n)) {
            setNote({ kind: 'qty', key: 'pos.qtyNotNumber' });
            return;
          }
          if (n <= 0) {
            setNote({ kind: 'qty', key: 'pos.qtyNotPositive' });
            return;
          }
          if (!line.is_fractional && !Number.isInteger(n)) {
            setNote({ kind: 'qty', key: 'pos.qtyWholeOnly' });
            return;
          }
          // Above the stock the line takes what there is at once and says so, so
          // the total never reckons with a figure other than the one it names.
          if (line.maxQty !== undefined && n > line.maxQty) {
            setQty(line.maxQty);
            setNote({ kind: 'stock', max: line.maxQty });
          } else setQty(n);
        }}
        onBlur={() => {
          setQtyText(null);
        }}
      />
    );
  } else {
    qtyControl = (
      <span className="min-w-6 text-center tabular-nums" dir="ltr" data-qty>
        {line.qty}
      </span>
    );
  }

  return (
    <li
      className="rounded-lg border p-2 text-sm"
      data-cart-line={key}
      onPointerEnter={() => { usePeekStore.getState().hover(line.variant_id); }}
      onPointerLeave={() => { usePeekStore.getState().hover(null); }}
    >
      <div className="flex items-start gap-2">
        <Button
          size="icon-xs"
          variant="ghost"
          className="tabular-nums"
          aria-label={`${t('pos.removeItem')} ${String(position)}`}
          title={newest ? `${t('pos.removeItem')} (Ctrl + D)` : t('pos.removeItem')}
          onClick={() => { store.removeItem(...at); }}
        >
          {position}
        </Button>
        <LineName line={line} variant={variant} />
        <span className="flex flex-col items-end text-end tabular-nums">
          {percentPart > 0 ? (
            <>
              <s className="text-xs text-muted-foreground" data-gross>
                <MoneyText value={gross} />
              </s>
              <MoneyText value={gross - percentPart} />
            </>
          ) : (
            <MoneyText value={gross} />
          )}
        </span>
      </div>
      {tags.length || isTaxedLine(line) ? (
        <div className="mt-1 flex flex-wrap gap-1 text-xs">
          {tags.map((tag) => (
            <span key={tag.key} className="rounded bg-rose-500/15 px-1 text-rose-700 dark:text-rose-300" title={t(tag.description)}>
              {t(tag.label)}
            </span>
          ))}
          {isTaxedLine(line) ? (
            <span className="rounded bg-sky-500/15 px-1 text-sky-700 dark:text-sky-300" data-gst-badge>
              {t('pos.gst')}{' '}
              <span dir="ltr">
                {line.tax_rate_bps != null ? percentText(line.tax_rate_bps) : null}
                {line.tax_rate_bps == null && line.tax_amount_cents != null ? (
                  <>
                    +<MoneyText value={line.tax_amount_cents} />
                  </>
                ) : null}
              </span>
            </span>
          ) : null}
        </div>
      ) : null}
      <div className="mt-1 flex flex-wrap items-center gap-1">
        {showSteps ? (
          <Button size="icon-xs" variant="outline" aria-label="-" onClick={() => { setQty(Math.max(0, line.qty - step)); }}>
            <MinusIcon />
          </Button>
        ) : null}
        {qtyControl}
        {showSteps ? (
          <Button size="icon-xs" variant="outline" aria-label="+" disabled={atMax} onClick={() => { setQty(line.qty + step); }}>
            <PlusIcon />
          </Button>
        ) : null}
        <span className="mx-1">×</span>
        {options.priceEditable ? (
          <Input
            aria-label={`${t('pos.peek.price')} ${line.name}`}
            aria-invalid={note?.kind === 'price' ? true : undefined}
            className="h-7 w-24"
            inputMode="decimal"
            dir="ltr"
            value={priceText ?? String(line.price_cents / 100)}
            onFocus={() => {
              setPriceBefore(line.price_cents);
            }}
            onChange={(e) => {
              setPriceText(e.target.value);
              // The item editor's money rule: a price it refuses is refused here too, with its words.
              const read = readTypedMoney(e.target.value);
              if (read.kind === 'amount') {
                setNote(null);
                store.updatePrice(at[0], read.cents, at[1], at[2]);
              } else if (read.kind === 'refused') {
                if (line.price_cents !== priceBefore) store.updatePrice(at[0], priceBefore, at[1], at[2]);
                setNote({ kind: 'price', cents: priceBefore, problem: read.problem });
              }
            }}
            onBlur={() => {
              // A refused price ("1e9", "abc", too large) leaves the price it had before this edit, not the digits it began with.
              const read = readTypedMoney(priceText ?? '');
              if (priceText !== null && read.kind === 'refused') {
                if (line.price_cents !== priceBefore) store.updatePrice(at[0], priceBefore, at[1], at[2]);
                setNote({ kind: 'price', cents: priceBefore, problem: read.problem });
              }
              setPriceText(null);
            }}
          />
        ) : (
          <MoneyText value={line.price_cents} />
        )}
        {byMeasure ? <span>/ {unitLabel(line.base_unit)}</span> : null}
        {options.lineDiscounts ? (
          <span className="flex items-center gap-1">
            <Input
              aria-label={`${t('pos.disc')} ${line.name}`}
              className="h-7 w-16"
              inputMode="decimal"
              dir="ltr"
              value={discText ?? (line.discount_pct ? String(line.discount_pct) : '')}
              aria-invalid={note?.kind === 'discount'}
              onChange={(e) => {
                setDiscText(e.target.value);
                // The percentage rule of every discount box: what it refuses is said, and the line keeps the discount it had.
                const read = readTypedPercent(e.target.value);
                if (read.kind === 'refused') {
                  setNote({ kind: 'discount', problem: read.problem });
                  return;
                }
                if (note?.kind === 'discount') setNote(null);
                store.updateItemDiscount(at[0], read.kind === 'percent' ? read.value : 0, at[1], at[2]);
              }}
              onBlur={() => {
                // The box shows the discount the line kept; the note of a refused one stays, to say why.
                setDiscText(null);
              }}
            />
            <span className="text-xs text-muted-foreground">% {t('pos.disc')}</span>
          </span>
        ) : null}
      </div>
      {freeNote ? (
        <p role="status" className="mt-1 text-xs text-amber-700 dark:text-amber-400" data-line-note="free-stock">
          {t('pos.freeOverStock').replaceAll('{n}', formatQtyNumber(freeNote.stock))}
        </p>
      ) : null}
      {note ? (
        <p role="status" className="mt-1 text-xs text-amber-700 dark:text-amber-400" data-line-note={note.kind}>
          {note.kind === 'stock'
            ? t('pos.onlyInStock').replaceAll('{n}', formatQtyNumber(note.max))
            : note.kind === 'qty'
              ? t(note.key).replaceAll('{n}', formatQtyNumber(line.qty))
            : note.kind === 'discount'
              ? t(PERCENT_PROBLEM_KEYS[note.problem])
              : note.problem === 'notANumber'
                ? t('pos.priceNotNumber').replace('{price}', formatMoney(note.cents))
                : t(PRICE_PROBLEM_KEYS[note.problem])}
        </p>
      ) : null}
      {earned.length || promoCents > 0 || progress.length ? (
        <ul className="mt-1 space-y-0.5 text-xs text-emerald-700 dark:text-emerald-400" data-promo-hints>
          {earned.map((f, i) => (
            <li key={`f${String(i)}`}>
              {f.promotion_name} +<span dir="ltr">{f.qty}</span> {t('catalog.promotions.freeLabel')}
              {f.variant_id && f.variant_id !== line.variant_id ? ` · ${nameOf(f.variant_id)}` : ''}
            </li>
          ))}
          {promoCents > 0 ? (
            <li>
              {mine[0]?.promotion_name} <MoneyText value={-promoCents} />
            </li>
          ) : null}
          {progress.map((p) => (
            <li key={p.promotion_id} className="text-amber-700 dark:text-amber-400">
              {t('catalog.promotions.nudge').replace('{qty}', String(roundQty3(p.needed))).replace('{free}', String(roundQty3(p.earns)))}
            </li>
          ))}
        </ul>
      ) : null}
    </li>
  );
});
