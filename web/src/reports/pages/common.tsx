/**
 * What every report page does the same way: when it runs (on opening and
 * whenever the shared range or one of its filters changes, as its auto-run
 * rule allows), what it shows while no result is there (the error box, the
 * run prompt, or a spinner), the empty message of a result without rows,
 * the generated-at line under the content (never printed), the remembered
 * tab, the channel columns, the searchable filter boxes and the names that
 * open another subsystem's dialog only while that dialog can open.
 */
import { AlertCircle, CalendarClock, CircleDot, Folder, Loader2, MapPin, Package, Search, Tag, Truck, User, UserCheck, Users, type LucideIcon } from 'lucide-react';
import { useCallback, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useCapability } from '../../access';
import { useOpenDialog } from '../../dialogs/address';
import { hasDialogRender } from '../../dialogs/routes';
import type { DialogId } from '../../dialogs/ids';
import { useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import type { MessageKey } from '../../messages/types';
import { useUiPref } from '../../settings/uiPrefs';
import { StatTile, TabsList, TabsTrigger, Tabs } from '../../ui/display';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import type { PickItem } from '../filters';
import type { ReportArgs, ReportDateRange } from '../query';
import { PrintModeContext } from '../../print/report/PrintableTable';
import { reportArgs, useReportStore, type ListName, type ReportKey, type ReportResults } from '../store';
import { channelColumns, type Channels } from './cells';

export type AutoRun = 'open' | 'never' | ((args: ReportArgs, hasData: boolean) => boolean);

/**
 * Binds a page to its store report: runs it on opening and whenever its
 * arguments (range and filters) change, as `autoRun` allows, and loads the
 * picker lists the page uses. Answers the slot and the Run action.
 */
export function useStoreReport<K extends ReportKey, R extends NonNullable<ReportResults[K]>>(
  key: K,
  query: (args: ReportArgs) => Promise<R>,
  { autoRun = 'open', lists = [] }: { autoRun?: AutoRun; lists?: readonly Exclude<ListName, 'exchParties'>[] } = {},
) {
  const slot = useReportStore((s) => s.slots[key]);
  // The arguments as text: a new value only when the range or a filter really changed.
  const argsText = useReportStore((s) => JSON.stringify(reportArgs(key, s)));
  const run = useCallback(() => useReportStore.getState().runReport(key, query as (args: ReportArgs) => Promise<ReportResults[K]>), [key, query]);

  useEffect(() => {
    for (const list of lists) void useReportStore.getState().loadList(list);
    // The lists are fixed per page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const args = JSON.parse(argsText) as ReportArgs | null;
    if (!args || autoRun === 'never') return;
    if (typeof autoRun === 'function' && !autoRun(args, useReportStore.getState().slots[key].data !== null)) return;
    void run();
    // Runs again only when the arguments change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [argsText]);

  return { data: slot.data as R | null, loading: slot.loading, error: slot.error, run, range: useReportStore((s) => s.dateRange) };
}

/** The generation day and the range, under the content; not printed. */
export function GeneratedAt({ at, range }: { at: string | Date | null | undefined; range: ReportDateRange }) {
  const { t } = useI18n();
  const printing = useContext(PrintModeContext);
  if (printing || !at) return null;
  return (
    <p className="mt-3 text-xs text-muted-foreground" data-generated-at>
      {`${t('reports.shell.generatedAt')} `}
      <span dir="ltr" className="tabular-nums">{`${formatDisplayDate(at)} · ${formatDisplayDate(range.from)} → ${formatDisplayDate(range.to)}`}</span>
    </p>
  );
}

export interface ReportBodyProps<R> {
  data: R | null;
  loading: boolean;
  error: string | null;
  range: ReportDateRange;
  isEmpty: (data: R) => boolean;
  emptyText: string;
  /** Shown instead of the run prompt while nothing can run (a missing region or brand). */
  prompt?: string | null;
  generatedAt?: (data: R) => string | Date | null | undefined;
  children: (data: R) => ReactNode;
}

/** The error box, run prompt, spinner or empty message while there is nothing to show; else the content and its generated-at line. */
export function ReportBody<R>({ data, loading, error, range, isEmpty, emptyText, prompt, generatedAt, children }: ReportBodyProps<R>) {
  const { t } = useI18n();
  if (data === null) {
    if (error)
      return (
        <div role="alert" className="flex items-start gap-2 rounded-md border border-red-200 bg-red-50 p-3 text-sm text-red-700 dark:border-red-900 dark:bg-red-950 dark:text-red-300" data-report-error>
          <AlertCircle className="mt-0.5 size-4 shrink-0" aria-hidden />
          <span>{error}</span>
        </div>
      );
    if (loading)
      return (
        <div className="flex justify-center p-8 text-muted-foreground" data-report-loading>
          <Loader2 className="size-6 animate-spin" aria-hidden />
        </div>
      );
    return (
      <p className="rounded-md border border-dashed p-8 text-center text-sm text-muted-foreground" data-report-prompt>
        {prompt ?? t('reports.shell.runPrompt')}
      </p>
    );
  }
  const at = generatedAt ? generatedAt(data) : (data as { generated_at?: string }).generated_at;
  return (
    <>
      {isEmpty(data) ? (
        <p className="rounded-md border border-dashed p-8 text-center text-sm text-muted-foreground" data-report-empty>
          {emptyText}
        </p>
      ) : (
        children(data)
      )}
      <GeneratedAt at={at} range={range} />
    </>
  );
}

/** The page's tab, remembered per report; a stored value that names no tab means the first. */
export function useReportTab<T extends string>(slug: string, tabs: readonly T[]): [T, (tab: T) => void] {
  const [stored, setStored] = useUiPref('reports.tab', slug);
  const first = tabs[0];
  if (first === undefined) throw new Error('useReportTab needs at least one tab');
  const tab = (tabs as readonly string[]).includes(stored) ? (stored as T) : first;
  return [tab, setStored];
}

export function ReportTabs<T extends string>({ value, onChange, tabs }: { value: T; onChange: (tab: T) => void; tabs: readonly { value: T; label: string }[] }) {
  return (
    <Tabs value={value} onValueChange={(v) => { onChange(v as T); }}>
      <TabsList>
        {tabs.map((tab) => (
          <TabsTrigger key={tab.value} value={tab.value} data-report-tab={tab.value}>
            {tab.label}
          </TabsTrigger>
        ))}
      </TabsList>
    </Tabs>
  );
}

/** The channel columns by the capabilities and what the result holds. */
export function useChannels(held: { pos: boolean; invoices: boolean }): Channels {
  const pos = useCapability('pos');
  const invoices = useCapability('sales_invoices');
  return channelColumns({ pos, invoices }, held);
}

export interface FilterPickerProps<T extends PickItem & { meta?: string }> {
  label: string;
  placeholder: string;
  /** What the list says when there is nothing at all to choose. */
  empty?: string;
  items: readonly T[];
  value: string | null;
  onChange: (id: string | null) => void;
  /** The record fields searched (default the name). */
  searchKeys?: readonly string[];
  id?: string;
}

/**
 * A searchable filter box: typing filters the choices, clearing the text
 * clears the filter, a chosen value shows its name.
 */
export function FilterPicker<T extends PickItem & { meta?: string }>({ label, placeholder, empty, items, value, onChange, searchKeys, id }: FilterPickerProps<T>) {
  const chosen = useMemo(() => items.find((i) => i.id === value) ?? null, [items, value]);
  const [text, setText] = useState(chosen?.name ?? '');
  const [shownFor, setShownFor] = useState<string | null>(chosen?.id ?? null);
  // A value changed from outside (cleared with its parent filter, or the list arrived) shows its name.
  if ((chosen?.id ?? null) !== shownFor) {
    setShownFor(chosen?.id ?? null);
    setText(chosen?.name ?? '');
  }
  const toItem = useCallback((i: T): SuggestionItem => ({ id: i.id, name: i.name, ...(i.meta ? { meta: i.meta } : {}) }), []);
  return (
    <label className="flex min-w-44 flex-col gap-1 text-xs text-muted-foreground" data-report-filter={id ?? label}>
      <span>{label}</span>
      <SearchSelect
        id={id}
        aria-label={label}
        rawItems={items}
        toItem={toItem}
        searchKeys={searchKeys ?? ['name']}
        value={chosen ? { id: chosen.id, name: chosen.name } : null}
        inputValue={text}
        onInputChange={(next) => {
          setText(next);
          if (next.trim() === '' && value !== null) onChange(null);
        }}
        onSelect={(item) => {
          setText(item?.name ?? '');
          setShownFor(item?.id ?? null);
          onChange(item?.id ?? null);
        }}
        openOnEmpty
        emptyText={empty}
        placeholder={placeholder}
      />
    </label>
  );
}

/** A searchable filter box that holds several values (categories, products). */
export function MultiFilterPicker({
  label,
  placeholder,
  empty,
  items,
  value,
  onChange,
  id,
}: {
  label: string;
  placeholder: string;
  /** What the list says when there is nothing at all to choose. */
  empty?: string;
  items: readonly PickItem[];
  value: readonly string[];
  onChange: (ids: string[]) => void;
  id: string;
}) {
  const [text, setText] = useState('');
  const choices = useMemo(() => items.map((c) => ({ id: c.id, name: c.name })), [items]);
  const chosen = useMemo(() => choices.filter((i) => value.includes(i.id)), [choices, value]);
  return (
    <label className="flex min-w-48 flex-col gap-1 text-xs text-muted-foreground" data-report-filter={id}>
      <span>{label}</span>
      <SearchSelect
        multiple
        aria-label={label}
        items={choices}
        values={chosen}
        onValuesChange={(next) => { onChange(next.map((i) => i.id)); }}
        inputValue={text}
        onInputChange={setText}
        openOnEmpty
        emptyText={empty}
        placeholder={placeholder}
      />
    </label>
  );
}

/** A fixed list of choices as a filter box (statuses, types). */
export function ChoiceFilter<T extends string>({
  label,
  value,
  onChange,
  choices,
  allLabel,
  id,
}: {
  label: string;
  value: T | null;
  onChange: (value: T | null) => void;
  choices: readonly { value: T; label: string }[];
  allLabel: string;
  id?: string;
}) {
  return (
    <label className="flex flex-col gap-1 text-xs text-muted-foreground">
      <span>{label}</span>
      <select
        className="h-9 rounded-md border bg-transparent px-2 text-sm"
        value={value ?? ''}
        data-report-filter={id ?? label}
        onChange={(e) => { onChange(e.target.value === '' ? null : (e.target.value as T)); }}
      >
        <option value="">{allLabel}</option>
        {choices.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </select>
    </label>
  );
}

/** The party ledgers open through the dialog table's own pages, with no editor to register. */
const BUILT_IN_DIALOGS: ReadonlySet<DialogId> = new Set<DialogId>(['customer-transactions', 'supplier-transactions']);

function subscribeNever(): () => void {
  return () => undefined;
}

/**
 * A name that opens a dialog owned elsewhere, drawn as a link only while
 * that dialog has its editor; plain text otherwise, and always on paper.
 */
export function DialogLink({
  dialog,
  params,
  children,
  className,
}: {
  dialog: DialogId;
  params: Record<string, string>;
  children: ReactNode;
  className?: string;
}) {
  const open = useOpenDialog();
  const printing = useContext(PrintModeContext);
  // Registrations happen at start-up; reading once per render is enough.
  const can = useSyncExternalStore(subscribeNever, () => BUILT_IN_DIALOGS.has(dialog) || hasDialogRender(dialog), () => false);
  if (printing || !can) return <span className={className}>{children}</span>;
  return (
    <button
      type="button"
      className={`text-start text-sky-700 hover:underline dark:text-sky-400 ${className ?? ''}`}
      data-dialog-link={dialog}
      onClick={() => { open(dialog, params); }}
    >
      {children}
    </button>
  );
}

/** A summary card's sub-line. */
export function Sub({ children }: { children: ReactNode }) {
  return <span className="block truncate text-xs font-normal text-muted-foreground">{children}</span>;
}

/** Looks up a message key built from parts; the catalogue has it for every page this module serves. */
export const key = (text: string): MessageKey => text as MessageKey;

/** A summary card: label, figure and an optional sub-line. */
export function SummaryCard({ label, value, sub, card, icon }: { label: string; value: ReactNode; sub?: ReactNode; card: string; icon?: ReactNode }) {
  return (
    <StatTile
      label={label}
      icon={icon ?? null}
      value={
        <span data-card={card}>
          {value}
          {sub ? <Sub>{sub}</Sub> : null}
        </span>
      }
    />
  );
}

/**
 * The note of a report that counts sales without exchanges, as its rules
 * fix it, shown where the business exchanges goods: profit and loss counts
 * them, so the two figures differ by what it says.
 */
export function ExchangesNotIncluded() {
  const { t } = useI18n();
  if (!useCapability('exchanges')) return null;
  return (
    <p className="text-xs text-muted-foreground" data-note="exchanges-not-included">
      {t('reports.exchangesNotIncluded')}
    </p>
  );
}

/** A titled block of a page, kept on one sheet when it fits. */
export function Section({ title, aside, children, id }: { title: ReactNode; aside?: ReactNode; children: ReactNode; id?: string }) {
  return (
    <section className="mb-5 break-inside-avoid" data-report-section={id ?? ''}>
      <div className="mb-2 flex flex-wrap items-baseline justify-between gap-2">
        <h2 className="text-base font-semibold">{title}</h2>
        {aside ? <div className="text-xs text-muted-foreground">{aside}</div> : null}
      </div>
      {children}
    </section>
  );
}

/** The kinds of filter a printed report describes, each with its icon. */
const FILTER_ICONS = {
  region: MapPin,
  customer: User,
  supplier: Truck,
  party: Users,
  brand: Tag,
  category: Folder,
  product: Package,
  status: CircleDot,
  type: CircleDot,
  staff: UserCheck,
  search: Search,
  period: CalendarClock,
} as const satisfies Record<string, LucideIcon>;

export type FilterKind = keyof typeof FILTER_ICONS;

export interface FilterPart {
  kind: FilterKind;
  /** The chosen value's name; nothing when the filter is not set. */
  value: string | null | undefined;
}

/**
 * The print header's description of a page's chosen filters: each set
 * filter's value with its icon; nothing when no filter is set (the
 * report's own description prints then).
 */
export function filterDescription(parts: readonly FilterPart[]): ReactNode {
  const set = parts.filter((p): p is FilterPart & { value: string } => typeof p.value === 'string' && p.value.trim() !== '');
  if (set.length === 0) return undefined;
  return (
    <span className="flex flex-wrap items-center gap-x-3 gap-y-1" data-print-filters>
      {set.map((p, i) => {
        const Icon = FILTER_ICONS[p.kind];
        return (
          <span key={`${p.kind}-${String(i)}`} className="inline-flex items-center gap-1" data-print-filter={p.kind}>
            <Icon className="size-3.5 shrink-0" aria-hidden />
            <span>{p.value}</span>
          </span>
        );
      })}
    </span>
  );
}
