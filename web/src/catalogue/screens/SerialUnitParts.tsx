/**
 * The pieces every list of serial units is drawn from: the status and
 * condition badges, the condition picker, the approval text with its
 * suggestions, the serial search box and the windowed list of units.
 */
import { CheckIcon, SearchIcon } from 'lucide-react';
import { useRef, type RefObject } from 'react';
import { useI18n, type Translator } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { mergeClassNames } from '../../lib/classNames';
import { nameColor } from '../../lib/colors';
import { formatDisplayDate } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { Badge } from '../../ui/display';
import { Input, SegmentedControl } from '../../ui/form';
import { useVirtualRows } from '../../ui/table/virtual';
import { CameraScanButton } from '../CameraScan';
import { COMPLIANCE_PRESETS, SERIAL_CONDITIONS, type SerialCondition, type SerialStatus, type SerialUnit } from '../serials';
import { useIsMobile } from '../../lib/useIsMobile';

/** How many units a list draws at most before it asks for a search. */
export const SERIAL_LIST_WINDOW = 300;
const ROW_ESTIMATE_PX = 62;
const OVERSCAN_ROWS = 10;

export const SERIAL_STATUS_TEXT: Readonly<Record<SerialStatus, MessageKey>> = {
  in_stock: 'serial.status.inStock',
  sold: 'serial.status.sold',
  returned: 'serial.status.returned',
  rma: 'serial.status.rma',
  written_off: 'serial.status.writtenOff',
};

const STATUS_TONE: Readonly<Record<SerialStatus, string>> = {
  in_stock: 'border-emerald-500/40 bg-emerald-500/10 text-emerald-700 dark:text-emerald-400',
  sold: 'border-blue-500/40 bg-blue-500/10 text-blue-700 dark:text-blue-400',
  returned: 'border-amber-500/40 bg-amber-500/10 text-amber-700 dark:text-amber-400',
  rma: 'border-orange-500/40 bg-orange-500/10 text-orange-700 dark:text-orange-400',
  written_off: 'border-rose-500/40 bg-rose-500/10 text-rose-700 dark:text-rose-400',
};

const CONDITION_TONE: Readonly<Record<SerialCondition, string>> = {
  new: 'border-emerald-500/40 text-emerald-700 dark:text-emerald-400',
  used: 'border-amber-500/40 text-amber-700 dark:text-amber-400',
  refurb: 'border-purple-500/40 text-purple-700 dark:text-purple-400',
};

const isStatus = (s: string): s is SerialStatus => Object.hasOwn(SERIAL_STATUS_TEXT, s);
const isCondition = (c: string): c is SerialCondition => (SERIAL_CONDITIONS as readonly string[]).includes(c);

/** A unit's status and condition in the reader's language; a value of no known kind is shown as stored. */
export const serialStatusText = (t: Translator, status: string): string => (isStatus(status) ? t(SERIAL_STATUS_TEXT[status]) : status);
export const serialConditionText = (t: Translator, condition: string): string => (isCondition(condition) ? t(`serial.condition.${condition}`) : condition);

export function SerialStatusBadge({ status }: { status: string }) {
  const { t } = useI18n();
  if (!isStatus(status)) return <Badge variant="outline">{status}</Badge>;
  return (
    <Badge variant="outline" className={STATUS_TONE[status]} data-serial-status={status}>
      {serialStatusText(t, status)}
    </Badge>
  );
}

export function SerialConditionBadge({ condition }: { condition: string | null }) {
  const { t } = useI18n();
  if (!condition) return null;
  if (!isCondition(condition)) return <Badge variant="outline">{condition}</Badge>;
  return (
    <Badge variant="outline" className={CONDITION_TONE[condition]} data-serial-condition={condition}>
      {serialConditionText(t, condition)}
    </Badge>
  );
}

export function SerialConditionPicker({ value, onChange, disabled }: { value: SerialCondition; onChange: (c: SerialCondition) => void; disabled?: boolean }) {
  const { t } = useI18n();
  return (
    <SegmentedControl<SerialCondition>
      value={value}
      onChange={onChange}
      {...(disabled !== undefined ? { disabled } : {})}
      options={SERIAL_CONDITIONS.map((c) => ({ value: c, label: t(`serial.condition.${c}`) }))}
    />
  );
}

/** Free text, with the regulators' usual approval states offered as it is typed. */
export function ComplianceStatusInput({ value, onChange, id }: { value: string; onChange: (v: string) => void; id?: string }) {
  const { t } = useI18n();
  const listId = `${id ?? 'compliance'}-presets`;
  return (
    <>
      <Input id={id} value={value} maxLength={40} list={listId} placeholder={t('serial.compliancePlaceholder')} onChange={(e) => { onChange(e.target.value); }} />
      <datalist id={listId}>
        {COMPLIANCE_PRESETS.map((p) => <option key={p} value={p} />)}
      </datalist>
    </>
  );
}

export interface SerialSearchInputProps {
  inputRef?: RefObject<HTMLInputElement | null>;
  value: string;
  onChange: (text: string) => void;
  onEnter?: (text: string) => void;
  placeholder?: string;
  /** true: a camera button on a phone only; "always": on every screen. */
  camera?: boolean | 'always';
}

export function SerialSearchInput({ inputRef, value, onChange, onEnter, placeholder, camera = false }: SerialSearchInputProps) {
  const { t } = useI18n();
  const mobile = useIsMobile();
  const showCamera = camera === 'always' || (camera && mobile);
  return (
    <div className="flex items-center gap-2">
      <div className="relative flex-1">
        <SearchIcon className="pointer-events-none absolute start-2 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
        <Input
          ref={inputRef}
          className="ps-8"
          dir="ltr"
          value={value}
          placeholder={placeholder ?? t('serial.searchPlaceholder')}
          aria-label={placeholder ?? t('serial.searchPlaceholder')}
          data-serial-search
          onChange={(e) => { onChange(e.target.value); }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && onEnter) {
              e.preventDefault();
              onEnter(value);
            }
          }}
        />
      </div>
      {showCamera ? <CameraScanButton title={t('serial.searchPlaceholder')} onScan={(code) => { onChange(code); onEnter?.(code); }} /> : null}
    </div>
  );
}

export interface SerialUnitRowProps {
  unit: SerialUnit;
  productName?: string | null;
  sku?: string | null;
  showCost?: boolean;
  selected?: boolean;
  onToggle?: (unit: SerialUnit) => void;
  onOpen?: (unit: SerialUnit) => void;
}

export function SerialUnitRow({ unit, productName, sku, showCost = true, selected, onToggle, onOpen }: SerialUnitRowProps) {
  const { t } = useI18n();
  const ident = unit.serial_no ?? unit.id;
  const body = (
    <>
      {onToggle ? (
        <span
          className={mergeClassNames('flex size-5 shrink-0 items-center justify-center rounded-full border', selected ? 'border-primary bg-primary text-primary-foreground' : '')}
          aria-hidden
        >
          {selected ? <CheckIcon className="size-3" /> : null}
        </span>
      ) : null}
      <span className="flex min-w-0 flex-1 flex-col gap-1">
        {productName ? (
          <span className="truncate text-xs text-muted-foreground">
            {productName}
            {sku ? ` · ${sku}` : ''}
          </span>
        ) : null}
        <span className={mergeClassNames('font-mono font-medium break-all', nameColor(ident))} dir="ltr">{ident}</span>
        <span className="flex flex-wrap items-center gap-x-2 gap-y-1 text-xs text-muted-foreground">
          <SerialConditionBadge condition={unit.condition} />
          {showCost && unit.cost_cents > 0 ? <span>{t('serial.cost')}: {formatMoney(unit.cost_cents)}</span> : null}
          {unit.warranty_until ? <span>{t('serial.warrantyUntil')} {formatDisplayDate(unit.warranty_until)}</span> : null}
          {unit.sold_at ? <span>{t('serial.soldOn')} {formatDisplayDate(unit.sold_at)}</span> : null}
          {unit.compliance_status ? <span className="uppercase">{unit.compliance_status}</span> : null}
        </span>
      </span>
      <SerialStatusBadge status={unit.status} />
    </>
  );
  const cls = 'flex w-full items-center gap-3 border-b px-3 py-2 text-start';
  if (onToggle) {
    return (
      <button type="button" className={mergeClassNames(cls, 'hover:bg-muted')} aria-pressed={selected} data-serial-unit={unit.id} onClick={() => { onToggle(unit); }}>
        {body}
      </button>
    );
  }
  if (onOpen) {
    return (
      <button type="button" className={mergeClassNames(cls, 'hover:bg-muted')} data-serial-unit={unit.id} onClick={() => { onOpen(unit); }}>
        {body}
      </button>
    );
  }
  return <div className={cls} data-serial-unit={unit.id}>{body}</div>;
}

export interface SerialUnitListProps {
  units: readonly SerialUnit[];
  loading?: boolean;
  emptyTitle: string;
  emptyDescription?: string;
  selectedIds?: ReadonlySet<string>;
  onToggle?: (unit: SerialUnit) => void;
  onOpen?: (unit: SerialUnit) => void;
  showCost?: boolean;
  limit?: number;
}

/** Only the rows in view are drawn, so a phone shop's thousand handsets scroll as one list. */
export function SerialUnitList({ units, loading, emptyTitle, emptyDescription, selectedIds, onToggle, onOpen, showCost = true, limit = SERIAL_LIST_WINDOW }: SerialUnitListProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const shown = units.slice(0, limit);
  const { items, before, after, measure } = useVirtualRows(shown.length, ROW_ESTIMATE_PX, OVERSCAN_ROWS, scrollRef);
  if (!shown.length && !loading) {
    return (
      <div className="py-8 text-center text-muted-foreground" data-serial-empty>
        <p>{emptyTitle}</p>
        {emptyDescription ? <p className="text-sm">{emptyDescription}</p> : null}
      </div>
    );
  }
  return (
    <div ref={scrollRef} className="max-h-[55vh] overflow-y-auto rounded-md border" data-serial-list={shown.length} aria-busy={loading === true ? true : undefined}>
      <div style={{ height: before }} />
      {items.map((item) => {
        const unit = shown[item.index];
        if (!unit) return null;
        return (
          <div key={unit.id} ref={measure(item.index)}>
            <SerialUnitRow unit={unit} showCost={showCost} selected={selectedIds?.has(unit.id)} {...(onToggle ? { onToggle } : {})} {...(onOpen ? { onOpen } : {})} />
          </div>
        );
      })}
      <div style={{ height: after }} />
    </div>
  );
}
