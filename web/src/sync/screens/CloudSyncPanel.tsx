/**
 * The "Cloud sync" settings section: the cloud service this device is
 * signed in to (or the form that signs it in), how this device syncs, what
 * sync is doing now, what waits and when changes last went and came, and
 * "Sync now". The status is read again every 30 seconds. A counter of a
 * local-network server has no cloud sync of its own and gets no sign-in.
 */
import { Cloud, CloudOff, Loader2, MonitorSmartphone, RefreshCw } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { formatNumber, substitute, useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { Button } from '../../ui/Button';
import { ProgressBar } from '../../ui/dialog';
import { SegmentedControl, SettingsRow, SettingsSection } from '../../ui/form';
import { readKey } from '../../workspace/storage';
import { getStoredDeviceToken } from '../account';
import { formatSpan, syncFace, useOnlineState } from '../CloudSyncStatusPanel';
import { hydrateSyncStore, reconcileCloudSyncEnablement } from '../enablement';
import { reconcileRealtimeSocket, triggerSyncNow } from '../engine';
import { syncEnv } from '../env';
import { HAS_ONLINE_DB_KEY, hasOnlineDatabase, isLanClientMode, loadCloudToken, readCloudToken, writeSyncMode, type SyncMode } from '../settings';
import { isBusyPhase, syncPhase, useSyncStore, type SyncPhase } from '../status';
import { CloudSignInCard } from './CloudSignInCard';

const REFRESH_MS = 30_000;

const PHASE_DESC: Readonly<Record<SyncPhase, MessageKey | null>> = {
  disabled: 'sync.modeOffDesc',
  idle: null,
  pushing: 'sync.busyDesc',
  pulling: 'sync.busyDesc',
  seeding: 'sync.busyDesc',
  hydrating: 'sync.busyDesc',
  rebaselining: 'sync.rebaselineDesc',
  waiting: 'sync.waitingOnPrimaryDesc',
  offline: 'sync.offlineReassure',
  error: 'sync.errorReassure',
};

/** The mode the device runs in: set by the owner, or, for a device set up before the choice existed, what its sync does. */
export function shownSyncMode(storedChoice: string | null, enabled: boolean, realtime: boolean): SyncMode {
  if (storedChoice === null) return enabled ? (realtime ? 'realtime' : 'cloud') : 'offline';
  return storedChoice === 'true' ? (realtime ? 'realtime' : 'cloud') : 'offline';
}

function Tile({ name, label, children }: { name: string; label: string; children: ReactNode }) {
  return (
    <div className="rounded-xl border bg-card p-3" data-sync-tile={name}>
      <div className="text-xs text-muted-foreground">{label}</div>
      <div className="text-base font-semibold">{children}</div>
    </div>
  );
}

export function CloudSyncPanel({ open }: { open: (section: 'devices') => void }) {
  const { t, locale } = useI18n();
  const state = useSyncStore();
  const online = useOnlineState();
  const [credential, setCredential] = useState<'unknown' | 'present' | 'absent'>('unknown');
  const [, setTick] = useState(0);
  const [changing, setChanging] = useState(false);

  useEffect(() => {
    const alive = { current: true };
    const refresh = () => {
      void hydrateSyncStore();
      setTick((n) => n + 1);
    };
    refresh();
    const timer = setInterval(refresh, REFRESH_MS);
    void (async () => {
      const device = await getStoredDeviceToken();
      if (!device) await loadCloudToken().catch(() => undefined);
      if (alive.current) setCredential(device || readCloudToken() ? 'present' : 'absent');
    })();
    return () => {
      alive.current = false;
      clearInterval(timer);
    };
  }, []);

  const phase = syncPhase(state);
  const face = syncFace(online, phase, state);
  const busy = isBusyPhase(phase);
  const mode = shownSyncMode(readKey(HAS_ONLINE_DB_KEY), state.enabled, state.realtime);
  const now = syncEnv.now();
  const number = (n: number) => formatNumber(n, locale);
  const span = (ms: number) => <span dir="ltr">{formatSpan(ms)}</span>;
  const since = (at: number | null) => (at === null ? t('sync.never') : <>{span(now - at)} {t('sync.ago')}</>);
  const dueAt = state.nextPushDueAt ?? state.nextPullDueAt;
  const desc = phase === 'idle' ? (state.realtime ? 'sync.modeRealtimeDesc' : 'sync.modeBatchedDesc') : PHASE_DESC[phase];

  const choose = async (next: SyncMode) => {
    if (next === mode || changing) return;
    setChanging(true);
    try {
      writeSyncMode(next);
      await reconcileCloudSyncEnablement();
      // Between the two cloud modes only the socket changes: open it for live, close it for batched.
      reconcileRealtimeSocket();
      await hydrateSyncStore();
    } finally {
      setChanging(false);
    }
  };

  const signInChanged = (signedIn: boolean) => {
    setCredential(signedIn ? 'present' : 'absent');
    void hydrateSyncStore();
  };

  const Icon = phase === 'disabled' || online === 'offline' ? CloudOff : busy ? RefreshCw : Cloud;
  const lanClient = isLanClientMode();
  return (
    <div className="grid gap-4" data-panel="cloud-sync" data-sync-phase={phase}>
      {credential === 'absent' && !lanClient ? (
        <div className="rounded-lg border border-amber-500/50 bg-amber-500/10 p-3 text-sm" role="note" data-sync-no-credential>
          <p className="font-medium">{t('sync.noCredentialTitle')}</p>
          <p className="text-muted-foreground">{t('sync.noCredentialDesc')}</p>
        </div>
      ) : null}
      {credential !== 'unknown' && !lanClient ? <CloudSignInCard signedIn={credential === 'present'} onChanged={signInChanged} /> : null}
      <SettingsSection title={t('sync.modeTitle')} icon={<Cloud />} description={t('sync.modeDesc')} flush>
        <SettingsRow
          label={t('sync.modeTitle')}
          description={t(mode === 'offline' ? 'sync.modeOffDesc' : mode === 'realtime' ? 'sync.modeRealtimeDesc' : 'sync.modeBatchedDesc')}
          stack
          control={
            <div data-sync-mode-choice={mode}>
              <SegmentedControl<SyncMode>
                value={mode}
                onChange={(m) => void choose(m)}
                disabled={changing}
                options={[
                  { value: 'offline', label: t('sync.modeOff') },
                  { value: 'cloud', label: t('sync.modeBatched') },
                  { value: 'realtime', label: t('sync.modeLive') },
                ]}
              />
            </div>
          }
        />
      </SettingsSection>
      <SettingsSection
        title={t('sync.title')}
        icon={<Icon className={busy ? 'animate-spin' : undefined} />}
        action={
          <div className="flex flex-wrap gap-2">
            {hasOnlineDatabase() ? (
              <Button variant="outline" size="sm" onClick={() => { open('devices'); }} data-sync-devices>
                <MonitorSmartphone /> {t('sync.manageDevices')}
              </Button>
            ) : null}
            <Button size="sm" disabled={busy || !state.enabled} onClick={() => { triggerSyncNow(); }} data-sync-panel-now>
              {busy ? <Loader2 className="animate-spin" /> : <RefreshCw />} {t(busy ? 'sync.syncing' : 'sync.syncNow')}
            </Button>
          </div>
        }
      >
        <div className="grid gap-3">
          <div>
            <p className="font-semibold" data-sync-headline>{phase === 'disabled' ? t('sync.statusDisabled') : t(face.label)}</p>
            {desc ? <p className="text-sm text-muted-foreground">{t(desc)}</p> : null}
          </div>
          {state.catchUp ? (
            <div className="grid gap-1" data-sync-panel-catch-up>
              <p className="text-sm">{substitute(t('sync.catchUpProgress'), { done: number(state.catchUp.current), total: number(state.catchUp.total) })}</p>
              <ProgressBar value={state.catchUp.total > 0 ? Math.round((state.catchUp.current / state.catchUp.total) * 100) : 0} />
            </div>
          ) : null}
          <div className="grid grid-cols-2 gap-2 md:grid-cols-4">
            <Tile name="waiting" label={t('sync.tileWaiting')}>
              {state.pendingPush > 0 ? `${number(state.pendingPush)} ${t('sync.changesCount')}` : t('sync.everythingSent')}
            </Tile>
            <Tile name="last-sent" label={t('sync.tileLastSent')}>{since(state.lastPushAt)}</Tile>
            <Tile name="last-received" label={t('sync.tileLastReceived')}>{since(state.lastPullAt)}</Tile>
            <Tile name="next-sync" label={t('sync.tileNextSync')}>
              {state.realtime ? t('sync.tileNextRealtime') : dueAt === null ? '—' : dueAt <= now ? t('sync.syncing') : span(dueAt - now)}
            </Tile>
          </div>
          {state.enabled && !state.seedComplete ? <p className="text-sm text-amber-700 dark:text-amber-400" data-sync-notice="seed">{t('sync.firstUploadPending')}</p> : null}
          {state.quarantined > 0 ? (
            <p className="text-sm text-amber-700 dark:text-amber-400" data-sync-notice="quarantined">{substitute(t('sync.quarantinedCount'), { count: number(state.quarantined) })}</p>
          ) : null}
          {state.updateRequired ? <p className="text-sm text-amber-700 dark:text-amber-400" data-sync-notice="update">{t('sync.updateRequiredWarn')}</p> : null}
          {state.lastError ? (
            <p className="text-sm text-destructive" data-sync-notice="error">
              {t('sync.lastErrorLabel')}: <span dir="auto">{state.lastError}</span>
            </p>
          ) : null}
        </div>
      </SettingsSection>
    </div>
  );
}
