/**
 * The weighing pad: a quantity (typed, keyed in or read off the scale) or
 * an amount of money for an item sold loose, bounded by the stock left.
 */
import { DeleteIcon, ScaleIcon } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { formatQtyWithUnit, normalizeUnit, unitLabel } from '../../catalogue/units';
import { isMobileUserAgent } from '../../diagnostics/platform';
import { substitute, useI18n } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Badge } from '../../ui/display/Badge';
import { MoneyText } from '../../ui/MoneyText';
import { useScaleStore } from './scale';
import { playScanBeep } from './scanBeep';
import { isScanBurst } from './scanner';
import {
  entryUnitChoices,
  initialWeighEntry,
  isScaleUsable,
  KEYPAD_KEYS,
  keypadText,
  readingEntry,
  typedText,
  weighFigures,
  weighPresets,
  type KeypadKey,
  type WeighEntry,
  type WeighEntryMode,
  type WeighRequest,
} from './weigh';

export type { WeighRequest } from './weigh';

/** A burst this long while the pad is open is a scanner typing into it, not the cashier. */
const SCAN_BURST_KEYS = 6;
/** The field takes the focus again after the opening animation and any focus trap settle. */
const REFOCUS_DELAYS_MS = [80, 200, 400];

export interface WeighDialogProps {
  request: WeighRequest | null;
  onClose: () => void;
}

// A fresh pad for each request, even when one replaces another while open.
const requestKeys = new WeakMap<WeighRequest, number>();
let nextKey = 0;
function keyOf(request: WeighRequest): number {
  let key = requestKeys.get(request);
  if (key === undefined) {
    nextKey += 1;
    key = nextKey;
    requestKeys.set(request, key);
  }
  return key;
}

export function WeighDialog({ request, onClose }: WeighDialogProps) {
  return (
    <Dialog
      open={request !== null}
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
    >
      {request ? <WeighPad key={keyOf(request)} request={request} onClose={onClose} /> : null}
    </Dialog>
  );
}

function WeighPad({ request, onClose }: { request: WeighRequest; onClose: () => void }) {
  const { t } = useI18n();
  const baseUnit = normalizeUnit(request.baseUnit);
  const [opening] = useState(() => initialWeighEntry(request));
  const [entry, setEntry] = useState<WeighEntry>(opening);
  const [unit, setUnit] = useState(baseUnit);
  const [following, setFollowing] = useState(true);
  const connected = useScaleStore((s) => s.connected);
  const reading = useScaleStore((s) => s.reading);
  const inputRef = useRef<HTMLInputElement>(null);
  const mobile = isMobileUserAgent();

  useEffect(() => {
    const focus = () => inputRef.current?.focus();
    focus();
    const timers = REFOCUS_DELAYS_MS.map((ms) => setTimeout(focus, ms));
    return () => {
      timers.forEach(clearTimeout);
    };
  }, []);

  const usable = isScaleUsable(connected, reading, baseUnit);
  const live = following && usable && entry.mode === 'qty' && reading !== null;
  // While following, the pad shows the reading; manual input starts from what is shown.
  const shown = live ? readingEntry(reading) : { unit, text: entry.text };
  const current: WeighEntry = { mode: entry.mode, text: shown.text };
  const figures = weighFigures(request, current, shown.unit);
  const chips = entry.mode === 'qty' && !live ? entryUnitChoices(baseUnit) : [];
  const presets = entry.mode === 'qty' && !live ? weighPresets(shown.unit) : [];
  const withUnit = (qty: number) => formatQtyWithUnit(qty, baseUnit);

  const manual = (text: string, nextUnit = shown.unit) => {
    setFollowing(false);
    setUnit(nextUnit);
    setEntry({ mode: entry.mode, text });
  };
  const restoreOpening = () => {
    setEntry((prev) => ({ mode: prev.mode, text: opening.mode === prev.mode ? opening.text : '' }));
  };
  const switchMode = (mode: WeighEntryMode) => {
    setEntry({ mode, text: '' });
  };
  const confirm = () => {
    if (figures.quantity > 0) {
      request.apply(figures.quantity);
      onClose();
    }
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    if (isScanBurst(SCAN_BURST_KEYS)) {
      restoreOpening();
      playScanBeep('error');
      return;
    }
    confirm();
  };
  const press = (key: KeypadKey) => {
    manual(keypadText(shown.text, key));
  };

  const confirmLabel = `${t(request.mode === 'edit' ? 'common.save' : 'pos.weigh.add')} · ${withUnit(figures.quantity)}`;

  return (
    <DialogContent className="sm:max-w-sm" onOpenAutoFocus={(e) => { e.preventDefault(); }}>
      <DialogHeader>
        <DialogTitle>{request.title || t('pos.weigh.editTitle')}</DialogTitle>
        {request.sku ? <DialogDescription className="font-mono">{request.sku}</DialogDescription> : <DialogDescription className="sr-only">{t('pos.weigh.editTitle')}</DialogDescription>}
      </DialogHeader>

      <div role="group" className="grid grid-cols-2 gap-0.5 rounded-full bg-muted p-0.5">
        {(['qty', 'amount'] as const).map((mode) => (
          <button
            key={mode}
            type="button"
            aria-pressed={entry.mode === mode}
            disabled={mode === 'amount' && request.priceCents <= 0}
            onClick={() => {
              if (entry.mode !== mode) switchMode(mode);
            }}
            className={mergeClassNames(
              'h-8 rounded-full px-3 text-sm font-medium text-muted-foreground transition-colors outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:opacity-50',
              entry.mode === mode && 'bg-background text-foreground shadow-sm',
            )}
          >
            {t(mode === 'qty' ? 'pos.weigh.byQty' : 'pos.weigh.byAmount')}
          </button>
        ))}
      </div>

      <div className="flex flex-col gap-2">
        <div className="flex items-center gap-2">
          <input
            ref={inputRef}
            aria-label={t(entry.mode === 'qty' ? 'pos.weigh.quantity' : 'pos.weigh.byAmount')}
            inputMode="decimal"
            autoComplete="off"
            readOnly={mobile}
            dir="ltr"
            value={shown.text}
            placeholder="0"
            onKeyDown={onKeyDown}
            onChange={(e) => {
              if (isScanBurst(SCAN_BURST_KEYS)) restoreOpening();
              else manual(typedText(e.target.value));
            }}
            className="h-14 w-full min-w-0 flex-1 rounded-xl border border-input bg-input/30 px-3 text-end font-mono text-3xl tabular-nums outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50"
          />
          <span className="w-12 text-sm font-medium text-muted-foreground">
            {entry.mode === 'qty' ? unitLabel(shown.unit) : null}
          </span>
        </div>
        {live ? (
          <Badge variant={reading.stable ? 'success' : 'warning'} className="self-start" data-testid="weigh-scale-badge">
            <ScaleIcon className="me-1 inline size-3" />
            {t(reading.stable ? 'pos.weigh.live' : 'pos.weigh.settling')}
          </Badge>
        ) : null}
        {usable && entry.mode === 'qty' && !live ? (
          <Button variant="outline" size="sm" className="self-start" onClick={() => { setFollowing(true); }}>
            <ScaleIcon />
            {t('pos.weigh.followScale')}
          </Button>
        ) : null}
      </div>

      {chips.length ? (
        <div role="group" className="flex flex-wrap gap-1.5">
          {chips.map((code) => (
            <Button
              key={code}
              size="xs"
              variant={code === shown.unit ? 'default' : 'outline'}
              aria-pressed={code === shown.unit}
              onClick={() => { manual(shown.text, code); }}
            >
              {unitLabel(code)}
            </Button>
          ))}
        </div>
      ) : null}
      {presets.length ? (
        <div className="grid grid-cols-4 gap-1.5">
          {presets.map((value) => (
            <Button key={value} variant="secondary" size="sm" onClick={() => { manual(String(value)); }}>
              <span dir="ltr">{formatQtyWithUnit(value, shown.unit)}</span>
            </Button>
          ))}
        </div>
      ) : null}

      <div className="grid grid-cols-3 gap-1.5" dir="ltr">
        {KEYPAD_KEYS.map((key) => (
          <Button
            key={key}
            variant="outline"
            className="h-11 rounded-xl font-mono text-lg"
            aria-label={key === 'delete' ? t('common.delete') : undefined}
            onClick={() => { press(key); }}
          >
            {key === 'delete' ? <DeleteIcon /> : key}
          </Button>
        ))}
      </div>

      <dl className="grid grid-cols-[1fr_auto] gap-x-4 gap-y-1 text-sm">
        {request.inCartQty > 0 ? (
          <>
            <dt className="text-muted-foreground">{t('pos.weigh.inCart')}</dt>
            <dd className="text-end font-mono tabular-nums" dir="ltr">{withUnit(request.inCartQty)}</dd>
          </>
        ) : null}
        {figures.room !== null ? (
          <>
            <dt className="text-muted-foreground">{t('pos.weigh.available')}</dt>
            <dd className="text-end font-mono tabular-nums" dir="ltr">{withUnit(figures.room)}</dd>
          </>
        ) : null}
        {entry.mode === 'qty' ? (
          <>
            <dt className="font-medium">{t('pos.total')}</dt>
            <dd className="text-end font-semibold" data-testid="weigh-result">
              <MoneyText value={figures.amountCents} />
            </dd>
          </>
        ) : (
          <>
            <dt className="font-medium">{t('pos.weigh.quantity')}</dt>
            <dd className="text-end font-mono font-semibold tabular-nums" dir="ltr" data-testid="weigh-result">
              {withUnit(figures.quantity)}
            </dd>
          </>
        )}
        {request.mode === 'add' && request.inCartQty > 0 ? (
          <>
            <dt className="text-muted-foreground">{t('pos.weigh.lineBecomes')}</dt>
            <dd className="text-end font-mono tabular-nums" dir="ltr">{withUnit(figures.lineQty)}</dd>
          </>
        ) : null}
      </dl>
      {figures.over ? (
        <p role="alert" className="rounded-lg bg-destructive/10 px-3 py-2 text-sm text-destructive">
          {substitute(t('pos.weigh.stockCapped'), { qty: withUnit(figures.room ?? 0) })}
        </p>
      ) : null}

      <DialogFooter>
        <Button className="w-full" disabled={figures.quantity <= 0} onClick={confirm}>
          {confirmLabel}
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}
