/**
 * The bell in the header and the centre behind it: the items by category
 * and severity, unread first, with reading and snoozing.
 */
import { AlertTriangle, Bell, Clock, Info, MoreHorizontal, Package, Printer, Wallet } from 'lucide-react';
import { useCallback, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { usePermission } from '../access';
import { useI18n } from '../i18n';
import { useIsMobile } from '../lib/useIsMobile';
import type { MessageKey } from '../messages/types';
import { Drawer, DrawerContent, DrawerHeader, DrawerTitle } from '../ui/dialog';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../ui/DropdownMenu';
import { Popover, PopoverContent, PopoverTrigger } from '../ui/Popover';
import { printDocument, tellPrintFailed } from '../print';
import { useVirtualRows } from '../ui/table/virtual';
import { openNotificationTarget, relativeAge } from './actions';
import { NotificationReport } from './NotificationReport';
import type { NotificationCategory, NotificationItem, NotificationRule, Severity } from './rules';
import { DAY_MS, SNOOZE_RESOLVED, useNotificationStore, WEEK_MS } from './store';

const SEVERITIES: Severity[] = ['critical', 'warning', 'info'];
const CATEGORIES: { id: NotificationCategory | 'all'; label: MessageKey }[] = [
  { id: 'all', label: 'notifications.tabAll' },
  { id: 'general', label: 'notifications.tabGeneral' },
  { id: 'stock', label: 'notifications.tabStock' },
  { id: 'unpaid', label: 'notifications.tabUnpaid' },
];
export const SEVERITY_COLOURS: Record<Severity, string> = {
  critical: 'bg-red-500',
  warning: 'bg-amber-500',
  info: 'bg-sky-500',
};
const RULE_ICONS: Record<NotificationRule, typeof Bell> = {
  low_stock: Package,
  expiry: Clock,
  receivables: Wallet,
  salary_due: Wallet,
  whats_new: Info,
  update_available: AlertTriangle,
};

const counted = (label: string, n: number) => (n > 0 ? `${label} (${String(n)})` : label);

function ItemRow({ item, onOpen }: { item: NotificationItem; onOpen: (item: NotificationItem) => void }) {
  const { t } = useI18n();
  const read = useNotificationStore((s) => s.seen[item.id] === true);
  const firstSeen = useNotificationStore((s) => s.firstSeenAt[item.id]);
  // Ages count to the last refresh, which opening the centre brings up to date.
  const now = useNotificationStore((s) => s.lastRefresh);
  const { markRead, snooze } = useNotificationStore.getState();
  const Icon = RULE_ICONS[item.rule];
  return (
    <div className="flex items-start gap-3 rounded-md px-2 py-2 hover:bg-muted" data-notification={item.id}>
      <button type="button" className="flex min-w-0 flex-1 items-start gap-3 text-start" onClick={() => { onOpen(item); }}>
        <span className={`mt-0.5 flex size-7 shrink-0 items-center justify-center rounded-full text-white ${SEVERITY_COLOURS[item.severity]} ${read ? 'opacity-50' : ''}`}>
          <Icon className="size-3.5" />
        </span>
        <span className="min-w-0 flex-1">
          <span className={`block truncate text-sm ${read ? '' : 'font-semibold'}`}>
            {item.title}
            {item.code ? ` • ${item.code}` : ''}
          </span>
          <span className="block truncate font-mono text-xs text-muted-foreground">{item.body}</span>
          <span className="block text-[11px] text-muted-foreground">{relativeAge(firstSeen, now, t)}</span>
        </span>
      </button>
      {!read && (
        <button
          type="button"
          aria-label={t('notifications.markRead')}
          title={t('notifications.markRead')}
          className="mt-2 size-2.5 shrink-0 rounded-full bg-primary"
          onClick={() => { markRead(item.id); }}
        />
      )}
      <DropdownMenu>
        <DropdownMenuTrigger aria-label={t('notifications.snooze')} title={t('notifications.snooze')} className="rounded-full p-1 hover:bg-background">
          <MoreHorizontal className="size-4" />
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          {!read && <DropdownMenuItem onSelect={() => { markRead(item.id); }}>{t('notifications.markRead')}</DropdownMenuItem>}
          <DropdownMenuItem onSelect={() => { snooze(item.id, DAY_MS); }}>{t('notifications.snooze1d')}</DropdownMenuItem>
          <DropdownMenuItem onSelect={() => { snooze(item.id, WEEK_MS); }}>{t('notifications.snooze1w')}</DropdownMenuItem>
          <DropdownMenuItem onSelect={() => { snooze(item.id, SNOOZE_RESOLVED); }}>{t('notifications.snoozeResolved')}</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}

type ListRow = { kind: 'header'; severity: Severity; count: number } | { kind: 'item'; item: NotificationItem };

/** The list as drawn: with every severity, one headed group per severity; unread first inside each. */
export function listRows(shown: readonly NotificationItem[], severity: Severity | 'all', seen: Record<string, boolean>): ListRow[] {
  const unreadFirst = (list: readonly NotificationItem[]) => [...list.filter((i) => !seen[i.id]), ...list.filter((i) => seen[i.id])];
  if (severity !== 'all') return unreadFirst(shown).map((item) => ({ kind: 'item', item }));
  return SEVERITIES.flatMap((s): ListRow[] => {
    const group = shown.filter((i) => i.severity === s);
    if (group.length === 0) return [];
    return [{ kind: 'header', severity: s, count: group.length }, ...unreadFirst(group).map((item): ListRow => ({ kind: 'item', item }))];
  });
}

const HEADER_ROW_PX = 30;
const ITEM_ROW_PX = 74;
const LIST_OVERSCAN = 8;

/** Only the rows in view are drawn: a shop with many low-stock variants lists hundreds. */
function NotificationRows({ rows, onOpen }: { rows: ListRow[]; onOpen: (item: NotificationItem) => void }) {
  const { t } = useI18n();
  const scrollRef = useRef<HTMLDivElement>(null);
  const estimate = useCallback((i: number) => (rows[i]?.kind === 'header' ? HEADER_ROW_PX : ITEM_ROW_PX), [rows]);
  const { items, before, after, measure } = useVirtualRows(rows.length, estimate, LIST_OVERSCAN, scrollRef);
  return (
    <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto" data-notification-list>
      <div style={{ paddingTop: before, paddingBottom: after }}>
        {items.map(({ index }) => {
          const row = rows[index];
          if (!row) return null;
          return (
            <div key={row.kind === 'header' ? `h:${row.severity}` : row.item.id} ref={measure(index)}>
              {row.kind === 'header' ? (
                <h3 className="px-2 pt-2 text-xs font-medium text-muted-foreground">{counted(t(`notifications.group_${row.severity}`), row.count)}</h3>
              ) : (
                <ItemRow item={row.item} onOpen={onOpen} />
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}

export function NotificationCentre({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const items = useNotificationStore((s) => s.items);
  const seen = useNotificationStore((s) => s.seen);
  const unread = useNotificationStore((s) => s.unreadCount);
  const [category, setCategory] = useState<NotificationCategory | 'all'>('all');
  const [severity, setSeverity] = useState<Severity | 'all'>('all');
  const navigate = useNavigate();
  const location = useLocation();

  const inCategory = useMemo(() => (category === 'all' ? items : items.filter((i) => i.category === category)), [items, category]);
  const shown = severity === 'all' ? inCategory : inCategory.filter((i) => i.severity === severity);

  const open = (item: NotificationItem) => {
    useNotificationStore.getState().markRead(item.id);
    // The release notes live in the settings; everything else opens its dialog or page.
    openNotificationTarget(navigate, location, item);
    onClose();
  };

  return (
    <div className="flex max-h-[75dvh] flex-col gap-2" data-notification-centre>
      <div className="flex items-center gap-2">
        <h2 className="flex-1 font-semibold">{t('notifications.title')}</h2>
        {unread > 0 && (
          <button type="button" className="text-xs text-primary hover:underline" onClick={() => { useNotificationStore.getState().markAllRead(); }}>
            {t('notifications.markAllRead')}
          </button>
        )}
        <button
          type="button"
          title={t('notifications.print')}
          aria-label={t('notifications.print')}
          className="rounded p-1 text-muted-foreground hover:bg-muted"
          data-notifications-print
          onClick={() => {
            const label = CATEGORIES.find((c) => c.id === category);
            const report = <NotificationReport items={inCategory} categoryLabel={category === 'all' || !label ? null : t(label.label)} printedAt={Date.now()} t={t} />;
            void printDocument(report, t('notifications.reportTitle'), { containerId: 'report-print-container' }).catch((err: unknown) => {
              tellPrintFailed('[notifications] print failed:', err);
            });
          }}
        >
          <Printer className="size-4" />
        </button>
      </div>
      {items.length === 0 ? (
        <div className="py-8 text-center">
          <p className="font-medium">{t('notifications.empty')}</p>
          <p className="text-sm text-muted-foreground">{t('notifications.emptyDesc')}</p>
        </div>
      ) : (
        <>
          <div className="flex gap-1" role="tablist">
            {CATEGORIES.map((c) => {
              const n = c.id === 'all' ? 0 : items.filter((i) => i.category === c.id).length;
              return (
                <button key={c.id} type="button" role="tab" aria-selected={category === c.id} className="rounded-full px-2 py-1 text-xs aria-selected:bg-muted aria-selected:font-medium" onClick={() => { setCategory(c.id); }}>
                  {counted(t(c.label), n)}
                </button>
              );
            })}
          </div>
          <div className="flex gap-3 border-b text-xs" role="tablist">
            {(['all', 'critical', 'warning'] as const).map((s) => {
              const n = s === 'all' ? inCategory.length : inCategory.filter((i) => i.severity === s).length;
              const labelKey: MessageKey = s === 'all' ? 'notifications.filterAll' : `notifications.group_${s}`;
              return (
                <button key={s} type="button" role="tab" aria-selected={severity === s} className="border-b-2 border-transparent pb-1 aria-selected:border-primary" onClick={() => { setSeverity(s); }}>
                  {counted(t(labelKey), n)}
                </button>
              );
            })}
          </div>
          {shown.length === 0 ? (
            <p className="py-6 text-center text-sm text-muted-foreground">{t('notifications.emptyFiltered')}</p>
          ) : (
            <NotificationRows rows={listRows(shown, severity, seen)} onOpen={open} />
          )}
        </>
      )}
    </div>
  );
}

export function NotificationBell() {
  const { t } = useI18n();
  const mobile = useIsMobile();
  const unread = useNotificationStore((s) => s.unreadCount);
  const [open, setOpen] = useState(false);
  const change = (next: boolean) => {
    setOpen(next);
    if (!next) return;
    // On a phone the drawer opens first.
    if (mobile) setTimeout(() => void useNotificationStore.getState().refresh(true), 350);
    else void useNotificationStore.getState().refresh(true);
  };
  const button = (
    <span className="relative flex size-8 items-center justify-center rounded-full hover:bg-muted">
      <Bell className="size-4" />
      {unread > 0 && (
        <span className="absolute -end-0.5 -top-0.5 min-w-4 rounded-full bg-destructive px-1 text-center text-[10px] leading-4 text-white" data-unread>
          {unread > 99 ? '99+' : unread}
        </span>
      )}
    </span>
  );
  if (mobile) {
    return (
      <>
        <button type="button" aria-label={t('notifications.title')} title={t('notifications.title')} onClick={() => { change(true); }} data-notification-bell>
          {button}
        </button>
        <Drawer open={open} onOpenChange={change}>
          <DrawerContent>
            <DrawerHeader className="sr-only">
              <DrawerTitle>{t('notifications.title')}</DrawerTitle>
            </DrawerHeader>
            <div className="h-[75dvh] p-3">
              <NotificationCentre onClose={() => { setOpen(false); }} />
            </div>
          </DrawerContent>
        </Drawer>
      </>
    );
  }
  return (
    <Popover open={open} onOpenChange={change}>
      <PopoverTrigger aria-label={t('notifications.title')} title={t('notifications.title')} data-notification-bell>
        {button}
      </PopoverTrigger>
      <PopoverContent align="end" className="w-96 p-3">
        <NotificationCentre onClose={() => { setOpen(false); }} />
      </PopoverContent>
    </Popover>
  );
}

/** The bell for users who may see notifications. */
export function PermittedNotificationBell() {
  const allowed = usePermission('view_notifications');
  return allowed ? <NotificationBell /> : null;
}
