/**
 * The diagnostics page ("/x/diagnostics"): what this device has logged,
 * filtered, searched and followed live, copied as text lines or saved as
 * one file for support, and the read-only data check. Nothing here writes
 * business data. The log's own lines stay as they were recorded; the page
 * around them speaks the chosen language and takes its direction.
 */
import { ActivityIcon, ClipboardCopyIcon, DownloadIcon, InfoIcon, RefreshCwIcon, Trash2Icon } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { LOG_RETENTION_DAYS, LOG_STORE_CAP, subscribeDiagnostics, type LogEntry, type LogLevel } from '../../../diagnostics';
import { logDir } from '../../../host/dialogs';
import { substitute, useI18n, type Translator } from '../../../i18n';
import { formatDisplayDate, formatDisplayDateTime, formatDisplayTimePrecise } from '../../../lib/dates';
import { useIsMobile } from '../../../lib/useIsMobile';
import { useToastStore } from '../../../ui/toasts';
import { useHeaderOverride } from '../../../ui/mobileHeader';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
  AlertDialogTrigger,
} from '../../../ui/AlertDialog';
import { Button } from '../../../ui/Button';
import { Popover, PopoverContent, PopoverTrigger } from '../../../ui/Popover';
import { SegmentedControl } from '../../../ui/form/SegmentedControl';
import { Switch } from '../../../ui/form/Switch';
import { useVirtualRows } from '../../../ui/table/virtual';
import type { DataCheckFinding } from '../checks';
import { entriesToText } from '../logFile';
import { useDiagnosticsStore, type LevelFilter, type LogRange } from '../store';

const LIVE_RELOAD_MS = 900;
const SEARCH_DEBOUNCE_MS = 250;
const RANGE_HINT = { '1h': 'settings.diagnostics.lastHour', '24h': 'settings.diagnostics.lastDay', '7d': 'settings.diagnostics.lastWeek' } as const satisfies Record<LogRange, string>;
const LEVEL_NAME = {
  error: 'settings.diagnostics.levelError',
  warn: 'settings.diagnostics.levelWarn',
  info: 'settings.diagnostics.levelInfo',
  debug: 'settings.diagnostics.levelDebug',
} as const satisfies Record<LogLevel, string>;
// The list's row heights until a row is drawn and measured, and the rows drawn beyond the view.
const ENTRY_ROW_PX = 56;
const ENTRY_ROW_PX_NARROW = 78;
const DAY_ROW_PX = 24;
const LIST_OVERSCAN = 8;
const RAIL: Record<LogLevel, string> = { error: 'bg-red-500', warn: 'bg-amber-500', info: 'bg-sky-500', debug: 'bg-border' };

/** The store's size as the page shows it. */
export function formatStoreSize(bytes: number | null | undefined): string {
  if (!bytes) return '0 KB';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.floor(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

function Figure({ label, value, hint, tone }: { label: string; value: string | number; hint: string; tone?: string }) {
  return (
    <div className="rounded-lg border p-3" data-figure={label}>
      <div className="text-muted-foreground text-xs">{label}</div>
      <div className={`text-2xl font-semibold tabular-nums ${tone ?? ''}`}>{value}</div>
      <div className="text-muted-foreground text-xs">{hint}</div>
    </div>
  );
}

/** The page's name and explanation of a finding; a check it does not know keeps the check's own English. */
function findingText(t: Translator, f: DataCheckFinding): { label: string; detail: string } {
  const key = f.key.replace(/_([a-z])/g, (_, c: string) => c.toUpperCase());
  const label = t(`settings.diagnosticsChecks.${key}`);
  const known = label !== `settings.diagnosticsChecks.${key}`;
  const detail =
    f.error !== undefined ? substitute(t('settings.diagnostics.couldNotRun'), { error: f.error }) : known ? t(`settings.diagnosticsChecks.${key}Detail`) : f.detail;
  return { label: known ? label : f.label, detail };
}

function EntryRow({ entry, open, onToggle }: { entry: LogEntry; open: boolean; onToggle: () => void }) {
  const { t } = useI18n();
  const details = entry.data !== undefined || entry.stack !== undefined;
  const data = entry.data === undefined ? '' : typeof entry.data === 'string' ? entry.data : JSON.stringify(entry.data, null, 2);
  const facts = [
    `${formatDisplayDate(entry.ts)} ${formatDisplayTimePrecise(entry.ts)}`,
    substitute(t('settings.diagnostics.entryLevel'), { level: t(LEVEL_NAME[entry.lvl]) }),
    substitute(t('settings.diagnostics.entrySession'), { session: entry.sid }),
    ...(entry.user ? [substitute(t('settings.diagnostics.entryUser'), { user: entry.user })] : []),
  ];
  return (
    <div className="flex gap-2 border-b py-1.5" data-log-entry data-level={entry.lvl}>
      <span className={`w-1 shrink-0 rounded ${RAIL[entry.lvl]}`} aria-hidden />
      <button type="button" className="min-w-0 flex-1 text-start" onClick={onToggle} aria-expanded={open}>
        <div className="flex gap-2 text-sm">
          <span className="text-muted-foreground font-mono tabular-nums" dir="ltr">{formatDisplayTimePrecise(entry.ts)}</span>
          <span className="font-medium">{entry.scope}</span>
          <span className="min-w-0 break-words" dir="auto">{entry.msg}</span>
        </div>
        <div className="text-muted-foreground flex gap-3 text-xs">
          {entry.route ? <span dir="ltr">{entry.route}</span> : null}
          {entry.rep ? <span>{substitute(t('settings.diagnostics.repeats'), { n: entry.rep })}</span> : null}
          {details ? <span>{t('settings.diagnostics.details')}</span> : null}
        </div>
        {open ? (
          <div className="mt-1 grid gap-1 text-xs">
            <div>{facts.join(' · ')}</div>
            {data ? <pre className="bg-muted max-h-60 overflow-auto rounded p-2 whitespace-pre-wrap" dir="ltr">{data}</pre> : null}
            {entry.stack ? <pre className="bg-muted max-h-60 overflow-auto rounded p-2 whitespace-pre-wrap" dir="ltr">{entry.stack}</pre> : null}
          </div>
        ) : null}
      </button>
    </div>
  );
}

function AboutPopover({ desktop }: { desktop: boolean }) {
  const { t } = useI18n();
  const [folder, setFolder] = useState<string | null>(null);
  useEffect(() => {
    if (!desktop) return;
    let live = true;
    void logDir().then(
      (path) => {
        if (live) setFolder(path);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [desktop]);
  return (
    <Popover>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="sm" data-about>
          <InfoIcon /> {t('settings.diagnostics.about')}
        </Button>
      </PopoverTrigger>
      <PopoverContent className="grid w-96 gap-2 text-sm">
        <h3 className="font-semibold">{t('settings.diagnostics.aboutRecordedTitle')}</h3>
        <p>{t('settings.diagnostics.aboutRecorded')}</p>
        <p>{t('settings.diagnostics.aboutSwallowed')}</p>
        <h3 className="font-semibold">{t('settings.diagnostics.aboutWhereTitle')}</h3>
        <p>{substitute(t('settings.diagnostics.aboutKept'), { days: LOG_RETENTION_DAYS, n: LOG_STORE_CAP.toLocaleString('en-US') })}</p>
        <p>{t('settings.diagnostics.aboutDevice')}</p>
        {desktop ? (
          <p data-about-folder>
            {substitute(t('settings.diagnostics.aboutDesktop'), { folder: '\u2068' + (folder ?? 'logs') + '\u2069' })}
          </p>
        ) : null}
        <h3 className="font-semibold">{t('settings.diagnostics.aboutSendTitle')}</h3>
        <p>{t('settings.diagnostics.aboutSend')}</p>
        <h3 className="font-semibold">{t('settings.diagnostics.checkTitle')}</h3>
        <p>
          <ActivityIcon className="me-1 inline size-3" />
          {t('settings.diagnostics.aboutCheck')}
        </p>
      </PopoverContent>
    </Popover>
  );
}

export function DiagnosticsPage() {
  const { t, dir } = useI18n();
  const navigate = useNavigate();
  const mobile = useIsMobile();
  const s = useDiagnosticsStore();
  const toast = useToastStore((t) => t.show);
  const [search, setSearch] = useState(s.query);
  const back = useCallback(() => {
    void navigate('/settings');
  }, [navigate]);
  useHeaderOverride(t('settings.diagnostics.title'), back);

  useEffect(() => {
    void useDiagnosticsStore.getState().load();
  }, []);

  // Live: a burst of flushed batches causes one reload.
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    if (!s.live) return undefined;
    const stop = subscribeDiagnostics(() => {
      if (pending.current !== null) return;
      pending.current = setTimeout(() => {
        pending.current = null;
        void useDiagnosticsStore.getState().load();
      }, LIVE_RELOAD_MS);
    });
    return () => {
      stop();
      if (pending.current !== null) clearTimeout(pending.current);
      pending.current = null;
    };
  }, [s.live]);

  useEffect(() => {
    if (search === useDiagnosticsStore.getState().query) return undefined;
    const timer = setTimeout(() => void useDiagnosticsStore.getState().setQuery(search), SEARCH_DEBOUNCE_MS);
    return () => {
      clearTimeout(timer);
    };
  }, [search]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(entriesToText(s.entries));
      toast(substitute(t('settings.diagnostics.copied'), { n: s.entries.length }), 'success');
    } catch {
      toast(t('settings.diagnostics.copyFailed'), 'error');
    }
  };
  const save = async () => {
    const saved = await s.exportLog();
    if (saved === 'cancelled') return;
    if (saved) toast(substitute(t('settings.diagnostics.saved'), { n: saved.entries, file: saved.filename }), 'success');
    else toast(t('settings.diagnostics.saveFailed'), 'error');
  };

  const problems = s.health?.filter((f) => f.status !== 'ok') ?? [];
  const hint = t(RANGE_HINT[s.range]);
  const newest = s.stats?.newestTs ?? null;
  const cap = LOG_STORE_CAP.toLocaleString('en-US');
  const showing = substitute(t('settings.diagnostics.showing'), { shown: s.entries.length, total: s.windowTotal });

  return (
    <div dir={dir} className="mx-auto flex max-w-6xl flex-col gap-4 p-4" data-diagnostics-page>
      <header className="flex flex-wrap items-start gap-3">
        <div className="flex-1">
          <h1 className="text-xl font-semibold">{t('settings.diagnostics.title')}</h1>
          <p className="text-muted-foreground text-sm">
            {substitute(t(mobile ? 'settings.diagnostics.subtitleShort' : 'settings.diagnostics.subtitle'), { days: LOG_RETENTION_DAYS })}
          </p>
        </div>
        <AboutPopover desktop={!mobile} />
        <Button variant="outline" size="sm" title={t('settings.diagnostics.copyTitle')} disabled={s.entries.length === 0} onClick={() => void copy()} data-copy>
          <ClipboardCopyIcon /> {t('settings.diagnostics.copy')}
        </Button>
        <Button size="sm" disabled={s.exporting} onClick={() => void save()} data-save-log>
          <DownloadIcon /> {t('settings.diagnostics.saveFile')}
        </Button>
      </header>

      {!s.recording ? (
        <p className="rounded-md border border-amber-300 bg-amber-50 p-3 text-sm text-amber-900" data-recording-off>
          {t('settings.diagnostics.recordingOff')}
        </p>
      ) : null}
      {s.stats === null && !s.loading ? (
        <p className="rounded-md border border-sky-300 bg-sky-50 p-3 text-sm text-sky-900" data-memory-only>
          {t('settings.diagnostics.memoryOnly')}
        </p>
      ) : null}

      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        <Figure label={t('settings.diagnostics.errors')} value={s.counts.error} hint={hint} tone={s.counts.error > 0 ? 'text-red-600' : 'text-emerald-600'} />
        <Figure label={t('settings.diagnostics.warnings')} value={s.counts.warn} hint={hint} tone={s.counts.warn > 0 ? 'text-amber-600' : undefined} />
        <Figure
          label={t('settings.diagnostics.entriesStored')}
          value={s.stats?.count ?? s.windowTotal}
          hint={s.stats ? formatStoreSize(s.stats.bytes) : t('settings.diagnostics.sessionOnly')}
        />
        <Figure
          label={t('settings.diagnostics.historyStarts')}
          value={s.stats?.oldestTs ? formatDisplayDate(s.stats.oldestTs) : '—'}
          hint={s.stats && s.stats.count > 0 ? substitute(t('settings.diagnostics.cap'), { n: cap }) : t('settings.diagnostics.nothingYet')}
        />
      </div>

      <section className="grid gap-2 rounded-lg border p-4" data-data-check>
        <div className="flex flex-wrap items-center gap-3">
          <div className="flex-1">
            <h2 className="font-semibold">{t('settings.diagnostics.checkTitle')}</h2>
            <p className="text-muted-foreground text-sm">{t('settings.diagnostics.checkDesc')}</p>
          </div>
          <Button variant="outline" disabled={s.healthRunning} onClick={() => void s.runChecks()} data-run-check>
            {t(s.healthRunning ? 'settings.diagnostics.checking' : s.health ? 'settings.diagnostics.runAgain' : 'settings.diagnostics.runCheck')}
          </Button>
        </div>
        {s.health && problems.length === 0 ? (
          <p className="text-sm text-emerald-700" data-check-passed>
            {substitute(t('settings.diagnostics.allPassed'), { n: s.health.length })}
          </p>
        ) : null}
        {problems.map((f) => {
          const { label, detail } = findingText(t, f);
          return (
            <div key={f.key} className={`rounded-md border p-2 text-sm ${f.status === 'fail' ? 'border-red-300 text-red-800' : 'border-amber-300 text-amber-800'}`} data-finding={f.key}>
              <div className="font-medium">
                {label}: {f.count}
              </div>
              <div>{detail}</div>
              {f.sample?.length ? <div className="font-mono text-xs" dir="ltr">{f.sample.join(', ')}</div> : null}
            </div>
          );
        })}
      </section>

      <div className="flex flex-wrap items-center gap-2">
        <input
          type="search"
          className="min-w-56 flex-1 rounded-md border px-3 py-1.5 text-sm"
          placeholder={t(mobile ? 'settings.diagnostics.searchShort' : 'settings.diagnostics.search')}
          value={search}
          onChange={(e) => {
            setSearch(e.target.value);
          }}
          data-log-search
        />
        <Button variant={s.live ? 'default' : 'outline'} size="sm" onClick={() => void s.setLive(!s.live)} aria-pressed={s.live} data-live>
          {t(s.live ? 'settings.diagnostics.live' : 'settings.diagnostics.paused')}
        </Button>
        <Button variant="ghost" size="icon-sm" aria-label={t('settings.diagnostics.refresh')} onClick={() => void s.load().then(() => s.loadSummary(true))}>
          <RefreshCwIcon />
        </Button>
        <SegmentedControl<LevelFilter>
          value={s.level}
          onChange={(v) => void s.setLevel(v)}
          options={[
            { value: 'issues', label: t('settings.diagnostics.issues'), title: t('settings.diagnostics.issuesTitle') },
            { value: 'all', label: t('settings.diagnostics.all'), title: t('settings.diagnostics.allTitle') },
            { value: 'error', label: t('settings.diagnostics.errors'), title: t('settings.diagnostics.errorsTitle') },
          ]}
        />
        <SegmentedControl<LogRange>
          value={s.range}
          onChange={(v) => void s.setRange(v)}
          options={[
            { value: '1h', label: t('settings.diagnostics.hour'), title: t('settings.diagnostics.hourTitle') },
            { value: '24h', label: t('settings.diagnostics.day'), title: t('settings.diagnostics.dayTitle') },
            { value: '7d', label: t('settings.diagnostics.week'), title: t('settings.diagnostics.weekTitle') },
          ]}
        />
        <select className="rounded-md border px-2 py-1.5 text-sm" value={s.scope} onChange={(e) => void s.setScope(e.target.value)} aria-label={t('settings.diagnostics.area')} data-scope-filter>
          <option value="all">{t('settings.diagnostics.allAreas')}</option>
          {s.scopes.map((scope) => (
            <option key={scope} value={scope}>{scope}</option>
          ))}
        </select>
      </div>

      <LogList entries={s.entries} loading={s.loading} mobile={mobile} />

      <footer className="flex flex-wrap items-center gap-3 text-sm">
        <span className="text-muted-foreground flex-1" data-showing>
          {newest ? `${showing} • ${substitute(t('settings.diagnostics.newest'), { time: formatDisplayDateTime(newest) })}` : showing}
        </span>
        <label className="flex items-center gap-2">
          <Switch checked={s.recording} onCheckedChange={(on) => void s.setRecording(on)} data-recording /> {t('settings.diagnostics.recording')}
        </label>
        {s.hasMore ? (
          <Button variant="outline" size="sm" onClick={() => void s.showMore()} data-show-more>
            {t('settings.diagnostics.showMore')}
          </Button>
        ) : null}
        <AlertDialog>
          <AlertDialogTrigger asChild>
            <Button variant="outline" size="sm" data-clear-log>
              <Trash2Icon /> {t('settings.diagnostics.clear')}
            </Button>
          </AlertDialogTrigger>
          <AlertDialogContent dir={dir}>
            <AlertDialogHeader>
              <AlertDialogTitle>{t('settings.diagnostics.clearTitle')}</AlertDialogTitle>
              <AlertDialogDescription>{t('settings.diagnostics.clearDesc')}</AlertDialogDescription>
            </AlertDialogHeader>
            <AlertDialogFooter>
              <AlertDialogCancel>{t('settings.diagnostics.keep')}</AlertDialogCancel>
              <AlertDialogAction
                data-confirm-clear
                onClick={() => {
                  void s.clear().then(() => toast(t('settings.diagnostics.cleared'), 'success'));
                }}
              >
                {t('settings.diagnostics.clearConfirm')}
              </AlertDialogAction>
            </AlertDialogFooter>
          </AlertDialogContent>
        </AlertDialog>
      </footer>
    </div>
  );
}

/** A day heading or an entry: the list's rows, in the order drawn. */
type LogRow = { kind: 'day'; day: string; key: string } | { kind: 'entry'; entry: LogEntry; key: string };

/** The entries with a day heading before each entry whose day differs from the one above. */
function logRows(entries: readonly LogEntry[]): LogRow[] {
  const rows: LogRow[] = [];
  let day = '';
  entries.forEach((entry, i) => {
    const its = formatDisplayDate(entry.ts);
    if (its !== day) {
      day = its;
      rows.push({ kind: 'day', day, key: `day:${String(i)}:${its}` });
    }
    rows.push({ kind: 'entry', entry, key: entry.id === undefined ? `${String(entry.ts)}-${String(i)}` : String(entry.id) });
  });
  return rows;
}

/**
 * The log as a virtual list: up to thousands of entries, of which only the
 * rows in view (and a few beyond) are drawn. Which rows are open is kept
 * here, so a row scrolled away and back is still open.
 */
function LogList({ entries, loading, mobile }: { entries: LogEntry[]; loading: boolean; mobile: boolean }) {
  const { t } = useI18n();
  const scrollRef = useRef<HTMLDivElement>(null);
  const rows = useMemo(() => logRows(entries), [entries]);
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set());
  const rowHeight = mobile ? ENTRY_ROW_PX_NARROW : ENTRY_ROW_PX;
  const estimate = useCallback((i: number) => (rows[i]?.kind === 'day' ? DAY_ROW_PX : rowHeight), [rows, rowHeight]);
  const { items, before, after, measure } = useVirtualRows(rows.length, estimate, LIST_OVERSCAN, scrollRef);
  const toggle = (key: string) => {
    setOpen((was) => {
      const next = new Set(was);
      if (!next.delete(key)) next.add(key);
      return next;
    });
  };
  return (
    <div
      ref={scrollRef}
      className="overflow-auto rounded-lg border px-3"
      style={{ maxHeight: mobile ? 'max(360px, 60vh)' : 620 }}
      data-log-list
      data-rows={entries.length}
    >
      {entries.length === 0 ? (
        <div className="text-muted-foreground py-10 text-center text-sm" data-log-empty>
          {loading ? (
            t('settings.diagnostics.reading')
          ) : (
            <>
              <div className="font-medium">{t('settings.diagnostics.emptyTitle')}</div>
              <div>{t('settings.diagnostics.emptyHint')}</div>
            </>
          )}
        </div>
      ) : (
        <div style={{ paddingTop: before, paddingBottom: after }}>
          {items.map(({ index }) => {
            const row = rows[index];
            if (!row) return null;
            return (
              <div key={row.key} ref={measure(index)}>
                {row.kind === 'day' ? (
                  <div className="text-muted-foreground py-1 text-xs font-semibold" data-day-heading>
                    {row.day}
                  </div>
                ) : (
                  <EntryRow entry={row.entry} open={open.has(row.key)} onToggle={() => { toggle(row.key); }} />
                )}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
