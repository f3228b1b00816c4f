/**
 * The audit log page ("/audit"): filtered, paged 100 at a time, split into
 * action and user events and grouped by local day, newest first.
 */
import { ArrowLeftRight, Banknote, Boxes, Clock, Factory, KeyRound, Pencil, Plus, RefreshCw, RotateCcw, ShoppingCart, ToggleLeft, Trash2, Undo2, UserRound, XCircle, type LucideIcon } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Link } from 'react-router';
import { getAllUsers, getAuditLogs, resolveAuditNames, usePermission, type AuditEntry, type UserRow } from '../../access';
import { useI18n } from '../../i18n';
import { addDaysToYmd, dbTimeToLocalYmd, formatDisplayDateLong, formatDisplayTime, getCurrentDate } from '../../lib/dates';
import { mergeClassNames } from '../../lib/classNames';
import { formatMoney } from '../../lib/money';
import type { MessageKey } from '../../messages/types';
import { useTextDisplayFormat } from '../../settings/store';
import { Button, buttonClassNames } from '../../ui/Button';
import { Tabs, TabsList, TabsTrigger } from '../../ui/display';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../ui/form';
import { DateField } from '../../ui/DateField';
import { auditActionLabel, auditActor, auditDetail, auditSubject, auditTone, isUserEvent, parsePayload, type AuditTone } from '../../access/auditView';

export const AUDIT_PAGE_SIZE = 100;
const ALL = '__all__';
const ENTITIES = [
  'order', 'sales_invoice', 'purchase', 'customer', 'customer_transaction', 'supplier', 'supplier_transaction', 'product', 'variant',
  'stock', 'category', 'brand', 'expense', 'expense_category', 'recipe', 'production', 'role', 'user', 'shift',
] as const;

const TONES: Readonly<Record<AuditTone, [LucideIcon, string]>> = {
  signin: [KeyRound, 'bg-sky-100 text-sky-700 dark:bg-sky-900/40 dark:text-sky-200'],
  shift: [Clock, 'bg-indigo-100 text-indigo-700 dark:bg-indigo-900/40 dark:text-indigo-200'],
  sale: [ShoppingCart, 'bg-emerald-100 text-emerald-700 dark:bg-emerald-900/40 dark:text-emerald-200'],
  return: [Undo2, 'bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-200'],
  void: [XCircle, 'bg-red-100 text-red-700 dark:bg-red-900/40 dark:text-red-200'],
  production: [Factory, 'bg-violet-100 text-violet-700 dark:bg-violet-900/40 dark:text-violet-200'],
  user: [UserRound, 'bg-purple-100 text-purple-700 dark:bg-purple-900/40 dark:text-purple-200'],
  stock: [Boxes, 'bg-teal-100 text-teal-700 dark:bg-teal-900/40 dark:text-teal-200'],
  create: [Plus, 'bg-emerald-100 text-emerald-700 dark:bg-emerald-900/40 dark:text-emerald-200'],
  delete: [Trash2, 'bg-red-100 text-red-700 dark:bg-red-900/40 dark:text-red-200'],
  update: [Pencil, 'bg-blue-100 text-blue-700 dark:bg-blue-900/40 dark:text-blue-200'],
  cancel: [XCircle, 'bg-orange-100 text-orange-700 dark:bg-orange-900/40 dark:text-orange-200'],
  toggle: [ToggleLeft, 'bg-muted text-foreground'],
  money: [Banknote, 'bg-lime-100 text-lime-700 dark:bg-lime-900/40 dark:text-lime-200'],
  neutral: [ArrowLeftRight, 'bg-muted text-muted-foreground'],
};

interface Filters {
  from: string;
  to: string;
  userId: string;
  entity: string;
}

function defaultFilters(): Filters {
  const today = getCurrentDate();
  return { from: addDaysToYmd(today, -29), to: today, userId: ALL, entity: ALL };
}

export function AuditPage() {
  const { t } = useI18n();
  const canView = usePermission('view_audit_logs');
  const canRestore = usePermission('restore_deleted');
  const display = useTextDisplayFormat();
  const [filters, setFilters] = useState<Filters>(defaultFilters);
  const [entries, setEntries] = useState<AuditEntry[]>([]);
  const [names, setNames] = useState<Map<string, string>>(new Map());
  const [more, setMore] = useState(false);
  const [loading, setLoading] = useState(false);
  const [users, setUsers] = useState<UserRow[]>([]);
  const [tab, setTab] = useState<'actions' | 'users'>('actions');
  const filtered = JSON.stringify(filters) !== JSON.stringify(defaultFilters());

  const load = useCallback(
    async (offset: number) => {
      setLoading(true);
      try {
        const page = await getAuditLogs(AUDIT_PAGE_SIZE, offset, {
          from: filters.from || null,
          to: filters.to || null,
          userId: filters.userId === ALL ? null : filters.userId,
          entity: filters.entity === ALL ? null : filters.entity,
        });
        const resolved = await resolveAuditNames(page);
        setEntries((old) => (offset === 0 ? page : [...old, ...page]));
        setNames((old) => (offset === 0 ? resolved : new Map([...old, ...resolved])));
        setMore(page.length === AUDIT_PAGE_SIZE);
      } catch (err) {
        console.error('[audit] Failed to load the audit log:', err);
      } finally {
        setLoading(false);
      }
    },
    [filters],
  );
  useEffect(() => {
    // The first page arrives asynchronously; the list is set from the answer, not in the effect itself.
    if (canView) queueMicrotask(() => void load(0));
  }, [canView, load]);
  useEffect(() => {
    if (!canView) return;
    getAllUsers()
      .then(setUsers)
      .catch((err: unknown) => { console.error('[audit] Failed to load staff:', err); });
  }, [canView]);

  const split = useMemo(() => {
    const userEvents = entries.filter(isUserEvent);
    return { users: userEvents, actions: entries.filter((e) => !isUserEvent(e)) };
  }, [entries]);
  const days = useMemo(() => {
    const groups = new Map<string, AuditEntry[]>();
    for (const entry of split[tab]) {
      const day = dbTimeToLocalYmd(entry.created_at);
      groups.set(day, [...(groups.get(day) ?? []), entry]);
    }
    return [...groups.entries()].sort((a, b) => (a[0] < b[0] ? 1 : -1));
  }, [split, tab]);

  if (!canView) {
    return (
      <div className="py-16 text-center" data-page="audit">
        <p className="font-semibold">{t('settings.audit.accessRestricted')}</p>
        <p className="text-sm text-muted-foreground">{t('settings.audit.accessDesc')}</p>
      </div>
    );
  }
  const today = getCurrentDate();
  const dayHeading = (day: string) =>
    day === today ? t('settings.audit.today') : day === addDaysToYmd(today, -1) ? t('settings.audit.yesterday') : formatDisplayDateLong(`${day} 12:00:00`);
  const set = (patch: Partial<Filters>) => { setFilters((f) => ({ ...f, ...patch })); };
  const money = (cents: number) => formatMoney(cents);

  return (
    <div className="flex flex-col gap-4" data-page="audit">
      <header className="flex flex-wrap items-center justify-between gap-2">
        <h1 className="text-xl font-semibold">{t('nav.audit')}</h1>
        <div className="flex gap-2">
          {canRestore ? (
            <Link to="/recycle-bin" className={buttonClassNames('outline')}>
              <RotateCcw /> {t('recycleBin.title')}
            </Link>
          ) : null}
          <Button variant="outline" onClick={() => void load(0)} disabled={loading}>
            <RefreshCw /> {t('common.refresh')}
          </Button>
        </div>
      </header>
      <div className="flex flex-wrap items-end gap-2">
        <DateField clearable className="w-40" aria-label={t('settings.audit.fromDate')} value={filters.from} onChange={(from) => { set({ from }); }} />
        <DateField clearable className="w-40" aria-label={t('settings.audit.toDate')} value={filters.to} onChange={(to) => { set({ to }); }} />
        <Select value={filters.userId} onValueChange={(userId) => { set({ userId }); }}>
          <SelectTrigger className="w-44" aria-label={t('settings.audit.allStaff')}>
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value={ALL}>{t('settings.audit.allStaff')}</SelectItem>
            {users.map((u) => (
              <SelectItem key={u.id} value={u.id}>
                {display(u.name)}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        <Select value={filters.entity} onValueChange={(entity) => { set({ entity }); }}>
          <SelectTrigger className="w-44" aria-label={t('settings.audit.allTypes')}>
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value={ALL}>{t('settings.audit.allTypes')}</SelectItem>
            {ENTITIES.map((e) => (
              <SelectItem key={e} value={e}>
                {t(`settings.audit.entities.${e}` as MessageKey)}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        {filtered ? (
          <Button variant="ghost" onClick={() => { setFilters(defaultFilters()); }} data-clear-filters>
            {t('settings.audit.clearFilters')}
          </Button>
        ) : null}
      </div>
      <Tabs value={tab} onValueChange={(v) => { setTab(v as 'actions' | 'users'); }}>
        <TabsList aria-label={t('settings.audit.totalEvents')}>
          <TabsTrigger value="actions">
            {t('settings.audit.actionEvents')} ({split.actions.length})
          </TabsTrigger>
          <TabsTrigger value="users" data-tab="user-events">
            {t('settings.audit.userEvents')} ({split.users.length})
          </TabsTrigger>
        </TabsList>
      </Tabs>
      {days.length === 0 ? (
        <div className="rounded-lg border py-10 text-center text-muted-foreground">
          <p className="font-medium">{loading ? t('settings.audit.loading') : filtered ? t('settings.audit.noMatch') : t('settings.audit.noEvents')}</p>
          {!loading ? <p className="text-sm">{filtered ? t('settings.audit.noMatchDesc') : t('settings.audit.noEventsDesc')}</p> : null}
        </div>
      ) : (
        days.map(([day, list]) => (
          <section key={day} className="grid gap-2" data-audit-day={day}>
            <h2 className="text-sm font-semibold text-muted-foreground">{dayHeading(day)}</h2>
            <ul className="divide-y rounded-lg border">
              {list.map((entry) => {
                const payload = parsePayload(entry.payload);
                const actor = auditActor(entry, t);
                const subject = auditSubject(entry, payload, names, entry.user_name ?? '');
                const detail = auditDetail(entry.entity, payload, { t, names, money });
                const [Icon, colour] = TONES[auditTone(entry.action)];
                return (
                  <li key={entry.id} className="flex items-start gap-3 px-3 py-2" data-audit-entry={entry.action}>
                    <span className={mergeClassNames('mt-0.5 flex size-8 shrink-0 items-center justify-center rounded-full', colour)}>
                      <Icon className="size-4" />
                    </span>
                    <div className="min-w-0 flex-1">
                      <div className="text-sm">
                        <span className="font-medium" title={entry.entity_id ? `${t('settings.audit.entityId')}: ${entry.entity_id}` : undefined}>
                          {auditActionLabel(entry.action, t)}
                        </span>
                        {subject ? (
                          <span className="ms-1" dir="auto">
                            {display(subject)}
                          </span>
                        ) : null}
                        <span className="ms-1 text-muted-foreground">
                          {t('settings.audit.by')} {display(actor)}
                        </span>
                      </div>
                      {detail ? (
                        <div className="truncate text-xs text-muted-foreground" dir="auto">
                          {detail}
                        </div>
                      ) : null}
                    </div>
                    <span className="shrink-0 text-xs text-muted-foreground" dir="ltr">
                      {formatDisplayTime(entry.created_at)}
                    </span>
                  </li>
                );
              })}
            </ul>
          </section>
        ))
      )}
      {entries.length > 0 ? (
        <p className="self-center text-xs text-muted-foreground" data-audit-showing={entries.length}>
          {t('settings.audit.showing')} <bdi dir="ltr">{entries.length}</bdi>
        </p>
      ) : null}
      {more ? (
        <Button variant="outline" className="self-center" disabled={loading} onClick={() => void load(entries.length)} data-view-more>
          {t('settings.audit.viewMore')}
        </Button>
      ) : null}
    </div>
  );
}
