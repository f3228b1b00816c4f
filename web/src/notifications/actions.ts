/** Opening what a notification points at: its URL dialog with the id, or its page. */
import type { Location, NavigateFunction } from 'react-router';
import { openDialog } from '../dialogs/address';
import { isDialogId } from '../dialogs/ids';

export interface NotificationTarget {
  actionDialog?: string;
  actionId?: string;
  actionPath?: string;
}

export function openNotificationTarget(navigate: NavigateFunction, location: Location, target: NotificationTarget): void {
  if (target.actionDialog && isDialogId(target.actionDialog)) {
    openDialog(navigate, location, target.actionDialog, target.actionId ? { id: target.actionId } : {});
  } else if (target.actionPath) {
    void navigate(target.actionPath);
  }
}

/** "just now", "5m ago", "3h ago", "2d ago", "1w ago" from the first time an item was seen. */
export function relativeAge(firstSeen: number | undefined, now: number, t: (key: string) => string): string {
  if (firstSeen === undefined) return '';
  const s = Math.max(0, (now - firstSeen) / 1000);
  if (s < 45) return t('common.justNow');
  const m = Math.floor(s / 60);
  if (m < 60) return `${String(m)}${t('common.minsAgo')}`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${String(h)}${t('common.hoursAgo')}`;
  const d = Math.floor(h / 24);
  if (d < 7) return `${String(d)}${t('common.daysAgo')}`;
  return `${String(Math.floor(d / 7))}${t('common.weeksAgo')}`;
}
