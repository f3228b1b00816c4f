/**
 * The stack of plain toasts: centred at the bottom, newest on top; on a
 * phone it sits above the bottom navigation bar.
 */
import { AlertCircle, CheckCircle2, Info, X } from 'lucide-react';
import { useI18n } from '../i18n';
import { useIsMobile } from '../lib/useIsMobile';
import { useToastStore, type ToastKind } from '../ui/toasts';

const ICONS: Record<ToastKind, { Icon: typeof Info; className: string }> = {
  success: { Icon: CheckCircle2, className: 'text-emerald-600' },
  error: { Icon: AlertCircle, className: 'text-destructive' },
  info: { Icon: Info, className: 'text-primary' },
};

export function ToastHost() {
  const { t } = useI18n();
  const toasts = useToastStore((s) => s.toasts);
  const dismiss = useToastStore((s) => s.dismiss);
  const mobile = useIsMobile();
  if (toasts.length === 0) return null;
  return (
    <div
      className="pointer-events-none fixed inset-x-0 z-[100] mx-auto flex w-[90%] flex-col-reverse items-center gap-2 sm:max-w-md print:hidden"
      style={{ bottom: mobile ? 'calc(var(--mobile-nav-height, 80px) + 8px)' : '2rem' }}
      data-toast-host
    >
      {toasts.map((toast) => {
        const { Icon, className } = ICONS[toast.kind];
        return (
          <div
            key={toast.id}
            role={toast.kind === 'error' ? 'alert' : 'status'}
            data-toast={toast.kind}
            className="group pointer-events-auto flex w-full items-center gap-2 rounded-full border bg-popover px-4 py-2 text-sm text-popover-foreground shadow-lg"
          >
            <Icon className={`size-4 shrink-0 ${className}`} />
            <span className="min-w-0 flex-1">{toast.message}</span>
            <button
              type="button"
              aria-label={t('common.close')}
              className="opacity-0 transition-opacity group-hover:opacity-100 focus-visible:opacity-100"
              onClick={() => {
                dismiss(toast.id);
              }}
            >
              <X className="size-3.5" />
            </button>
          </div>
        );
      })}
    </div>
  );
}
