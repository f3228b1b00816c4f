/**
 * The reports index: the cards this user may open, grouped by theme,
 * with a search over each card's title, description, group and badge in
 * the user's language, and group chips. The list follows the user, the
 * capabilities, the feature switches and whether serial units exist.
 */
import { ArrowRight, Search, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { Link } from 'react-router';
import { activeCapabilitiesVersion, subscribeActiveCapabilities } from '../../access/capabilities';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import { mergeClassNames as cn } from '../../lib/classNames';
import { useIsMobile } from '../../lib/useIsMobile';
import type { MessageKey } from '../../messages/types';
import { REPORT_GROUPS, reportBadge, useSerialUnitsPresenceStore, visibleReports, type ReportEntry, type ReportGroupKey } from '../catalog';

export function ReportCard({ entry }: { entry: ReportEntry }) {
  const { t } = useI18n();
  const badge = reportBadge(entry);
  const Icon = entry.icon;
  const description = t(entry.description);
  return (
    <Link
      to={entry.url}
      className="group flex flex-col gap-2 rounded-xl border border-border bg-background p-4 transition-shadow hover:shadow-md focus-visible:ring-2 focus-visible:ring-sky-500 focus-visible:outline-none"
      data-report-card={entry.slug}
    >
      <div className="flex items-start gap-3">
        <span className={cn('flex size-10 shrink-0 items-center justify-center rounded-lg', entry.accent)}>
          <Icon className="size-5" aria-hidden />
        </span>
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <h3 className="font-semibold">{t(entry.title)}</h3>
            {badge && <span className="rounded-full bg-muted px-2 py-0.5 text-[11px] font-medium text-muted-foreground">{t(badge)}</span>}
          </div>
          <p className="mt-1 line-clamp-2 text-sm text-muted-foreground" title={description}>
            {description}
          </p>
        </div>
      </div>
      <span className="mt-auto inline-flex items-center gap-1 text-sm font-medium text-sky-700 dark:text-sky-400">
        {t('reports.openReport')}
        <ArrowRight className="size-4 transition-transform group-hover:translate-x-0.5 rtl:rotate-180" aria-hidden />
      </span>
    </Link>
  );
}

/** The words a card is found by, in the user's language. */
function searchText(entry: ReportEntry, t: (key: MessageKey) => string): string {
  const group = REPORT_GROUPS.find((g) => g.key === entry.group);
  const badge = reportBadge(entry);
  return [t(entry.title), t(entry.description), group ? t(group.label) : '', badge ? t(badge) : ''].join(' ').toLowerCase();
}

export function ReportsIndexPage() {
  const { t } = useI18n();
  const mobile = useIsMobile();
  const user = useAuthStore((s) => s.currentUser);
  const features = useBusinessSettingsStore((s) => s.features);
  const capabilities = useSyncExternalStore(subscribeActiveCapabilities, activeCapabilitiesVersion, activeCapabilitiesVersion);
  const serialUnits = useSerialUnitsPresenceStore((s) => s.serialUnits);
  const [query, setQuery] = useState('');
  const [chosen, setChosen] = useState<ReportGroupKey | 'all'>('all');
  const searchRef = useRef<HTMLInputElement | null>(null);

  useEffect(() => {
    void useSerialUnitsPresenceStore.getState().refresh();
  }, []);
  useEffect(() => {
    if (!mobile) searchRef.current?.focus();
    // Only when the page opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const visible = useMemo(
    () => visibleReports(user, features),
    // The capabilities and serial-unit presence are read inside; their versions re-run it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [user, features, capabilities, serialUnits],
  );
  const needle = query.trim().toLowerCase();
  const matches = useMemo(() => (needle ? visible.filter((e) => searchText(e, t).includes(needle)) : visible), [visible, needle, t]);
  const groupsWithEntries = REPORT_GROUPS.filter((g) => visible.some((e) => e.group === g.key));
  const matchCount = (group: ReportGroupKey) => matches.filter((e) => e.group === group).length;
  // A chosen group that has no visible entry, or no match left, falls back to "All".
  const selected = chosen !== 'all' && groupsWithEntries.some((g) => g.key === chosen) && matchCount(chosen) > 0 ? chosen : 'all';
  const sections = REPORT_GROUPS.filter((g) => selected === 'all' || g.key === selected)
    .map((g) => ({ group: g, entries: matches.filter((e) => e.group === g.key) }))
    .filter((s) => s.entries.length > 0);

  const clear = () => {
    setQuery('');
    setChosen('all');
    searchRef.current?.focus();
  };

  return (
    <div className="mx-auto flex w-full max-w-6xl flex-col gap-5 p-4" data-reports-index>
      <header>
        <h1 className="text-2xl font-semibold">{t('reports.title')}</h1>
        <p className="text-sm text-muted-foreground">{t('reports.subtitle')}</p>
      </header>
      <div className="flex flex-wrap items-center gap-3">
        <div className="relative w-full max-w-md">
          <Search className="pointer-events-none absolute start-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <input
            ref={searchRef}
            type="search"
            value={query}
            onChange={(e) => { setQuery(e.target.value); }}
            placeholder={t('reports.searchPlaceholder')}
            aria-label={t('reports.searchPlaceholder')}
            className="h-10 w-full rounded-full border border-border bg-background ps-9 pe-9 text-sm outline-none focus:ring-2 focus:ring-sky-500"
            data-reports-search
          />
          {query && (
            <button type="button" onClick={clear} className="absolute end-2 top-1/2 -translate-y-1/2 rounded-full p-1 text-muted-foreground hover:text-foreground" aria-label={t('dataTable.clearSearch')} title={t('dataTable.clearSearch')}>
              <X className="size-4" aria-hidden />
            </button>
          )}
        </div>
        {needle && (
          <span className="text-sm text-muted-foreground" data-reports-count>
            {`${String(matches.length)} ${matches.length === 1 ? t('reports.reportSingular') : t('reports.reportPlural')}`}
          </span>
        )}
      </div>
      {groupsWithEntries.length > 1 && (
        <div className="flex flex-wrap gap-2" role="group" aria-label={t('reports.filterByGroup')}>
          <Chip active={selected === 'all'} onClick={() => { setChosen('all'); }} label={t('reports.allGroups')} count={matches.length} />
          {groupsWithEntries.map((g) => (
            <Chip key={g.key} active={selected === g.key} onClick={() => { setChosen(g.key); }} label={t(g.label)} count={matchCount(g.key)} icon={<g.icon className="size-3.5" aria-hidden />} />
          ))}
        </div>
      )}
      {sections.map(({ group, entries }) => (
        <section key={group.key} className="flex flex-col gap-3" data-report-group={group.key}>
          <div className="flex items-center gap-3">
            <span className={cn('flex size-8 items-center justify-center rounded-lg', group.accent)}>
              <group.icon className="size-4" aria-hidden />
            </span>
            <div className="min-w-0">
              <h2 className="font-semibold">{t(group.label)}</h2>
              <p className="hidden text-xs text-muted-foreground sm:block">{t(group.description)}</p>
            </div>
            <span className="rounded-full bg-muted px-2 text-xs text-muted-foreground">{entries.length}</span>
          </div>
          <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3">
            {entries.map((e) => (
              <ReportCard key={e.slug} entry={e} />
            ))}
          </div>
        </section>
      ))}
      {sections.length === 0 && (
        <div className="flex flex-col items-center gap-2 py-12 text-center" data-reports-empty>
          <h2 className="text-lg font-semibold">{t('reports.noMatchTitle')}</h2>
          <p className="text-sm text-muted-foreground">{t('reports.noMatchDesc')}</p>
          <button type="button" onClick={clear} className="mt-2 rounded-full border px-4 py-1.5 text-sm">
            {needle ? t('dataTable.clearSearch') : t('reports.showAll')}
          </button>
        </div>
      )}
    </div>
  );
}

function Chip({ active, onClick, label, count, icon }: { active: boolean; onClick: () => void; label: string; count: number; icon?: React.ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={cn(
        'inline-flex items-center gap-1.5 rounded-full border px-3 py-1 text-sm',
        active ? 'border-sky-600 bg-sky-600 text-white' : 'border-border bg-background',
        count === 0 && !active && 'opacity-50',
      )}
    >
      {icon}
      {label}
      <span className="tabular-nums text-xs opacity-80">{count}</span>
    </button>
  );
}
