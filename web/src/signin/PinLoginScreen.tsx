/**
 * The sign-in screen: pick a user, type the PIN, see the countdown after
 * too many wrong PINs. The users service decides; the lockout mirror here
 * only drives what the pad shows.
 */
import { LoaderCircleIcon, ServerIcon } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  clearLockoutMirror,
  getPinLockoutRemaining,
  isLockedOut,
  readLockoutMirror,
  recordLockoutMirrorFailure,
} from '../access/pin';
import { nowMs } from '../access/clock';
import { roleLabel } from '../access/roleLabel';
import { getAllUsers, signInUsersAlreadyRead, takeSignInUsers, verifyPin, type UserRow } from '../access/users';
import { releaseDeferredBoot, whenDeferredBootDone } from '../setup/deferredBoot';
import { readLastUserId, preselectUserId, refreshLastUserId, rememberLastUserId, signInContext } from '../auth/context';
import { clearLanSession } from '../auth/session';
import { useAuthStore } from '../auth/store';
import { useI18n } from '../i18n';
import { substitute } from '../i18n/lookup';
import { AdminSetupScreen, SUCCESS_HOLD_MS } from '../setup/AdminSetupScreen';
import { RestoreChoice } from '../setup/RestoreChoice';
import { RestoreBackupScreen } from '../setup/RestoreBackupScreen';
import { SetupCard } from '../ui/SetupCard';
import { useSettingsStore } from '../settings/store';
import { Button } from '../ui/Button';
import { Label, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../ui/form';
import { isOwnWorkspace, OWN_WORKSPACE_ID, reloadPage, shouldOfferShopSwitch, switchWorkspace } from '../workspace/workspaces';
import { isBranchCapableDevice } from '../sync/branchRows';
import { Flash, useFlash } from './flash';
import { PinPad } from '../ui/PinPad';
import { keepSignInPictureSoon } from './pinPadPicture';

/** Digits of a sign-in PIN. */
const PIN_LENGTH = 5;

/** Wrong PINs allowed before the first lock; the attempts text counts down to it. */
const ATTEMPTS_BEFORE_LOCK = 3;
/** A lock is let go a moment after it ends, so the countdown has shown zero. */
const UNLOCK_GRACE_MS = 50;

type Phase = 'loading' | 'list' | 'adminSetup' | 'noSignInUsers' | 'restore';

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

function focusAppWindow(): void {
  try {
    window.focus();
  } catch {
    // focus is a courtesy: typed digits still reach the pad once clicked
  }
}

export function PinLoginScreen({ onSwitchShop }: { onSwitchShop?: () => void }) {
  const { t } = useI18n();
  const lanMode = useSettingsStore((s) => s.lanMode);
  const serverHost = useSettingsStore((s) => s.serverHost);
  const client = lanMode === 'client';
  const context = signInContext(lanMode, serverHost);

  // The list read while the start-up ran draws the pad in the first frame; the read below then answers it again.
  const [firstList] = useState(() => {
    const list = client ? undefined : signInUsersAlreadyRead();
    return list && list.length > 0 ? list : undefined;
  });
  const [phase, setPhase] = useState<Phase>(firstList ? 'list' : 'loading');
  // The step "Back" on the restore screen returns to.
  const [restoreFrom, setRestoreFrom] = useState<Phase>('list');
  const [users, setUsers] = useState<UserRow[]>(firstList ?? []);
  const [selectedId, setSelectedId] = useState<string | null>(() =>
    firstList ? preselectUserId(firstList.map((u) => u.id), readLastUserId(lanMode, serverHost)) : null,
  );
  const [pinError, setPinError] = useState('');
  const [verifying, setVerifying] = useState(false);
  const [success, setSuccess] = useState(false);
  const [lockedUntil, setLockedUntil] = useState(0);
  const [userListOpen, setUserListOpen] = useState(false);
  const [flash, showFlash] = useFlash();
  const signInTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    focusAppWindow();
    window.addEventListener('focus', focusAppWindow);
    return () => {
      window.removeEventListener('focus', focusAppWindow);
      clearTimeout(signInTimer.current);
    };
  }, []);

  /** A counter whose server gives no users goes back to the server sign-in. */
  const serverUnreachable = useCallback(() => {
    showFlash(substitute(t('auth.cannotReach'), { host: serverHost }), 'error');
    clearLanSession();
  }, [serverHost, showFlash, t]);

  // Loads the sign-in list on opening, and again after the first administrator was made.
  const [loadRound, setLoadRound] = useState(0);
  useEffect(() => {
    const closed = new AbortController();
    const land = (fn: () => void) => {
      if (!closed.signal.aborted) fn();
    };
    void (async () => {
      try {
        // The user chosen is the one the next start would choose: another tab may have signed someone in since
        // this page read its storage. A list read ahead by this start came with that read, so it is fresh already.
        const readThisStart = signInUsersAlreadyRead() !== undefined;
        const [list] = await Promise.all([takeSignInUsers(), readThisStart ? undefined : refreshLastUserId(lanMode, serverHost)]);
        if (list.length > 0) {
          land(() => {
            setUsers(list);
            setSelectedId(preselectUserId(list.map((u) => u.id), readLastUserId(lanMode, serverHost)));
            setPhase('list');
          });
          return;
        }
        if (client) {
          land(() => {
            serverUnreachable();
            setPhase('list');
          });
          return;
        }
        // A free administrator only for a business that has no users at all;
        // one whose users are all switched off must not be taken over this way.
        const anyUser = (await getAllUsers()).length > 0;
        land(() => {
          setPhase(anyUser ? 'noSignInUsers' : 'adminSetup');
        });
      } catch (err) {
        console.error('Failed to load users:', err);
        land(() => {
          if (client) serverUnreachable();
          setUsers([]);
          setPhase('list');
        });
      }
    })().finally(() => {
      // The pad (or what stands in its place) is up: the boot's deferred work may start.
      releaseDeferredBoot();
    });
    return () => {
      closed.abort();
    };
  }, [client, lanMode, serverHost, serverUnreachable, loadRound]);

  // Each user (in each place) has their own lock; the pad shows the chosen one's.
  const lockSource = `${context}\n${selectedId ?? ''}`;
  const [lockSourceSeen, setLockSourceSeen] = useState<string | null>(null);
  if (lockSourceSeen !== lockSource) {
    setLockSourceSeen(lockSource);
    const record = selectedId ? readLockoutMirror(context, selectedId) : null;
    setLockedUntil(record && isLockedOut(record) ? record.lockedUntil : 0);
  }

  useEffect(() => {
    if (!lockedUntil) return;
    const timer = setTimeout(() => {
      setLockedUntil(0);
    }, Math.max(0, lockedUntil - nowMs()) + UNLOCK_GRACE_MS);
    return () => {
      clearTimeout(timer);
    };
  }, [lockedUntil]);

  // The screen standing idle is the next start's first picture.
  const idle =
    phase === 'list' && users.some((u) => u.id === selectedId) && !verifying && !success && !(lockedUntil > nowMs()) && !pinError && !flash && !userListOpen;
  useEffect(
    () => (idle && selectedId ? keepSignInPictureSoon(selectedId, PIN_LENGTH, users.map((u) => u.id)) : undefined),
    [idle, selectedId, users],
  );

  /** Checks the PIN of the user whose pad it was typed on, whoever is chosen by the time it is checked. */
  const submit = async (userId: string, pin: string) => {
    if (verifying || success) return;
    const mirror = readLockoutMirror(context, userId);
    if (isLockedOut(mirror)) {
      setLockedUntil(mirror.lockedUntil);
      return;
    }
    setPinError('');
    setVerifying(true);
    try {
      // The signed-in pages need the roles and the ledger's accounts the boot left for after the pad.
      releaseDeferredBoot();
      await whenDeferredBootDone();
      const row = await verifyPin(userId, pin);
      if (row) {
        clearLockoutMirror(context, userId);
        setSuccess(true);
        rememberLastUserId(userId, lanMode, serverHost);
        signInTimer.current = setTimeout(() => {
          useAuthStore.getState().login(row);
        }, SUCCESS_HOLD_MS);
        return;
      }
      const record = recordLockoutMirrorFailure(context, userId);
      if (isLockedOut(record)) {
        setLockedUntil(record.lockedUntil);
      } else {
        // The service decides: a lock the mirror lost (cleared storage) still shows.
        const remaining = await getPinLockoutRemaining(userId);
        if (remaining > 0) {
          setLockedUntil(nowMs() + remaining);
        } else {
          const left = Math.max(0, ATTEMPTS_BEFORE_LOCK - record.attempts);
          setPinError(left > 1 ? substitute(t('auth.incorrectPinAttempts'), { n: left }) : left === 1 ? t('auth.incorrectPinLastAttempt') : t('auth.incorrectPin'));
        }
      }
    } catch (err) {
      console.error('Login failed:', err);
      setPinError(t('auth.loginError'));
    } finally {
      setVerifying(false);
    }
  };

  const backToHeadOffice = () => {
    try {
      switchWorkspace(OWN_WORKSPACE_ID);
    } catch (err) {
      showFlash(errorText(err), 'error');
    }
  };

  // The page comes back as a counter, on the server sign-in.
  const connectLan = () => {
    useSettingsStore.getState().setLanMode('client');
    reloadPage();
  };

  const branch = !isOwnWorkspace();
  const offerSwitch = !branch && !client && onSwitchShop !== undefined && shouldOfferShopSwitch() && isBranchCapableDevice();
  const actions = (
    <div className="flex w-full flex-wrap justify-center gap-2" data-sign-in-actions>
      <Flash message={flash} />
      {branch ? (
        <Button variant="ghost" size="sm" onClick={backToHeadOffice} data-action="back-to-head-office">
          {t('workspace.backToHeadOffice')}
        </Button>
      ) : (
        <>
          {offerSwitch && (
            <Button variant="ghost" size="sm" onClick={onSwitchShop} data-action="switch-shop">
              {t('workspace.switchTo')}
            </Button>
          )}
          {/* This device's own shop may be brought back from a backup before anyone signs in. */}
          {!client && phase === 'list' && (
            <Button variant="ghost" size="sm" onClick={() => { setRestoreFrom('list'); setPhase('restore'); }} data-action="restore-backup">
              {t('setup.restoreTitle')}
            </Button>
          )}
          {client ? (
            <Button variant="ghost" size="sm" onClick={clearLanSession} data-action="change-server">
              {t('auth.changeServer')}
            </Button>
          ) : (
            <Button variant="ghost" size="sm" onClick={connectLan} data-action="connect-lan">
              {t('auth.connectLAN')}
            </Button>
          )}
        </>
      )}
    </div>
  );

  if (phase === 'adminSetup') {
    return (
      <AdminSetupScreen
        footer={actions}
        onComplete={() => {
          setPhase('loading');
          setLoadRound((n) => n + 1);
        }}
      />
    );
  }

  const selected = users.find((u) => u.id === selectedId);
  const locked = lockedUntil > nowMs();

  return (
    <SetupCard subtitle={t(client ? 'auth.serverLogin' : 'auth.terminalLogin')} data-pin-login={phase}>
      {client && (
        <div className="flex w-full items-center gap-3 rounded-lg border border-border p-3 text-sm" data-connected-server>
          <ServerIcon className="size-5 text-muted-foreground" aria-hidden />
          <span className="min-w-0">
            <span className="block text-xs text-muted-foreground">{t('auth.connectedServer')}</span>
            <span className="block truncate font-medium" dir="ltr">
              {serverHost || t('auth.lanServer')}
            </span>
          </span>
        </div>
      )}

      {phase === 'loading' && <LoaderCircleIcon className="size-8 animate-spin text-muted-foreground" aria-label={t('common.loadingAria')} />}

      {phase === 'noSignInUsers' && (
        // Every user is switched off or barred from signing in: nobody may take the
        // business over from here, so the way on is the business's own data.
        <div className="flex w-full flex-col gap-3" data-no-sign-in-users>
          <div className="flex w-full flex-col gap-2">
            <Label htmlFor="sign-in-user">{t('auth.selectUser')}</Label>
            <Select value="" disabled>
              <SelectTrigger id="sign-in-user" className="w-full" data-user-select>
                <SelectValue placeholder={t('auth.selectPlaceholder')} />
              </SelectTrigger>
              <SelectContent />
            </Select>
          </div>
          <RestoreChoice onClick={() => { setRestoreFrom('noSignInUsers'); setPhase('restore'); }} />
        </div>
      )}

      {phase === 'restore' && <RestoreBackupScreen onBack={() => { setPhase(restoreFrom); }} />}

      {phase === 'list' && (
        <>
          <div className="flex w-full flex-col gap-2">
            <Label htmlFor="sign-in-user">{t('auth.selectUser')}</Label>
            <Select
              value={selectedId ?? ''}
              onValueChange={(id) => {
                setSelectedId(id);
                setPinError('');
              }}
              open={userListOpen}
              onOpenChange={setUserListOpen}
              disabled={verifying || success}
            >
              <SelectTrigger id="sign-in-user" className="w-full" data-user-select>
                <SelectValue placeholder={t('auth.selectPlaceholder')}>
                  {selected ? (
                    <span>
                      <bdi>{selected.name}</bdi> - <bdi>{roleLabel(t, selected.role)}</bdi>
                    </span>
                  ) : undefined}
                </SelectValue>
              </SelectTrigger>
              {/* Drawn only while open: the trigger shows the chosen user itself, and a closed list drawn
                  off screen would draw the whole screen over again before the pad could take a digit. */}
              {userListOpen && (
                <SelectContent>
                  {users.map((u) => (
                    <SelectItem key={u.id} value={u.id} data-user-option={u.id}>
                      {/* Name and role as boxes in the page's direction: a name in one script
                          and a role in another must not run together or swap sides. */}
                      <span className="flex items-baseline gap-2">
                        <bdi className="font-medium">{u.name}</bdi>
                        <bdi className="text-xs text-muted-foreground" data-user-role>
                          {roleLabel(t, u.role)}
                        </bdi>
                      </span>
                    </SelectItem>
                  ))}
                </SelectContent>
              )}
            </Select>
          </div>
          {/* One pad per user: digits typed for one are never completed or checked for another. */}
          <PinPad
            key={selectedId ?? ''}
            maxLength={PIN_LENGTH}
            earlyFor={selectedId ?? undefined}
            onComplete={(pin) => {
              if (selectedId) void submit(selectedId, pin);
            }}
            errorText={pinError}
            isVerifying={verifying}
            isSuccess={success}
            lockedUntil={lockedUntil}
          />
          {client && locked && <p className="text-center text-sm text-muted-foreground">{t('auth.forgotPin.askAdminClient')}</p>}
        </>
      )}

      {actions}
    </SetupCard>
  );
}
