/**
 * The root: the frame every screen is drawn in, and the gate that decides on
 * every render which screen the user sees.
 */
import * as Tooltip from '@radix-ui/react-tooltip';
import { lazy, Suspense, useEffect, useLayoutEffect, useState, type ReactNode } from 'react';
import { HashRouter, useLocation, useNavigate } from 'react-router';
import { startBusinessProfileFlusher } from '../access';
import { revalidateSession } from '../auth/session';
import { useAuthStore } from '../auth/store';
import { getBusinessId } from '../data/identity';
import { setDiagnosticsUser } from '../diagnostics';
import { isNativeHost, isMobileUserAgent } from '../diagnostics/platform';
import { useSettingsStore } from '../settings/store';
import { useSyncStore } from '../sync/status';
import { TitleTooltips } from '../ui/TitleTooltips';
import { ToastHost } from '../notifications/ToastHost';
import { NotificationToasts } from '../notifications/NotificationToasts';
import { AppContextMenu } from './contextMenu/ContextMenu';
import { TitleBar } from './TitleBar';
import { BootSplash } from '../setup/BootSplash';
import { DeviceSetupScreen } from '../setup/DeviceSetupScreen';
import { BranchPicker, setOrganisationBranchSource } from '../signin/BranchPicker';
import { markWorkspaceActivated } from '../sync/branches';
import { EVICTION_EVENT, isDeviceEvicted } from '../sync/eviction';
import { isSnapshotRestorePending, readCatchUpMarker } from '../sync/restore';
import { DeviceRemovedScreen } from '../sync/screens/DeviceRemovedScreen';
import { loadOrganisationBranches } from '../sync/branchesStore';
import { isBranchCapableDevice } from '../sync/branchRows';
import { LanLoginScreen } from '../signin/LanLoginScreen';
import { useLanLiveSync } from '../lan/screens/useLanLiveSync';
import { PinLoginScreen } from '../signin/PinLoginScreen';
import { forgetPinPadPicture } from '../ui/pinPadEarly';
import { clearBranchPicked, getWorkspaces, hasPickedBranch, isOwnWorkspace, markBranchPicked } from '../workspace/workspaces';
import { PageDirection, useAppearanceEffects } from '../i18n';
import { useColorThemeEffects } from '../admin/screens/settingsHooks';
import { readStartUpStatus, releaseDeferredBoot, startUpStatusNow, type BootFailure } from './boot';
import { deferredBootReleased } from '../setup/deferredBoot';
import { startBackupSchedule } from '../admin/backup';
import { startActivityReportTimer } from '../sync/activityReport';
import { decideGate, offersBranchPicker } from './gate';
import { AppErrorBoundary, BootFailureScreen } from './screens';
import { defaultStartPath } from './startPath';

/** Inside the desktop program's own window, not on a phone. */
export function isDesktopShell(): boolean {
  return isNativeHost() && !isMobileUserAgent();
}

export function AppFrame({ children }: { children: ReactNode }) {
  // Language, direction and fonts hold from the splash on.
  useAppearanceEffects(useSettingsStore());
  useColorThemeEffects();
  // The screens go in once the router below listens (its own layout effect, which runs before this one): a
  // screen drawn in the frame's first commit may navigate from its first effects (a restored session to its
  // start path), which the router would otherwise never hear. Both commits come before the first paint.
  const [routerListens, setRouterListens] = useState(false);
  useLayoutEffect(() => {
    // Only an effect runs after the router's own: that order is the point.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setRouterListens(true);
  }, []);
  // The kit's menus, popovers, selects and tabs take the page's direction from here.
  return (
    <PageDirection>
      <AppErrorBoundary>
        <HashRouter>
          <Tooltip.Provider>
            <div className="app-frame flex min-h-screen flex-col" data-app-root style={{ ['--app-titlebar-h' as string]: isDesktopShell() ? '36px' : '0px' }}>
              {isDesktopShell() && <TitleBar />}
              {routerListens && children}
            </div>
            <ToastHost />
            <NotificationToasts />
            <TitleTooltips />
            <AppContextMenu />
          </Tooltip.Provider>
        </HashRouter>
      </AppErrorBoundary>
    </PageDirection>
  );
}

/** Sends a user who just signed in (or sits on "/") to their start path, before the paint. */
function useStartPathRedirect(): boolean {
  const user = useAuthStore((s) => s.currentUser);
  const location = useLocation();
  const navigate = useNavigate();
  // A session restored with the page keeps its path (a reload stays where it was);
  // a sign-in during the page, or the bare "/", goes to the start path.
  const [routedUserId, setRoutedUserId] = useState<string | null>(() => user?.id ?? null);
  if (!user && routedUserId !== null) setRoutedUserId(null);
  const due = user !== null && (routedUserId !== user.id || location.pathname === '/');
  useLayoutEffect(() => {
    if (!due) return;
    // An address that came in after this render (a link opened or pasted while the page started) is in the
    // window before the router hears of it: for a session that came with the page it stands.
    if (routedUserId === user.id && addressPath() !== '/') return;
    void navigate(defaultStartPath(user), { replace: true });
    // The redirect and its record belong together; the router has no hook for the pair.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setRoutedUserId(user.id);
  }, [due, user, navigate, routedUserId]);
  return due;
}

/** The path the window's address holds now (the hash router's), which the router may not have heard of yet. */
function addressPath(): string {
  const path = window.location.hash.replace(/^#/, '').split(/[?#]/)[0] ?? '';
  return path === '' ? '/' : path;
}

// The branch picker lists the organisation's shops from the branches store (cached for 30 minutes).
setOrganisationBranchSource(loadOrganisationBranches);

const loadSignedInApp = () => import('./SignedInApp');
const SignedInApp = lazy(loadSignedInApp);

function SignedIn({ redirectDue }: { redirectDue: boolean }) {
  if (redirectDue) return <BootSplash />;
  return (
    <Suspense fallback={<BootSplash />}>
      <SignedInApp />
    </Suspense>
  );
}

export interface AppRootProps {
  bootFailures?: BootFailure[];
  onRetryBoot?: () => void;
}

export function AppRoot({ bootFailures = [], onRetryBoot }: AppRootProps) {
  const settings = useSettingsStore();
  const { currentUser, isAuthenticated } = useAuthStore();
  const { setupState, catchUp } = useSyncStore();
  const client = settings.lanMode === 'client';
  // Known already when the boot answered before the first frame; read below otherwise.
  const [startUpKnown] = useState(() => (client ? undefined : startUpStatusNow()));
  const [statusReady, setStatusReady] = useState(client || startUpKnown !== undefined);
  const [hasBusiness, setHasBusiness] = useState(startUpKnown?.hasBusiness ?? true);
  const [setupReleased, setSetupReleased] = useState(false);
  const [branchPicked, setBranchPicked] = useState(hasPickedBranch);
  const [catchUpSeen, setCatchUpSeen] = useState(false);
  const [failuresPassed, setFailuresPassed] = useState(false);
  const [deviceEvicted, setDeviceEvicted] = useState(isDeviceEvicted);
  // A post-restore catch-up waiting when the page opened keeps the setup screen up until it is done.
  const [catchUpAtStart] = useState(() => readCatchUpMarker() !== undefined);
  const redirectDue = useStartPathRedirect();
  useLanLiveSync();

  // Start-up status: whether this device holds a business at all, and the first hydration decision.
  useEffect(() => {
    if (client || startUpKnown) return;
    let live = true;
    void readStartUpStatus()
      .then(({ hasBusiness: held }) => {
        if (live) setHasBusiness(held);
      })
      .catch(() => undefined)
      .finally(() => {
        if (live) setStatusReady(true);
      });
    return () => {
      live = false;
    };
  }, [client, startUpKnown]);

  // An eviction during the page announces itself on the window; the marker is read again then. Listened for
  // from the commit that draws the first screen, before it is painted: an announcement made as soon as the
  // sign-in shows must not go unheard.
  useLayoutEffect(() => {
    const recheck = () => {
      setDeviceEvicted(isDeviceEvicted());
    };
    window.addEventListener(EVICTION_EVENT, recheck);
    return () => {
      window.removeEventListener(EVICTION_EVENT, recheck);
    };
  }, []);

  // Once a catch-up has been seen it counts for the rest of the page.
  if (catchUp !== null && !catchUpSeen) setCatchUpSeen(true);

  useEffect(() => {
    setDiagnosticsUser(currentUser?.id ?? null);
  }, [currentUser]);

  // A restored or new session is checked against the users table once per user.
  const signedInId = currentUser?.id ?? null;
  useEffect(() => {
    if (signedInId && statusReady) void revalidateSession();
  }, [signedInId, statusReady]);

  // The business profile goes to the account service whenever it is online.
  useEffect(() => (client ? undefined : startBusinessProfileFlusher()), [client]);
  // The automatic backup's 30-minute check; a counter keeps no backups of its own.
  useEffect(() => (client ? undefined : startBackupSchedule()), [client]);
  // The usage report to the account service; a counter's server reports for it.
  useEffect(() => (client ? undefined : startActivityReportTimer()), [client]);

  const state = decideGate({
    deviceEvicted,
    statusReady,
    lanMode: settings.lanMode,
    sessionToken: settings.sessionToken,
    signedIn: isAuthenticated && currentUser !== null,
    setupReleased,
    setupState,
    snapshotPending: isSnapshotRestorePending(),
    catchUpAtStart,
    catchUpSeen,
    ownShopWithoutBusiness: isOwnWorkspace() && !client && !hasBusiness,
  });
  // A device that has to be set up, connected or was removed starts on that screen next time too, not on the
  // sign-in screen kept from before.
  const beforeAnyPad = state === 'device_setup_required' || state === 'client_mode_connect_required' || state === 'device_removed';
  useEffect(() => {
    if (beforeAnyPad) forgetPinPadPicture();
  }, [beforeAnyPad]);
  // The sign-in screen releases the boot's deferred work once its pad is up; any other screen at once.
  const otherThanSignIn = bootFailures.length > 0 || (state !== 'loading' && state !== 'login_required');
  useEffect(() => {
    if (otherThanSignIn) releaseDeferredBoot();
  }, [otherThanSignIn]);
  // A branch added to this device counts as set up once someone has signed in to it.
  const signedInBranch = state === 'signed_in' && !isOwnWorkspace();
  useEffect(() => {
    if (signedInBranch) void markWorkspaceActivated();
  }, [signedInBranch]);
  // The signed-in pages load while the PIN is typed, once the screen before them is drawn (the pad up, or
  // the screen that took its place): their script would otherwise be run while the pad still waits for its users.
  const beforeSignIn = state === 'login_required' || state === 'device_setup_required';
  useEffect(() => {
    if (beforeSignIn) void deferredBootReleased.then(loadSignedInApp).catch(() => undefined);
  }, [beforeSignIn]);

  // A boot that went wrong is shown before anything else, never behind sign-in.
  if (bootFailures.length > 0 && !failuresPassed) {
    return (
      <BootFailureScreen
        failures={bootFailures}
        onRetry={() => onRetryBoot?.()}
        onContinue={() => {
          setFailuresPassed(true);
        }}
      />
    );
  }

  const releaseSetup = () => {
    setSetupReleased(true);
    // The fresh start has just written the business the gate asked for.
    void getBusinessId()
      .then((id) => {
        setHasBusiness(id !== '');
      })
      .catch(() => undefined);
  };
  const pickerOffered = (picked: boolean) =>
    offersBranchPicker({
      branchPicked: picked,
      ownShopActive: isOwnWorkspace(),
      branchCount: getWorkspaces().length,
      lanClient: client,
      primaryDevice: isBranchCapableDevice(),
    });

  switch (state) {
    case 'loading':
      return <BootSplash />;
    case 'client_mode_connect_required':
      return <LanLoginScreen />;
    case 'device_setup_required':
      return <DeviceSetupScreen onRelease={releaseSetup} />;
    case 'login_required':
      if (pickerOffered(branchPicked)) {
        return (
          <BranchPicker
            onContinue={() => {
              markBranchPicked();
              setBranchPicked(true);
            }}
          />
        );
      }
      return (
        <PinLoginScreen
          onSwitchShop={
            pickerOffered(false)
              ? () => {
                  clearBranchPicked();
                  setBranchPicked(false);
                }
              : undefined
          }
        />
      );
    case 'device_removed':
      return <DeviceRemovedScreen />;
    case 'signed_in':
      return <SignedIn redirectDue={redirectDue} />;
  }
}
