/**
 * The desktop window's own title bar: the window has no decorations, so
 * the page draws the mark, the name and the window buttons, and lets the
 * user move the window by dragging the bar.
 */
import { Copy, Minus, Square, X } from 'lucide-react';
import { useCallback, useEffect, useState, type MouseEvent } from 'react';
import { invoke } from '../host';
import { useI18n } from '../i18n';
import { ConfirmDialog } from '../ui/dialog';
import { ProductMark } from './screens';

/** What a press on the bar must leave alone: anything the user can operate. */
const INTERACTIVE =
  'button, a, input, select, textarea, label, [role="button"], [role="link"], [role="tab"], [role="menuitem"], [role="checkbox"], [role="switch"], [contenteditable=""], [contenteditable="true"], [data-no-drag]';

export function startsWindowMove(target: Element | null): boolean {
  if (!target || target.closest(INTERACTIVE)) return false;
  return getComputedStyle(target).cursor !== 'pointer';
}

const windowCommand = (name: string) => invoke(`plugin:window|${name}`, {}).catch((err: unknown) => {
  console.warn(`[titlebar] ${name} failed:`, err);
});

export function TitleBar() {
  const { t } = useI18n();
  const [maximized, setMaximized] = useState(false);
  const [confirming, setConfirming] = useState(false);

  const readMaximized = useCallback(() => {
    invoke<boolean>('plugin:window|is_maximized', {})
      .then(setMaximized)
      .catch(() => undefined);
  }, []);

  useEffect(() => {
    readMaximized();
    window.addEventListener('resize', readMaximized);
    return () => {
      window.removeEventListener('resize', readMaximized);
    };
  }, [readMaximized]);

  const onMouseDown = (e: MouseEvent<HTMLElement>) => {
    if (e.button !== 0 || e.detail > 1 || maximized) return;
    if (startsWindowMove(e.target as Element)) void windowCommand('start_dragging');
  };
  const onDoubleClick = (e: MouseEvent<HTMLElement>) => {
    if (startsWindowMove(e.target as Element)) void windowCommand('toggle_maximize');
  };

  return (
    <header
      className="flex h-9 shrink-0 items-center gap-2 border-b bg-background ps-3 select-none print:hidden"
      onMouseDown={onMouseDown}
      onDoubleClick={onDoubleClick}
      data-titlebar
    >
      <ProductMark className="size-5" />
      <span className="text-sm font-semibold">{t('auth.appName')}</span>
      <div className="flex-1" />
      <div className="flex h-full" dir="ltr">
        <button type="button" aria-label="minimize" className="flex w-11 items-center justify-center hover:bg-muted" onClick={() => void windowCommand('minimize')}>
          <Minus className="size-4" />
        </button>
        <button type="button" aria-label={maximized ? 'restore' : 'maximize'} className="flex w-11 items-center justify-center hover:bg-muted" onClick={() => void windowCommand('toggle_maximize')}>
          {maximized ? <Copy className="size-3.5" /> : <Square className="size-3.5" />}
        </button>
        <button type="button" aria-label="close" className="flex w-11 items-center justify-center hover:bg-destructive hover:text-white" onClick={() => { setConfirming(true); }}>
          <X className="size-4" />
        </button>
      </div>
      <ConfirmDialog
        open={confirming}
        onOpenChange={setConfirming}
        title={t('auth.titlebar.closeTitle')}
        description={t('auth.titlebar.closeDescription')}
        confirmText={t('auth.titlebar.close')}
        cancelText={t('auth.titlebar.cancel')}
        onConfirm={() => void windowCommand('destroy')}
      />
    </header>
  );
}
