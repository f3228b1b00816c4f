/**
 * Choosing the physical units of a serial-tracked item: scan a serial or
 * IMEI, or tap units in the list of sellable ones. The counter, invoices
 * and returns share it; the caller decides what the chosen units mean.
 */
import { CheckIcon, ScanLineIcon } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import {
  getSerialUnitBySerial,
  getSerialUnitsByIds,
  listSerialUnits,
  normalizeSerial,
  SELLABLE_STATUSES,
  SERIAL_DIALOG_LIMIT,
  type SerialUnit,
} from '../../catalogue/serials';
import { substitute, useI18n } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { NestedDialogContext } from '../../ui/dialog/Dialog';
import { Input } from '../../ui/form/Input';

export const SERIAL_SEARCH_DEBOUNCE_MS = 250;

export interface SerialPickerDialogProps {
  open: boolean;
  onClose: () => void;
  productName: string;
  sku?: string | null;
  variantId: string | null;
  /** Units chosen before (in this order); those of the variant start selected. */
  selectedIds?: readonly string[];
  /** Units that may not be chosen here (in another cart, on another line…). */
  excludeIds?: readonly string[];
  /** Shown when a scanned unit is excluded; "not found" otherwise. */
  excludedMessage?: string;
  /** Units to offer although the sellable list would not (the document's own sold units). */
  extraUnits?: readonly SerialUnit[];
  confirmLabel?: string;
  requireSelection?: boolean;
  /** Opened over another dialog: no second overlay. */
  nested?: boolean;
  onConfirm: (units: SerialUnit[]) => void;
}

export function SerialPickerDialog(props: SerialPickerDialogProps) {
  const { open, onClose, nested = false, variantId } = props;
  const dialog = (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next) onClose();
      }}
    >
      {open && variantId ? <SerialPicker key={variantId} {...props} variantId={variantId} /> : null}
    </Dialog>
  );
  return nested ? <NestedDialogContext.Provider value={true}>{dialog}</NestedDialogContext.Provider> : dialog;
}

/** Whether a unit held outside the listed result still matches the search. */
export function unitMatchesSearch(unit: SerialUnit, search: string): boolean {
  const text = search.trim();
  if (!text) return true;
  const n = normalizeSerial(text);
  return (n !== '' && normalizeSerial(unit.serial_no).includes(n)) || unit.id.toLowerCase().includes(text.toLowerCase());
}

const addOnce = (list: readonly SerialUnit[], unit: SerialUnit, first = false): SerialUnit[] =>
  list.some((u) => u.id === unit.id) ? [...list] : first ? [unit, ...list] : [...list, unit];

function SerialPicker({
  productName,
  sku,
  variantId,
  selectedIds = [],
  excludeIds = [],
  excludedMessage,
  extraUnits = [],
  confirmLabel,
  requireSelection = false,
  onConfirm,
}: SerialPickerDialogProps & { variantId: string }) {
  const { t } = useI18n();
  // Read once: the dialog keeps what it opened with.
  const [excluded] = useState(() => new Set(excludeIds));
  const [known, setKnown] = useState<SerialUnit[]>(() => extraUnits.filter((u) => u.variant_id === variantId && !excluded.has(u.id)));
  const [selected, setSelected] = useState<SerialUnit[]>([]);
  const [search, setSearch] = useState('');
  const [debounced, setDebounced] = useState('');
  const [result, setResult] = useState<SerialUnit[] | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [initialSelected] = useState(() => [...selectedIds]);
  const scanRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!initialSelected.length) return;
    let live = true;
    void getSerialUnitsByIds(initialSelected).then((units) => {
      if (!live) return;
      const byId = new Map(units.filter((u) => u.variant_id === variantId && !excluded.has(u.id)).map((u) => [u.id, u]));
      const ordered = initialSelected.map((id) => byId.get(id)).filter((u): u is SerialUnit => u !== undefined);
      setSelected(ordered);
      setKnown((prev) => [...ordered, ...prev.filter((u) => !byId.has(u.id))]);
    });
    return () => {
      live = false;
    };
  }, [initialSelected, variantId, excluded]);

  useEffect(() => {
    const timer = setTimeout(() => {
      setDebounced(search);
    }, SERIAL_SEARCH_DEBOUNCE_MS);
    return () => {
      clearTimeout(timer);
    };
  }, [search]);

  useEffect(() => {
    let live = true;
    void listSerialUnits({ variantId, statuses: SELLABLE_STATUSES, search: debounced, limit: SERIAL_DIALOG_LIMIT }).then(
      (units) => {
        if (live) setResult(units.filter((u) => !excluded.has(u.id)));
      },
      () => {
        if (live) setResult([]);
      },
    );
    return () => {
      live = false;
    };
  }, [variantId, debounced, excluded]);

  const listed = result ?? [];
  const listedIds = new Set(listed.map((u) => u.id));
  const unpinned = [...known.filter((u) => !excluded.has(u.id) && !listedIds.has(u.id) && unitMatchesSearch(u, debounced)), ...listed];
  // The units chosen before the dialog opened lead the list, in their order.
  const pinned = initialSelected.map((id) => unpinned.find((u) => u.id === id)).filter((u): u is SerialUnit => u !== undefined);
  const list = [...pinned, ...unpinned.filter((u) => !pinned.includes(u))];
  const selectedIdSet = new Set(selected.map((u) => u.id));

  const toggle = (unit: SerialUnit) => {
    setSelected((prev) => (prev.some((u) => u.id === unit.id) ? prev.filter((u) => u.id !== unit.id) : [...prev, unit]));
  };

  const take = async (text: string) => {
    const n = normalizeSerial(text);
    const id = text.trim();
    if (!id) return;
    let unit = list.find((u) => (n !== '' && normalizeSerial(u.serial_no) === n) || u.id === id) ?? null;
    unit ??= await getSerialUnitBySerial(text, { sellableOnly: true });
    if (!unit) {
      setMessage(t('pos.serialPicker.notFound'));
      return;
    }
    if (unit.variant_id !== variantId) {
      setMessage(t('pos.serialPicker.wrongProduct'));
      return;
    }
    if (excluded.has(unit.id)) {
      setMessage(excludedMessage ?? t('pos.serialPicker.notFound'));
      return;
    }
    const found = unit;
    setMessage(null);
    setKnown((prev) => addOnce(prev, found, true));
    setSelected((prev) => addOnce(prev, found));
    setSearch('');
    scanRef.current?.focus();
  };

  const onScanKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    void take(search);
  };

  const searching = debounced.trim() !== '';

  return (
    <DialogContent className="sm:max-w-lg" onOpenAutoFocus={(e) => {
      e.preventDefault();
      scanRef.current?.focus();
    }}>
      <DialogHeader>
        <DialogTitle>{productName}</DialogTitle>
        <DialogDescription>
          {sku ? <span className="me-2 font-mono">{sku}</span> : null}
          {t('pos.serialPicker.desc')}
        </DialogDescription>
      </DialogHeader>

      <div className="flex flex-col gap-1.5">
        <div className="relative">
          <ScanLineIcon className="pointer-events-none absolute start-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
          <Input
            ref={scanRef}
            className="ps-9 font-mono"
            aria-label={t('pos.serialPicker.scanPlaceholder')}
            placeholder={t('pos.serialPicker.scanPlaceholder')}
            value={search}
            aria-invalid={message !== null}
            onChange={(e) => {
              setSearch(e.target.value);
              setMessage(null);
            }}
            onKeyDown={onScanKey}
          />
        </div>
        {message ? (
          <p role="alert" className="text-sm text-destructive">
            {message}
          </p>
        ) : null}
      </div>

      <div className="max-h-80 min-h-24 overflow-y-auto rounded-xl border" role="listbox" aria-multiselectable aria-label={productName}>
        {result === null ? null : list.length === 0 ? (
          <div className="flex flex-col items-center gap-1 px-4 py-8 text-center text-sm">
            {searching ? (
              <>
                <p className="font-medium">{t('serial.noMatch')}</p>
                <p className="text-muted-foreground">{t('serial.noMatchDesc')}</p>
              </>
            ) : (
              <p className="text-muted-foreground">{t('pos.serialPicker.empty')}</p>
            )}
          </div>
        ) : (
          list.map((unit) => {
            const chosen = selectedIdSet.has(unit.id);
            return (
              <button
                key={unit.id}
                type="button"
                role="option"
                aria-selected={chosen}
                onClick={() => {
                  toggle(unit);
                }}
                className={mergeClassNames(
                  'flex w-full items-center gap-3 border-b px-3 py-2 text-start last:border-b-0 hover:bg-muted',
                  chosen && 'bg-primary/10',
                )}
              >
                <span
                  aria-hidden
                  className={mergeClassNames(
                    'flex size-5 shrink-0 items-center justify-center rounded border',
                    chosen && 'border-primary bg-primary text-primary-foreground',
                  )}
                >
                  {chosen ? <CheckIcon className="size-3.5" /> : null}
                </span>
                <span className="min-w-0 flex-1">
                  <span className="block truncate font-mono text-sm">
                    <bdi dir="ltr">{unit.serial_no ?? unit.id}</bdi>
                  </span>
                  {unit.serial_no ? (
                    <span className="block truncate font-mono text-xs text-muted-foreground">
                      <bdi dir="ltr">{unit.id}</bdi>
                    </span>
                  ) : null}
                </span>
                {unit.condition !== 'new' ? (
                  <span className="text-xs text-muted-foreground">{t(`serial.condition.${unit.condition}`)}</span>
                ) : null}
              </button>
            );
          })
        )}
      </div>
      {listed.length >= SERIAL_DIALOG_LIMIT ? (
        <p className="text-xs text-muted-foreground">{substitute(t('serial.windowed'), { n: SERIAL_DIALOG_LIMIT })}</p>
      ) : null}

      <DialogFooter className="items-center sm:justify-between">
        <span className="text-sm text-muted-foreground" data-testid="serial-picker-count">
          {t('pos.serialPicker.selected')}: <span className="font-mono tabular-nums">{selected.length}</span>
        </span>
        <Button
          disabled={requireSelection && selected.length === 0}
          onClick={() => {
            onConfirm(selected);
          }}
        >
          {confirmLabel ?? t('pos.serialPicker.confirm')}
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}
