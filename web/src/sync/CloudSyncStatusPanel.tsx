/**
 * The cloud icon of the top bar: its face follows the network and the sync
 * phase; with sync on, pressing it opens a popover with what is waiting,
 * when changes last went and came, catch-up progress and "Sync Now".
 */
import { Cloud, CloudOff, Loader2, RefreshCw } from 'lucide-react';
import { useEffect, useState } from 'react';
import { formatNumber, useI18n } from '../i18n';
import type { MessageKey } from '../messages/types';
import { Button } from '../ui/Button';
import { ConfirmDialog, ProgressBar } from '../ui/dialog';
import { Popover, PopoverContent, PopoverTrigger } from '../ui/Popover';
import { rebuildThisDeviceFromCloud, triggerSyncNow } from './engine';
import { syncEnv } from './env';
import { isBusyPhase, syncPhase, useSyncStore, type RebaselineStep, type SyncFields, type SyncPhase } from './status';

export type OnlineState = 'online' | 'reconnecting' | 'offline';
export type Tone = 'good' | 'warn' | 'bad' | 'busy';

const RECONNECT_MS = 2_000;
const CHECK_MS = 15_000;
const RERENDER_MS = 30_000;

/** The network as the panel shows it: back online goes through 2 s of "reconnecting". */
export function useOnlineState(): OnlineState {
  const [state, setState] = useState<OnlineState>(() => (syncEnv.online() ? 'online' : 'offline'));
  useEffect(() => {
    let pending: ReturnType<typeof setTimeout> | undefined;
    let current: OnlineState = syncEnv.online() ? 'online' : 'offline';
    const set = (next: OnlineState) => {
      if (pending !== undefined) clearTimeout(pending);
      pending = undefined;
      current = next;
      setState(next);
    };
    const reconnect = () => {
      set('reconnecting');
      pending = setTimeout(() => {
        pending = undefined;
        current = 'online';
        setState('online');
      }, RECONNECT_MS);
    };
    const check = () => {
      if (!syncEnv.online()) {
        if (current !== 'offline') set('offline');
      } else if (current === 'offline') reconnect();
    };
    const offline = () => {
      set('offline');
    };
    window.addEventListener('offline', offline);
    window.addEventListener('online', reconnect);
    window.addEventListener('focus', check);
    const timer = setInterval(check, CHECK_MS);
    return () => {
      window.removeEventListener('offline', offline);
      window.removeEventListener('online', reconnect);
      window.removeEventListener('focus', check);
      clearInterval(timer);
      if (pending !== undefined) clearTimeout(pending);
    };
  }, []);
  return state;
}

/** A span as "<h>h <m>m", "<m>m" or "<1m". */
export function formatSpan(ms: number): string {
  const minutes = Math.floor(Math.max(0, ms) / 60_000);
  if (minutes < 1) return '<1m';
  const hours = Math.floor(minutes / 60);
  return hours > 0 ? `${String(hours)}h ${String(minutes % 60)}m` : `${String(minutes)}m`;
}

/** The face of the icon: the network first, then the phase. */
export function syncFace(online: OnlineState, phase: SyncPhase, state: Pick<SyncFields, 'catchUp' | 'realtime'>): { tone: Tone; label: MessageKey } {
  if (online === 'offline') return { tone: 'bad', label: 'layout.systemOffline' };
  if (online === 'reconnecting') return { tone: 'warn', label: 'layout.reconnecting' };
  switch (phase) {
    case 'disabled':
      return { tone: 'good', label: 'layout.systemOnline' };
    case 'rebaselining':
      return { tone: 'busy', label: 'sync.statusRebaselining' };
    case 'waiting':
      return { tone: 'warn', label: 'sync.statusWaitingOnPrimary' };
    case 'pushing':
      return { tone: 'busy', label: 'sync.statusPushing' };
    case 'seeding':
      return { tone: 'busy', label: 'sync.statusSeeding' };
    case 'pulling':
      return { tone: 'busy', label: state.catchUp ? 'sync.statusCatchingUp' : 'sync.statusPulling' };
    case 'hydrating':
      return { tone: 'busy', label: 'sync.statusHydrating' };
    case 'error':
      return { tone: 'bad', label: 'sync.statusError' };
    case 'offline':
      return { tone: 'warn', label: 'sync.statusOffline' };
    case 'idle':
      return { tone: 'good', label: state.realtime ? 'sync.statusLive' : 'sync.statusIdle' };
  }
}

const TONE_CLASS: Record<Tone, string> = {
  good: 'text-emerald-600',
  warn: 'text-amber-600',
  bad: 'text-destructive',
  busy: 'text-primary',
};

const STEP_KEYS: Record<RebaselineStep, MessageKey> = {
  checking: 'sync.rebaselineStepChecking',
  'waiting-pull': 'sync.rebaselineStepWaitingPull',
  preparing: 'sync.rebaselineStepPreparing',
  uploading: 'sync.rebaselineStepUploading',
  finishing: 'sync.rebaselineStepFinishing',
};

function Row({ label, children, name, danger = false }: { label: string; children: React.ReactNode; name: string; danger?: boolean }) {
  return (
    <div className="flex items-baseline justify-between gap-3 text-sm" data-sync-row={name}>
      <span className="text-muted-foreground">{label}</span>
      <span className={danger ? 'text-destructive' : 'font-medium'}>{children}</span>
    </div>
  );
}

export function CloudSyncStatusPanel({ className = 'h-full' }: { className?: string }) {
  const { t, locale } = useI18n();
  const state = useSyncStore();
  const online = useOnlineState();
  const [, setTick] = useState(0);
  const [askingRepair, setAskingRepair] = useState(false);
  const [repairing, setRepairing] = useState(false);
  useEffect(() => {
    const timer = setInterval(() => {
      setTick((n) => n + 1);
    }, RERENDER_MS);
    return () => {
      clearInterval(timer);
    };
  }, []);

  const phase = syncPhase(state);
  const face = syncFace(online, phase, state);
  const busy = isBusyPhase(phase);
  const spinning = busy || online === 'reconnecting';
  const pendingDot = state.enabled && !busy && state.pendingPush > 0;
  const now = syncEnv.now();
  const number = (n: number) => formatNumber(n, locale);
  // A span reads left to right on a right-to-left page too, so "<1m" keeps its sign in front.
  const span = (ms: number) => <span dir="ltr">{formatSpan(ms)}</span>;
  const since = (at: number | null) =>
    at === null ? (
      t('sync.never')
    ) : (
      <>
        {span(now - at)} {t('sync.ago')}
      </>
    );
  const Icon = online === 'offline' ? CloudOff : spinning ? RefreshCw : Cloud;
  const icon = <Icon className={`size-4 ${TONE_CLASS[face.tone]} ${spinning ? 'animate-spin' : ''}`} />;

  if (!state.enabled) {
    return (
      <span className={`flex w-9 items-center justify-center print:hidden ${className}`} title={t(face.label)} data-sync-status={phase}>
        {icon}
      </span>
    );
  }

  const calm = phase === 'idle' && online === 'online';
  const dueAt = state.nextPushDueAt ?? state.nextPullDueAt;
  const byTable = Object.entries(state.quarantinedByTable);
  return (
    <Popover>
      <PopoverTrigger
        aria-label={t('sync.title')}
        title={t(face.label)}
        className={`relative flex w-9 items-center justify-center hover:bg-muted print:hidden ${className}`}
        data-sync-status={phase}
      >
        {icon}
        {pendingDot && <span className="absolute end-2 top-2 size-2 rounded-full bg-amber-500" data-sync-pending-dot />}
      </PopoverTrigger>
      <PopoverContent align="end" className="w-80 space-y-3" data-sync-popover>
        <div className="flex items-center justify-between gap-2">
          <p className="font-semibold">{t('sync.title')}</p>
          <span className="rounded-full border px-2 py-0.5 text-xs" data-sync-mode>
            {t(state.realtime ? 'sync.modeRealtime' : 'sync.modePeriodic')}
          </span>
        </div>
        <p className="text-sm text-muted-foreground" data-sync-line>
          {calm ? t(state.realtime ? 'sync.modeRealtimeDesc' : 'sync.modePeriodicDesc') : t(face.label)}
        </p>
        <div className="space-y-1.5">
          <Row name="connection" label={t('sync.connection')} danger={online !== 'online'}>
            {t(online === 'online' ? 'layout.systemOnline' : online === 'reconnecting' ? 'layout.reconnecting' : 'layout.systemOffline')}
          </Row>
          <Row name="outgoing" label={t('sync.outgoing')}>
            {state.pendingPush > 0 ? `${number(state.pendingPush)} ${t('sync.changesCount')}` : t('sync.outgoingNone')}
          </Row>
          <Row name="last-sent" label={t('sync.lastSynced')}>
            {since(state.lastPushAt)}
          </Row>
          <Row name="last-received" label={t('sync.lastReceived')}>
            {since(state.lastPullAt)}
          </Row>
          {!state.realtime && dueAt !== null && (
            <Row name="next-sync" label={t('sync.nextSync')}>
              {dueAt <= now ? t('sync.syncing') : span(dueAt - now)}
            </Row>
          )}
        </div>
        {state.catchUp && (
          <div className="space-y-1" data-sync-catch-up>
            <Row name="catch-up" label={t('sync.catchingUp')}>
              {number(state.catchUp.current)} / {number(state.catchUp.total)}
            </Row>
            <ProgressBar value={state.catchUp.total > 0 ? Math.round((state.catchUp.current / state.catchUp.total) * 100) : 0} />
          </div>
        )}
        {state.rebaseline && (
          <div className="space-y-1 text-sm" data-sync-rebaseline>
            <p className="font-medium">{t('sync.rebaselineTitle')}</p>
            <p className="text-muted-foreground">{t('sync.rebaselineDesc')}</p>
            <p>
              {t(STEP_KEYS[state.rebaseline.step])} · {span(now - state.rebaseline.startedAt)}
            </p>
            {state.rebaseline.retrying && <p className="text-amber-600">{t('sync.rebaselineRetrying')}</p>}
          </div>
        )}
        {state.rebaselineWaitingOnPrimary && (
          <div className="space-y-1 text-sm">
            <p className="font-medium">{t('sync.waitingOnPrimaryTitle')}</p>
            <p className="text-muted-foreground">{t('sync.waitingOnPrimaryDesc')}</p>
          </div>
        )}
        {online !== 'online' && <p className="text-sm text-muted-foreground">{t('sync.offlineStillBackedUp')} {t('sync.offlineReassure')}</p>}
        {!state.seedComplete && <p className="text-sm text-muted-foreground">{t('sync.firstUpload')}</p>}
        {state.quarantined > 0 && (
          <p className="text-sm text-amber-700" data-sync-quarantined>
            {byTable.length > 0 ? byTable.map(([table, n]) => `${number(n)} ${table}`).join(', ') : number(state.quarantined)}{' '}
            {t('sync.quarantinedWarn')}
          </p>
        )}
        {state.quarantined > 0 && (
          <Button
            variant="outline"
            className="w-full"
            disabled={repairing || online !== 'online'}
            data-sync-repair
            onClick={() => {
              setAskingRepair(true);
            }}
          >
            {repairing && <Loader2 className="size-4 animate-spin" />}
            {t(repairing ? 'sync.repairRunning' : 'sync.repairAction')}
          </Button>
        )}
        {state.updateRequired && <p className="text-sm text-amber-700">{t('sync.updateRequiredWarn')}</p>}
        {phase === 'error' && state.lastError && (
          <p className="text-sm text-destructive" data-sync-error>
            {state.lastError}
          </p>
        )}
        <Button
          className="w-full"
          disabled={busy || online !== 'online'}
          data-sync-now
          onClick={() => {
            triggerSyncNow();
          }}
        >
          {busy ? <Loader2 className="size-4 animate-spin" /> : <RefreshCw className="size-4" />}
          {t(busy ? 'sync.syncing' : 'sync.syncNow')}
        </Button>
        <ConfirmDialog
          open={askingRepair}
          onOpenChange={setAskingRepair}
          title={t('sync.repairTitle')}
          description={t('sync.repairDesc')}
          confirmText={t('sync.repairConfirm')}
          onConfirm={() => {
            setAskingRepair(false);
            setRepairing(true);
            // A request that went through restarts the page; anything else ends "Repairing…" here.
            rebuildThisDeviceFromCloud()
              .then((done) => {
                if (!done) setRepairing(false);
              })
              .catch(() => {
                setRepairing(false);
              });
          }}
        />
      </PopoverContent>
    </Popover>
  );
}
