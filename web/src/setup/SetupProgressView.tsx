/**
 * The device setup screen while the business's data is on its way: the
 * snapshot download, then the catch-up on the latest changes, then the
 * ready state. It keeps asking (hydration and a pull at once and every
 * 5 s, an extra pull every 10 s), counts the changes applied since it
 * opened, says when something holds it up (offline, an update needed, or
 * 45 s without any change), and lets the device go once it is caught up:
 * with a reload after a short ready state when changes came in, at once
 * when there was nothing to apply (unless the data is still expected).
 *
 * Sync failures never end the screen; they are shown under a problem.
 */
import { CheckCircle2Icon, DownloadIcon, RefreshCwIcon, TriangleAlertIcon, WifiOffIcon } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { isMobileUserAgent, isNativeHost } from '../diagnostics/platform';
import { useI18n } from '../i18n';
import { formatNumber } from '../i18n/document';
import { substitute } from '../i18n/lookup';
import { mergeClassNames } from '../lib/classNames';
import { triggerPullNow, triggerSyncNow } from '../sync/engine';
import { reconcileHydration } from '../sync/hydration';
import { clearCatchUpMarker, isSnapshotRestorePending, readCatchUpMarker } from '../sync/restore';
import { syncEnv } from '../sync/env';
import { useSyncStore } from '../sync/status';
import { Button } from '../ui/Button';
import { ProgressBar } from '../ui/dialog/ProgressBar';
import { reloadPage } from '../workspace/workspaces';
import { SetupCard } from '../ui/SetupCard';
import { SetupDownloadProgress } from './SetupDownloadProgress';
import { EXTRA_PULL_MS, READY_RELOAD_MS, RECHECK_MS, STALL_MS, progressModel, type HeaderIcon, type RailStep } from './setupProgress';

/** What the view asks of its surroundings; tests put their own in place. */
export interface SetupProgressDeps {
  setTimer: (fn: () => unknown, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  reconcile: () => Promise<unknown>;
  pullNow: () => void;
  syncNow: () => void;
  fixupPending: () => boolean;
  reload: () => void;
  /** The desktop program restarts itself after a restore; a phone or tablet must be reopened by hand. */
  desktop: () => boolean;
}

export const DEFAULT_SETUP_PROGRESS_DEPS: SetupProgressDeps = {
  setTimer: (fn, ms) => syncEnv.setTimer(fn, ms),
  clearTimer: (handle) => {
    syncEnv.clearTimer(handle);
  },
  reconcile: () => reconcileHydration(),
  pullNow: triggerPullNow,
  syncNow: triggerSyncNow,
  fixupPending: isSnapshotRestorePending,
  reload: reloadPage,
  desktop: () => isNativeHost() && !isMobileUserAgent(),
};

const RAIL: readonly { step: RailStep; label: 'setup.railData' | 'setup.railChanges' | 'setup.railReady' }[] = [
  { step: 'data', label: 'setup.railData' },
  { step: 'changes', label: 'setup.railChanges' },
  { step: 'ready', label: 'setup.railReady' },
];

function HeaderMark({ icon }: { icon: HeaderIcon }) {
  const common = 'size-10';
  if (icon === 'done') return <CheckCircle2Icon className={mergeClassNames(common, 'text-emerald-600')} aria-hidden />;
  if (icon === 'offline') return <WifiOffIcon className={mergeClassNames(common, 'text-rose-600')} aria-hidden />;
  if (icon === 'warning') return <TriangleAlertIcon className={mergeClassNames(common, 'text-amber-600')} aria-hidden />;
  return <DownloadIcon className={mergeClassNames(common, 'animate-pulse text-sky-600')} aria-hidden />;
}

function Rail({ current }: { current: RailStep }) {
  const { t } = useI18n();
  const at = RAIL.findIndex((r) => r.step === current);
  return (
    <ol className="flex w-full items-center gap-2 text-xs" data-setup-rail={current}>
      {RAIL.map((r, i) => {
        const state = i < at ? 'done' : i === at ? 'current' : 'upcoming';
        return (
          <li key={r.step} className="flex flex-1 flex-col items-center gap-1" data-rail-step={r.step} data-state={state}>
            <span
              className={mergeClassNames(
                'h-1.5 w-full rounded-full',
                state === 'upcoming' ? 'bg-muted' : 'bg-primary',
                state === 'current' && 'animate-pulse',
              )}
            />
            <span className={state === 'upcoming' ? 'text-muted-foreground' : 'font-medium'}>{t(r.label)}</span>
          </li>
        );
      })}
    </ol>
  );
}

export interface SetupProgressViewProps {
  onRelease: () => void;
  deps?: SetupProgressDeps;
}

export function SetupProgressView({ onRelease, deps: given }: SetupProgressViewProps) {
  const { t, locale } = useI18n();
  const [deps] = useState(() => given ?? DEFAULT_SETUP_PROGRESS_DEPS);
  const sync = useSyncStore();
  const [marker] = useState(readCatchUpMarker);
  const [firstCursor, setFirstCursor] = useState<number | null>(() => sync.tail?.cursor ?? null);
  const [fixupPending, setFixupPending] = useState(deps.fixupPending);
  const [retrying, setRetrying] = useState(false);
  const [ready, setReady] = useState(false);
  // The view counts as stalled while the change it last saw is the one the 45 s timer was armed for.
  const changeKey = `${String(sync.tail?.cursor ?? '-')}|${String(sync.pullActive)}|${sync.restorePhase}`;
  const [stalledAt, setStalledAt] = useState<string | null>(null);
  const live = useRef(true);
  const released = useRef(false);

  if (firstCursor === null && sync.tail) setFirstCursor(sync.tail.cursor);
  const model = progressModel({
    setupState: sync.setupState,
    restorePhase: sync.restorePhase,
    tail: sync.tail,
    pullActive: sync.pullActive,
    offline: sync.offline,
    updateRequired: sync.updateRequired,
    rebuilding: sync.rebuilding,
    fixupPending,
    baseline: marker?.fromSeq ?? firstCursor,
    stalled: stalledAt === changeKey,
    ready,
    desktop: deps.desktop(),
  });
  const releasable = !model.dataPhase && model.caughtUp;
  // Changes came in while the screen was open: the ready state, then a reload into them.
  if (releasable && model.applied > 0 && !ready) setReady(true);
  const releaseAtOnce = releasable && !ready && model.applied === 0 && sync.setupState !== 'loading';

  useEffect(() => {
    live.current = true;
    let recheckTimer: unknown;
    let pullTimer: unknown;
    const recheck = () => {
      recheckTimer = deps.setTimer(recheck, RECHECK_MS);
      deps.pullNow();
      void deps
        .reconcile()
        .catch(() => undefined)
        .then(() => {
          if (live.current) setFixupPending(deps.fixupPending());
        });
    };
    const extraPull = () => {
      pullTimer = deps.setTimer(extraPull, EXTRA_PULL_MS);
      deps.pullNow();
    };
    recheck();
    pullTimer = deps.setTimer(extraPull, EXTRA_PULL_MS);
    return () => {
      live.current = false;
      deps.clearTimer(recheckTimer);
      deps.clearTimer(pullTimer);
    };
  }, [deps]);

  useEffect(() => {
    const timer = deps.setTimer(() => {
      setStalledAt(changeKey);
    }, STALL_MS);
    return () => {
      deps.clearTimer(timer);
    };
  }, [deps, changeKey]);

  useEffect(() => {
    if (!ready) return;
    clearCatchUpMarker();
    const timer = deps.setTimer(deps.reload, READY_RELOAD_MS);
    return () => {
      deps.clearTimer(timer);
    };
  }, [deps, ready]);

  useEffect(() => {
    if (!releaseAtOnce || released.current) return;
    released.current = true;
    clearCatchUpMarker();
    onRelease();
  }, [releaseAtOnce, onRelease]);

  const retry = async () => {
    setRetrying(true);
    try {
      deps.syncNow();
    } catch {
      // A failed request shows again on the next check; the retry goes on.
    }
    await deps.reconcile().catch(() => undefined);
    if (!live.current) return;
    setFixupPending(deps.fixupPending());
    setRetrying(false);
  };

  const skip = () => {
    clearCatchUpMarker();
    onRelease();
  };

  const spinning = retrying || sync.pullActive;
  const number = (n: number) => formatNumber(n, locale);
  return (
    <SetupCard data-device-setup="progress" data-setup-title={model.title}>
      <div className="flex w-full flex-col items-center gap-2 text-center">
        <HeaderMark icon={model.icon} />
        <h2 className="text-xl font-semibold" data-setup-heading>
          {t(`setup.${model.title}`)}
        </h2>
        <p className="text-sm text-muted-foreground" data-setup-desc>
          {t(`setup.${model.desc}`)}
        </p>
      </div>
      <Rail current={model.rail} />
      {!ready && (
        <div className="flex w-full flex-col gap-3">
          <SetupDownloadProgress />
          {!model.dataPhase && model.percent !== null && (
            <div className="flex flex-col gap-1" data-setup-applied>
              <div className="flex items-baseline justify-between gap-3 text-sm">
                <span data-setup-applied-count>{substitute(t('setup.applied'), { current: number(model.applied), total: number(model.total) })}</span>
                <span className="font-semibold tabular-nums" data-setup-applied-percent>
                  {number(model.percent)}%
                </span>
              </div>
              <ProgressBar value={model.percent} />
            </div>
          )}
          {!model.dataPhase && sync.quarantined > 0 && (
            <p className="text-xs text-amber-700 dark:text-amber-300" data-setup-set-aside>
              {substitute(t('setup.someChangesSetAside'), { count: number(sync.quarantined) })}
            </p>
          )}
          {sync.rebuilding && (
            <div className="flex flex-col gap-1 text-sm" data-setup-rebuild>
              <p>{t('setup.rebuildSafety')}</p>
              {sync.rebuildBackup && (
                <p>
                  {t('setup.rebuildBackupSaved')}{' '}
                  <span className="font-mono text-xs break-all" dir="ltr" data-setup-rebuild-backup>
                    {sync.rebuildBackup}
                  </span>
                </p>
              )}
              {sync.rebuildUnsent > 0 && (
                <p className="text-rose-700 dark:text-rose-300" role="alert">
                  {substitute(t('setup.rebuildUnsentWarn'), { count: number(sync.rebuildUnsent) })}
                </p>
              )}
            </div>
          )}
        </div>
      )}
      {model.reopenNeeded ? (
        <p className="w-full rounded-md border border-sky-200 bg-sky-50 p-3 text-sm font-medium text-sky-900 dark:border-sky-900 dark:bg-sky-950 dark:text-sky-100" data-setup-reopen>
          {t('setup.reopenStep')}
        </p>
      ) : (
        model.problem && (
          <div className="flex w-full flex-col items-center gap-2" data-setup-problem={model.problem}>
            <Button onClick={() => void retry()} disabled={spinning} data-setup-retry>
              <RefreshCwIcon className={mergeClassNames('size-4', spinning && 'animate-spin')} aria-hidden />
              {t('setup.retry')}
            </Button>
            {sync.setupState !== 'loading' && (
              <Button variant="link" onClick={skip} data-setup-skip>
                {t('setup.skip')}
              </Button>
            )}
            {sync.lastError && (
              <p className="text-xs break-words text-muted-foreground" data-setup-last-error>
                {sync.lastError}
              </p>
            )}
          </div>
        )
      )}
    </SetupCard>
  );
}
