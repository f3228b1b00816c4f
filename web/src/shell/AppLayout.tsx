/**
 * The frame of the signed-in application: a sidebar of grouped entries
 * beside the routed page on wide screens; a header, the page and a bottom
 * bar on narrow ones.
 */
import { useCallback, useEffect, useId, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { EllipsisIcon, LogOutIcon, PanelLeftCloseIcon, PanelLeftOpenIcon, SettingsIcon } from 'lucide-react';
import { useLocation, useNavigate } from 'react-router';
import { usePermission } from '../access/hooks';
import { DIALOG_IDS, getOpenDialogId, hasDialogRender, useOpenDialog } from '../dialogs';
import {
  activeCapabilitiesVersion,
  permissionRegistryVersion,
  subscribeActiveCapabilities,
  subscribePermissionRegistry,
  useBusinessSettingsStore,
  useRoleStore,
} from '../access';
import { roleLabel } from '../access/roleLabel';
import { useAuthStore } from '../auth/store';
import { refreshAllStores } from '../data/changes';
import { resetDbConnection } from '../data/database';
import { isMobileUserAgent, isNativeHost } from '../diagnostics/platform';
import { useI18n } from '../i18n';
import { useIsMobile } from '../lib/useIsMobile';
import { RightBar } from './RightBar';
import type { MessageKey } from '../messages/types';
import { LayoutScrollLock } from '../ui/dialog/LayoutScrollLock';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger } from '../ui/DropdownMenu';
import { BranchBanner, WorkspaceSwitcher } from './WorkspaceSwitcher';
import { initialsOf } from '../workspace/badge';
import { useSignOutFlow } from '../pos/shifts/screens/signOutFlow';
import { pushBackSentinel } from './backSentinel';
import {
  activeScreen,
  isEntryVisible,
  rememberSubTab,
  SCREENS,
  SIDEBAR_GROUPS,
  targetFor,
  type ScreenEntry,
} from './navigation';
import { useRouteGuard } from './routeGuard';
import { ProductMark } from '../ui/ProductMark';
import { NavIcon } from './navIcons';
import { useMobileHeaderStore, usePublishedHeight } from '../ui/mobileHeader';
import { PaletteButton } from './palette/PaletteButton';
import { PermittedNotificationBell } from '../notifications/NotificationBell';
import { CloudSyncStatusPanel } from '../sync/CloudSyncStatusPanel';
import { UpdateIndicator } from './updates/UpdateIndicator';
import { LanBadge } from '../lan/screens/LanBadge';
import { NarrowContent } from './SwipePager';
import { PageHost, PageSlot } from './pageHost';
import { NarrowHeaderTitle } from './NarrowHeaderTitle';
import { useUiPref } from '../settings/uiPrefs';
import { CurrentShiftButton } from './CurrentShiftButton';
import { WhatsNewButton } from './releases/WhatsNewButton';
import { ScreenTransition } from './pageTransition';

/** Changes whenever the capability set or the role registry is replaced. */
function useAccessVersion(): string {
  const caps = useSyncExternalStore(subscribeActiveCapabilities, activeCapabilitiesVersion, activeCapabilitiesVersion);
  const roles = useSyncExternalStore(subscribePermissionRegistry, permissionRegistryVersion, permissionRegistryVersion);
  return `${caps}:${roles}`;
}

const SIDEBAR_COOKIE = 'sidebar_state';
const MIN_WIDTH = 180;
const MAX_WIDTH = 400;

function readSidebarOpen(): boolean {
  if (typeof document === 'undefined') return true;
  const entry = document.cookie.split('; ').find((c) => c.startsWith(`${SIDEBAR_COOKIE}=`));
  return entry ? entry.slice(SIDEBAR_COOKIE.length + 1) !== 'false' : true;
}

function writeSidebarOpen(open: boolean): void {
  document.cookie = `${SIDEBAR_COOKIE}=${open ? 'true' : 'false'}; path=/; max-age=${7 * 24 * 3600}`;
}

export function clampSidebarWidth(value: unknown): number {
  const n = typeof value === 'number' && Number.isFinite(value) ? value : 256;
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, n));
}

/** Data changed on other devices shows when the window comes back, at most every 5 s. */
function useRefreshOnReturn(): void {
  useEffect(() => {
    if (isMobileUserAgent()) return;
    let last = 0;
    const refresh = () => {
      if (document.visibilityState === 'hidden') return;
      const now = Date.now();
      if (now - last < 5_000) return;
      last = now;
      resetDbConnection();
      refreshAllStores();
    };
    window.addEventListener('focus', refresh);
    document.addEventListener('visibilitychange', refresh);
    return () => {
      window.removeEventListener('focus', refresh);
      document.removeEventListener('visibilitychange', refresh);
    };
  }, []);
}

function label(entry: ScreenEntry): MessageKey {
  return `nav.${entry.id}` as MessageKey;
}

/** The settings dialog for users who may see settings: whether it is open, and how to open it. */
function useSettingsDialog(): { allowed: boolean; isOpen: boolean; open: () => void } {
  const allowed = usePermission('view_settings') && hasDialogRender(DIALOG_IDS.settings);
  const location = useLocation();
  const openDialog = useOpenDialog();
  const isOpen = getOpenDialogId(new URLSearchParams(location.search)) === DIALOG_IDS.settings;
  return { allowed, isOpen, open: () => { if (!isOpen) openDialog(DIALOG_IDS.settings); } };
}

function UserMenu({ compact }: { compact: boolean }) {
  const { t } = useI18n();
  const user = useAuthStore((s) => s.currentUser);
  const navigate = useNavigate();
  const signOutFlow = useSignOutFlow();
  const settings = useSettingsDialog();
  if (!user) return null;
  return (
    <div className="flex items-center gap-1">
    <DropdownMenu>
      <DropdownMenuTrigger className="flex min-w-0 flex-1 items-center gap-2 rounded-md p-2 text-start hover:bg-accent" data-user-menu>
        <span className="flex size-8 shrink-0 items-center justify-center rounded-full bg-foreground text-xs font-semibold text-background">
          {initialsOf(user.name)}
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-medium">{user.name}</span>
          {/* Cut only sideways: clipping both ways cuts the tall Nastaliq letters of Urdu. */}
          <span className="block overflow-x-clip text-ellipsis whitespace-nowrap text-xs text-muted-foreground">{roleLabel(t, user.role)}</span>
        </span>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start">
        <DropdownMenuLabel>
          <bdi>{user.name}</bdi> · <bdi>{roleLabel(t, user.role)}</bdi>
        </DropdownMenuLabel>
        <DropdownMenuSeparator />
        {/* Collapsed, the gear has no room: settings are in the menu instead. */}
        {compact && settings.allowed ? (
          <DropdownMenuItem onSelect={settings.open} data-user-menu-settings>{t('nav.settings')}</DropdownMenuItem>
        ) : null}
        <DropdownMenuItem onSelect={() => void navigate('/account')}>{t('layout.manageAccount')}</DropdownMenuItem>
        <DropdownMenuItem onSelect={signOutFlow.request}>{t('layout.logoutAccount')}</DropdownMenuItem>
      </DropdownMenuContent>
      {signOutFlow.dialogs}
    </DropdownMenu>
    {!compact && settings.allowed ? (
      <button
        type="button"
        className={`flex size-8 shrink-0 items-center justify-center rounded-md ${settings.isOpen ? 'bg-foreground text-background' : 'text-muted-foreground hover:bg-accent'}`}
        aria-label={t('nav.settings')}
        title={t('nav.settings')}
        aria-pressed={settings.isOpen}
        data-settings-gear={settings.isOpen ? 'open' : 'closed'}
        onClick={settings.open}
      >
        <SettingsIcon className="size-4" />
      </button>
    ) : null}
    </div>
  );
}

function NavButton({ entry, active, compact, onGo }: { entry: ScreenEntry; active: boolean; compact: boolean; onGo: (path: string) => void }) {
  const { t } = useI18n();
  const ref = useRef<HTMLButtonElement>(null);
  // A screen reached by palette, shortcut or address keeps its entry in view.
  useEffect(() => {
    const el = ref.current;
    // jsdom has no scrolling.
    if (active && el && typeof (el as Partial<HTMLElement>).scrollIntoView === 'function') el.scrollIntoView({ block: 'nearest' });
  }, [active, compact]);
  return (
    <button
      ref={ref}
      type="button"
      data-nav={entry.id}
      aria-current={active ? 'page' : undefined}
      title={compact ? t(label(entry)) : undefined}
      aria-label={compact ? t(label(entry)) : undefined}
      className={`flex w-full items-center gap-2 rounded-md px-3 py-2 text-start text-sm ${active ? 'bg-foreground text-background' : 'hover:bg-accent'}`}
      onClick={() => {
        onGo(entry.path);
      }}
    >
      {/* Collapsed, an icon: a first letter says nothing where most labels
          begin alike (the Arabic article "ال" before nearly every one). */}
      {compact ? <NavIcon id={entry.id} /> : t(label(entry))}
    </button>
  );
}

export function AppLayout() {
  const { t, dir: pageDir } = useI18n();
  const user = useAuthStore((s) => s.currentUser);
  const location = useLocation();
  const navigate = useNavigate();
  const mobile = useIsMobile();
  const [open, setOpen] = useState(readSidebarOpen);
  const [width, setWidth] = useUiPref('app.sidebarWidth');
  const logoUrl = useBusinessSettingsStore((s) => s.logoUrl);
  const accessVersion = useAccessVersion();
  const pageAllowed = useRouteGuard(accessVersion);
  useRefreshOnReturn();
  useEffect(pushBackSentinel, []);
  useEffect(() => {
    void useRoleStore.getState().fetchRoles();
  }, []);

  const path = location.pathname;
  useEffect(() => {
    rememberSubTab(path);
  }, [path]);
  const active = activeScreen(path);
  const go = useCallback((to: string) => void navigate(targetFor(to)), [navigate]);

  const toggle = useCallback(() => {
    setOpen((was) => {
      writeSidebarOpen(!was);
      return !was;
    });
  }, []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'b') {
        e.preventDefault();
        toggle();
      }
    };
    const onResize = () => {
      if (window.innerWidth < 1024 && !window.matchMedia('print').matches) setOpen(false);
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('resize', onResize);
    };
  }, [toggle]);

  const groups = useMemo(
    () =>
      SIDEBAR_GROUPS.map((g) => ({ ...g, entries: g.entries.filter((e) => isEntryVisible(e, user)) })).filter(
        (g) => g.entries.length > 0,
      ),
    // The version stands for the capability set and the role registry the filter reads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [user, accessVersion],
  );
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const screens = useMemo(() => SCREENS.filter((s) => isEntryVisible(s, user)), [user, accessVersion]);
  const [moreOpen, setMoreOpen] = useState(false);
  const signOutFlow = useSignOutFlow();
  const sidebarDescId = useId();
  const swipeScreen = useMobileHeaderStore((s) => s.swipeScreen);
  const headerRef = usePublishedHeight('--mobile-header-height');
  const navRef = usePublishedHeight('--mobile-nav-height');
  const contentRef = useRef<HTMLElement>(null);

  // One host for both layouts: crossing the phone width swaps the frame, not the page.
  return (
    <PageHost page={pageAllowed}>
      <LayoutScrollLock />
      {mobile ? narrowLayout() : wideLayout()}
    </PageHost>
  );

  function narrowLayout() {
    const bar = screens.slice(0, 4);
    const rest = screens.slice(4);
    const activeEntry = screens.find((s) => s.id === active);
    const desktopWindow = isNativeHost() && !isMobileUserAgent();
    return (
      <div className="flex h-[calc(100dvh-var(--app-titlebar-h,0px))] flex-col" data-layout="narrow">
        <header ref={headerRef} className="sticky top-0 z-10 flex h-12 items-center gap-2 border-b bg-background px-3" data-narrow-header>
          <NarrowHeaderTitle label={activeEntry ? t(label(activeEntry)) : t('auth.appName')} />
          <span className="flex-1" />
          {/* The desktop window's title bar has its own sync status, network badge and shift button. */}
          {!desktopWindow && <CloudSyncStatusPanel className="h-9 shrink-0 rounded-md" />}
          {!desktopWindow && <LanBadge />}
          {!desktopWindow && <CurrentShiftButton className="h-9 rounded-md" />}
          <WhatsNewButton className="h-9 shrink-0 rounded-md" />
          <PermittedNotificationBell />
          <PaletteButton />
        </header>
        <BranchBanner />
        <NarrowContent path={path} screens={screens} active={active} />
        {/* The bar keeps its left-to-right order in every language; each label reads in the page's direction and
            wraps onto a second line rather than being cut. */}
        <nav ref={navRef} dir="ltr" className="fixed inset-x-0 bottom-0 flex min-h-14 border-t bg-background" data-bottom-nav>
          {bar.map((s) => (
            <button
              key={s.id}
              type="button"
              data-nav={s.id}
              className={`flex min-w-0 flex-1 flex-col items-center justify-center gap-0.5 px-0.5 py-1 text-xs ${s.id === (swipeScreen ?? active) ? 'font-bold text-primary' : ''}`}
              onClick={() => { go(s.path); }}
            >
              <NavIcon id={s.id} />
              <span dir={pageDir} className="max-w-full text-center text-[11px] leading-[1.15] [overflow-wrap:anywhere]">{t(label(s))}</span>
            </button>
          ))}
          {rest.length > 0 && (
            <button type="button" className="flex min-w-0 flex-1 flex-col items-center justify-center gap-0.5 px-0.5 py-1 text-xs" data-nav="more" aria-expanded={moreOpen} onClick={() => { setMoreOpen((v) => !v); }}>
              <EllipsisIcon className="size-4 shrink-0" aria-hidden />
              <span dir={pageDir} className="max-w-full text-center text-[11px] leading-[1.15] [overflow-wrap:anywhere]">{t('nav.more')}</span>
            </button>
          )}
        </nav>
        {/* Above the bar and over the page's own floating buttons (the counter's "View cart"), so none covers a row;
            signing out ends it, as it ends the wide layout's user menu. */}
        {moreOpen && (
          <div className="fixed inset-x-0 z-50 max-h-[calc(100dvh-var(--mobile-nav-height,3.5rem)-3rem)] overflow-y-auto border-t bg-background p-3 shadow-lg" style={{ bottom: 'var(--mobile-nav-height, 3.5rem)' }} data-more-drawer>
            <div className="grid grid-cols-4 gap-2">
              {rest.map((s) => (
                <button
                  key={s.id}
                  type="button"
                  data-nav={s.id}
                  className="flex flex-col items-center gap-1 rounded-md p-2 text-center text-xs [overflow-wrap:anywhere] hover:bg-accent"
                  onClick={() => {
                    setMoreOpen(false);
                    go(s.path);
                  }}
                >
                  <NavIcon id={s.id} />
                  {t(label(s))}
                </button>
              ))}
            </div>
            <div className="mt-3 flex flex-wrap gap-2 border-t pt-3" data-more-account>
              <button
                type="button"
                className="flex flex-1 items-center justify-center gap-2 rounded-md p-2 text-sm hover:bg-accent"
                data-more-sign-out
                onClick={() => {
                  setMoreOpen(false);
                  signOutFlow.request();
                }}
              >
                <LogOutIcon className="size-4 shrink-0 rtl:-scale-x-100" aria-hidden />
                {t('layout.logoutAccount')}
              </button>
            </div>
          </div>
        )}
        {signOutFlow.dialogs}
      </div>
    );
  }

  function wideLayout() {
    const sidebarWidth = open ? clampSidebarWidth(width) : 56;
    return (
      <div className="flex h-[calc(100vh-var(--app-titlebar-h,0px))]" data-layout="wide">
        <aside
          className="relative flex shrink-0 flex-col border-e bg-muted/50"
          style={{ width: sidebarWidth }}
          data-sidebar={open ? 'open' : 'collapsed'}
          aria-label={t('common.sidebar')}
          aria-describedby={sidebarDescId}
        >
          <span id={sidebarDescId} className="sr-only">{t('common.sidebarDesc')}</span>
          <div className={open ? 'flex items-center gap-2 p-3' : 'flex flex-col items-center gap-2 p-3'}>
            {logoUrl ? <img src={logoUrl} alt="" className="size-7 rounded object-contain" data-sidebar-logo /> : <ProductMark className="size-7" />}
            {open && <span className="flex-1 font-semibold">{t('auth.appName')}</span>}
            {/* The same as Ctrl+B, for the mouse and for readers of the page. */}
            <button
              type="button"
              className="rounded-md p-1 text-muted-foreground hover:bg-accent hover:text-foreground"
              aria-label={t('common.toggleSidebar')}
              title={`${t('common.toggleSidebar')} (Ctrl+B)`}
              aria-expanded={open}
              onClick={toggle}
              data-sidebar-toggle
            >
              {open ? <PanelLeftCloseIcon className="size-4 rtl:-scale-x-100" /> : <PanelLeftOpenIcon className="size-4 rtl:-scale-x-100" />}
            </button>
          </div>
          <nav className="flex-1 space-y-3 overflow-y-auto px-2">
            {groups.map((g, i) => (
              <div key={g.labelKey ?? `group-${i}`} data-nav-group={g.labelKey ?? ''}>
                {g.labelKey && open && <div className="px-3 pb-1 text-xs font-medium text-muted-foreground">{t(g.labelKey)}</div>}
                {g.labelKey && !open && <hr className="my-1" />}
                {g.entries.map((e) => (
                  <NavButton key={e.id} entry={e} active={e.id === active} compact={!open} onGo={go} />
                ))}
              </div>
            ))}
          </nav>
          <div className="space-y-1 border-t p-2">
            <WorkspaceSwitcher compact={!open} />
            <UserMenu compact={!open} />
            {/* Without the window's title bar (a browser) the update button, the sync status and the network badge sit here. */}
            {!isNativeHost() && <UpdateIndicator className="h-8 rounded-md" />}
            {!isNativeHost() && <CloudSyncStatusPanel className="h-8 rounded-md" />}
            {!isNativeHost() && <LanBadge className="w-full justify-center" />}
          </div>
          {open && (
            <div
              className="absolute inset-y-0 end-0 w-1 cursor-col-resize hover:bg-accent"
              role="separator"
              aria-orientation="vertical"
              aria-label={t('common.resizeSidebar')}
              title={t('common.resizeSidebar')}
              data-sidebar-rail
              onPointerDown={(e) => {
                const startX = e.clientX;
                const startW = clampSidebarWidth(width);
                const rtl = document.documentElement.dir === 'rtl';
                const move = (ev: PointerEvent) => {
                  setWidth(clampSidebarWidth(startW + (rtl ? startX - ev.clientX : ev.clientX - startX)));
                };
                const up = () => {
                  window.removeEventListener('pointermove', move);
                  window.removeEventListener('pointerup', up);
                };
                window.addEventListener('pointermove', move);
                window.addEventListener('pointerup', up);
              }}
            />
          )}
        </aside>
        <div className="flex min-w-0 flex-1 flex-col">
          <BranchBanner />
          <main ref={contentRef} className={`m-2 min-h-0 flex-1 rounded-lg border bg-background ${active === 'pos' ? 'overflow-hidden' : 'overflow-auto'}`} data-content>
            <PageSlot />
          </main>
          <ScreenTransition screenId={active} panel={contentRef} />
        </div>
        <RightBar />
      </div>
    );
  }
}
