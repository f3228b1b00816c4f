/**
 * The desktop window's own title bar: the window has no decorations, so
 * the page draws the mark, the name and the window buttons, and lets the
 * user move the window by dragging the bar.
 */
import { Copy, Minus, Search, Square, X } from 'lucide-react';
import { useCallback, useEffect, useState, type MouseEvent } from 'react';
import { invoke } from '../host';
import { useI18n } from '../i18n';
import { useAuthStore } from '../auth/store';
import { useWindowClose } from './closeWindow';
import { usePaletteStore } from './palette/store';
import { PermittedNotificationBell } from '../notifications/NotificationBell';
import { WhatsNewButton } from './releases/WhatsNewButton';
import { UpdateIndicator } from './updates/UpdateIndicator';
import { CloudSyncStatusPanel } from '../sync/CloudSyncStatusPanel';
import { ProductMark } from '../ui/ProductMark';
import { LanBadge } from '../lan/screens/LanBadge';
import { CurrentShiftButton } from './CurrentShiftButton';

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
  const signedIn = useAuthStore((st) => st.currentUser !== null);
  const openPalette = usePaletteStore((st) => st.setOpen);
  const close = useWindowClose(() => void windowCommand('destroy'));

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

  // The dialogs stay outside the bar: events inside a portal still bubble
  // through React's tree, and a press in a dialog must never move the window.
  return (
    <>
      <header
        className="flex h-9 shrink-0 items-center gap-2 border-b bg-background ps-3 select-none print:hidden"
        onMouseDown={onMouseDown}
        onDoubleClick={onDoubleClick}
        data-titlebar
      >
        <ProductMark className="size-5" />
        <span className="text-sm font-semibold">{t('auth.appName')}</span>
        <div className="flex flex-1 justify-center px-2">
          {signedIn && (
            <button
              type="button"
              title={`${t('search.open')} (Ctrl+F / Ctrl+K)`}
              className="hidden h-7 w-full max-w-sm items-center gap-2 rounded-md border bg-muted/40 px-2 text-xs text-muted-foreground hover:bg-muted md:flex"
              onClick={() => {
                openPalette(true);
              }}
              data-titlebar-search
            >
              <Search className="size-3.5" />
              <span className="flex-1 text-start">{t('search.open')}</span>
              <kbd className="hidden rounded border px-1 font-mono text-[10px] lg:inline" dir="ltr">
                Ctrl F
              </kbd>
            </button>
          )}
        </div>
        {signedIn && (
          <button
            type="button"
            aria-label={t('search.open')}
            title={t('search.open')}
            className="flex h-full w-9 items-center justify-center hover:bg-muted md:hidden"
            onClick={() => {
              openPalette(true);
            }}
          >
            <Search className="size-4" />
          </button>
        )}
        {signedIn && <CurrentShiftButton />}
        {signedIn && <PermittedNotificationBell />}
        {signedIn && <WhatsNewButton className="hidden sm:flex" />}
        <UpdateIndicator />
        <LanBadge className="me-1" />
        {signedIn && <CloudSyncStatusPanel />}
        <div className="flex h-full" dir="ltr">
          <button type="button" aria-label={t('common.minimize')} title={t('common.minimize')} className="flex w-11 items-center justify-center hover:bg-muted" onClick={() => void windowCommand('minimize')}>
            <Minus className="size-4" />
          </button>
          <button type="button" aria-label={t(maximized ? 'common.restore' : 'common.maximize')} title={t(maximized ? 'common.restore' : 'common.maximize')} className="flex w-11 items-center justify-center hover:bg-muted" onClick={() => void windowCommand('toggle_maximize')}>
            {maximized ? <Copy className="size-3.5" /> : <Square className="size-3.5" />}
          </button>
          <button type="button" aria-label={t('common.close')} title={t('common.close')} className="flex w-11 items-center justify-center hover:bg-destructive hover:text-white" onClick={close.request}>
            <X className="size-4" />
          </button>
        </div>
      </header>
      {close.dialogs}
    </>
  );
}
