/**
 * Toasts for new problems: on a phone across the top below the header, on
 * desktop in the bottom end corner. Each one goes after six seconds.
 */
import { X } from 'lucide-react';
import { useEffect } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useI18n } from '../i18n';
import { formatDisplayTime } from '../lib/dates';
import { useIsMobile } from '../lib/useIsMobile';
import { openNotificationTarget } from './actions';
import { SEVERITY_COLOURS } from './NotificationBell';
import { NOTIFICATION_TOAST_LIFE_MS, useNotificationStore, type NotificationToast } from './store';

function ToastCard({ toast }: { toast: NotificationToast }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const location = useLocation();
  const dismiss = useNotificationStore((s) => s.dismissToast);
  useEffect(() => {
    const timer = setTimeout(() => {
      dismiss(toast.key);
    }, NOTIFICATION_TOAST_LIFE_MS);
    return () => {
      clearTimeout(timer);
    };
  }, [toast.key, dismiss]);
  return (
    <div className="pointer-events-auto flex w-full overflow-hidden rounded-lg border bg-popover text-popover-foreground shadow-lg" data-notification-toast={toast.id}>
      <span className={`w-1.5 shrink-0 ${SEVERITY_COLOURS[toast.severity]}`} />
      <button
        type="button"
        className="min-w-0 flex-1 p-3 text-start"
        onClick={() => {
          useNotificationStore.getState().markRead(toast.id);
          openNotificationTarget(navigate, location, toast);
          dismiss(toast.key);
        }}
      >
        <span className="block truncate text-sm font-semibold">
          {toast.title}
          {toast.code ? ` • ${toast.code}` : ''}
        </span>
        <span className="line-clamp-2 text-xs text-muted-foreground">{toast.body}</span>
        <span className="block text-[11px] text-muted-foreground">{formatDisplayTime(toast.at)}</span>
      </button>
      <button type="button" aria-label={t('common.dismiss')} title={t('common.dismiss')} className="p-2 text-muted-foreground hover:text-foreground" onClick={() => { dismiss(toast.key); }}>
        <X className="size-4" />
      </button>
    </div>
  );
}

export function NotificationToasts() {
  const toasts = useNotificationStore((s) => s.toasts);
  const mobile = useIsMobile();
  if (toasts.length === 0) return null;
  return (
    <div
      className={`pointer-events-none fixed z-[100] flex flex-col gap-2 print:hidden ${mobile ? 'inset-x-2' : 'end-4 w-80'}`}
      style={mobile ? { top: 'calc(var(--mobile-header-height, 96px) + 8px)' } : { bottom: '1rem' }}
      data-notification-toasts
    >
      {toasts.map((toast) => (
        <ToastCard key={toast.key} toast={toast} />
      ))}
    </div>
  );
}
