/**
 * The model settings page ("/ai"): the machine's facts, one card per tier
 * (download with progress, pause and resume, load, unload, remove), the
 * graphics switch, and the button that opens the assistant's window. A
 * refused remove or discard shows its text on that tier's card; the remove
 * dialog always closes.
 */
import { CheckIcon, CpuIcon, Loader2Icon, SparklesIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { listen } from '../../host';
import { useI18n, type Translator } from '../../i18n';
import {
  AlertDialog,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../../ui/AlertDialog';
import { Button } from '../../ui/Button';
import { ProgressBar } from '../../ui/dialog/ProgressBar';
import { Switch } from '../../ui/form/Switch';
import { openIvraWindow } from '../ivraWindow';
import { useAiModelStore, type ProgressPayload, type TierStatus } from '../modelStore';
import { AI_MODEL_TIERS, TIER_ORDER, formatModelSize, type AiTier } from '../tiers';

const errorText = (err: unknown): string => (typeof err === 'string' ? err : err instanceof Error ? err.message : String(err));

/** The badge of a card: the first of loaded, ready, paused, not installed that applies. */
export function tierBadge(status: TierStatus, loaded: boolean): 'loaded' | 'readyBadge' | 'paused' | 'notInstalled' {
  if (loaded) return 'loaded';
  if (status.exists) return 'readyBadge';
  if (status.incomplete) return 'paused';
  return 'notInstalled';
}

interface CardProps {
  tier: AiTier;
  t: Translator;
  opening: boolean;
  actionError: string | null;
  onOpen: (tier: AiTier) => void;
  onRemove: (tier: AiTier) => void;
  onDiscard: (tier: AiTier) => void;
}

function TierCard({ tier, t, opening, actionError, onOpen, onRemove, onDiscard }: CardProps) {
  const row = AI_MODEL_TIERS[tier];
  const status = useAiModelStore((s) => s.tierStatus[tier]);
  const loadedTier = useAiModelStore((s) => s.loadedTier);
  const isLoading = useAiModelStore((s) => s.isLoading);
  const error = useAiModelStore((s) => (s.selectedTier === tier ? s.error : null));
  const { downloadModel, cancelDownload, unloadModel } = useAiModelStore.getState();
  const loaded = loadedTier === tier;
  const downloading = status.isDownloading;
  const badge = tierBadge(status, loaded);
  const busy = opening || isLoading;
  return (
    <div
      className={`flex flex-col gap-2 rounded-xl border p-4 ${loadedTier && !loaded ? 'opacity-50' : ''}`}
      data-ai-tier={tier}
      data-ai-tier-state={badge}
    >
      <div className="flex items-center justify-between gap-2">
        <div className="min-w-0">
          <div className="flex items-center gap-1 font-semibold">
            {row.label}
            {loaded ? <CheckIcon className="size-4 text-emerald-600" /> : null}
          </div>
          <div className="text-muted-foreground text-xs">{row.modelName}</div>
        </div>
        <span className="bg-muted rounded-full px-2 py-0.5 text-xs font-medium" data-ai-badge>
          {t(`settings.ai.${badge}`)}
        </span>
      </div>
      <p className="text-muted-foreground text-xs">{row.description}</p>
      {status.exists && !downloading ? (
        <p className="text-xs" data-ai-size>
          {t('settings.ai.onDisk')} <span dir="ltr">{formatModelSize(status.size)}</span>
        </p>
      ) : null}
      {status.incomplete && !downloading ? <p className="text-xs text-amber-700">{t('settings.ai.pausedDesc')}</p> : null}
      {error ? (
        <p className="text-destructive text-xs" data-ai-error>
          {error}
        </p>
      ) : null}
      {actionError ? (
        <p className="text-destructive text-xs" data-ai-action-error>
          {actionError}
        </p>
      ) : null}
      {downloading ? (
        <div className="flex flex-col gap-1" data-ai-progress={status.downloadPct}>
          <ProgressBar value={status.downloadPct} />
          <span className="text-muted-foreground text-xs tabular-nums" dir="ltr">
            {formatModelSize(status.downloadedBytes)} / {formatModelSize(status.totalBytes)} — {status.downloadPct}%
          </span>
        </div>
      ) : null}
      <div className="mt-auto flex flex-wrap gap-2">
        {!status.exists && !downloading && !status.incomplete ? (
          <Button size="sm" data-ai-action="download" onClick={() => void downloadModel(tier)}>
            {t('settings.ai.download')}
          </Button>
        ) : null}
        {status.incomplete && !downloading ? (
          <>
            <Button size="sm" data-ai-action="resume" onClick={() => void downloadModel(tier)}>
              {t('settings.ai.resume')}
            </Button>
            <Button size="sm" variant="outline" data-ai-action="discard" onClick={() => { onDiscard(tier); }}>
              {t('settings.ai.discard')}
            </Button>
          </>
        ) : null}
        {downloading ? (
          <Button size="sm" variant="outline" data-ai-action="cancel" onClick={() => void cancelDownload()}>
            {t('common.cancel')}
          </Button>
        ) : null}
        {status.exists && !loaded && !downloading && !loadedTier ? (
          <Button size="sm" data-ai-action="open" disabled={busy} onClick={() => { onOpen(tier); }}>
            {busy ? <Loader2Icon className="animate-spin" /> : null}
            {busy ? t('settings.ai.loading') : t('settings.ai.openIvra')}
          </Button>
        ) : null}
        {loaded ? (
          <Button size="sm" variant="outline" data-ai-action="unload" onClick={() => void unloadModel()}>
            {t('settings.ai.unload')}
          </Button>
        ) : null}
        {(status.exists || status.incomplete) && !downloading ? (
          <Button size="sm" variant="destructive" data-ai-action="remove" onClick={() => { onRemove(tier); }}>
            {t('settings.ai.remove')}
          </Button>
        ) : null}
      </div>
    </div>
  );
}

export function AiSettingsPanel() {
  const { t } = useI18n();
  const systemInfo = useAiModelStore((s) => s.systemInfo);
  const loadedTier = useAiModelStore((s) => s.loadedTier);
  const useGpu = useAiModelStore((s) => s.useGpu);
  const [opening, setOpening] = useState(false);
  const [openError, setOpenError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<AiTier | null>(null);
  const [actionErrors, setActionErrors] = useState<Partial<Record<AiTier, string>>>({});

  useEffect(() => {
    const store = useAiModelStore.getState();
    void store.init().catch((err: unknown) => {
      console.warn('[ai] status could not be read:', err);
    });
    let closed = false;
    const offs: (() => void)[] = [];
    const keep = (off: () => void) => {
      if (closed) off();
      else offs.push(off);
    };
    void listen<ProgressPayload>('ai:progress', (p) => {
      useAiModelStore.getState().onProgress(p);
    }).then(keep);
    void listen<{ tier: string }>('ai:download-done', (p) => {
      void useAiModelStore.getState().onDownloadDone(p.tier);
    }).then(keep);
    void listen('ai:cancelled', () => {
      void useAiModelStore.getState().refreshStatus();
    }).then(keep);
    return () => {
      closed = true;
      for (const off of offs) off();
    };
  }, []);

  const setActionError = (tier: AiTier, text: string | null) => {
    setActionErrors((all) => {
      const { [tier]: _old, ...rest } = all;
      return text === null ? rest : { ...rest, [tier]: text };
    });
  };

  const openAssistant = async (tier: AiTier) => {
    setOpening(true);
    setOpenError(null);
    try {
      const store = useAiModelStore.getState();
      if (store.loadedTier !== tier) await store.loadModel(tier);
      await openIvraWindow();
    } catch (err) {
      setOpenError(errorText(err));
    } finally {
      setOpening(false);
    }
  };

  const discard = async (tier: AiTier) => {
    setActionError(tier, null);
    try {
      await useAiModelStore.getState().clearIncomplete(tier);
    } catch (err) {
      setActionError(tier, errorText(err));
    }
  };

  const confirmRemove = async () => {
    const tier = removing;
    if (!tier) return;
    setActionError(tier, null);
    try {
      await useAiModelStore.getState().deleteModel(tier);
    } catch (err) {
      setActionError(tier, errorText(err));
    } finally {
      setRemoving(null);
    }
  };

  return (
    <div className="flex flex-col gap-4" data-ai-panel>
      <header className="flex items-start gap-3">
        <SparklesIcon className="text-primary mt-1 size-6 shrink-0" />
        <div>
          <h2 className="text-lg font-semibold">{t('settings.ai.title')}</h2>
          <p className="text-muted-foreground text-sm">{t('settings.ai.subtitle')}</p>
        </div>
      </header>

      {systemInfo ? (
        <div className="text-muted-foreground flex flex-wrap items-center gap-x-3 gap-y-1 text-sm" data-ai-hardware>
          <CpuIcon className="size-4" />
          <span dir="ltr">{Math.round(systemInfo.ramTotalMb / 1024)} GB RAM</span>
          <span>
            <bdi>{systemInfo.cpuName}</bdi> · {systemInfo.cpuCores} {t('settings.ai.cores')}
          </span>
          {systemInfo.hasGpu ? <span className="font-medium text-emerald-700">{systemInfo.gpuName}</span> : null}
        </div>
      ) : null}

      {openError ? (
        <p className="text-destructive text-sm" data-ai-open-error>
          {t('settings.ai.failedOpen')} {openError}
        </p>
      ) : null}

      {loadedTier ? (
        <div className="flex flex-wrap items-center justify-between gap-3 rounded-xl border border-emerald-500/30 bg-emerald-500/10 p-4" data-ai-loaded-banner>
          <div>
            <div className="font-semibold">{t('settings.ai.ivraReady')}</div>
            <div className="text-muted-foreground text-sm">
              {AI_MODEL_TIERS[loadedTier].modelName} {t('settings.ai.loaded')}
            </div>
          </div>
          <Button data-ai-action="open-loaded" disabled={opening} onClick={() => void openAssistant(loadedTier)}>
            {opening ? t('settings.ai.opening') : t('settings.ai.openIvra')}
          </Button>
        </div>
      ) : null}

      <h3 className="text-muted-foreground text-xs font-semibold uppercase">{t('settings.ai.models')}</h3>
      <div className="grid gap-3 md:grid-cols-3">
        {TIER_ORDER.map((tier) => (
          <TierCard
            key={tier}
            tier={tier}
            t={t}
            opening={opening}
            actionError={actionErrors[tier] ?? null}
            onOpen={(x) => void openAssistant(x)}
            onRemove={(x) => {
              setActionError(x, null);
              setRemoving(x);
            }}
            onDiscard={(x) => void discard(x)}
          />
        ))}
      </div>

      {systemInfo?.hasGpu ? (
        <div className="flex items-center justify-between gap-3 rounded-xl border p-4" data-ai-gpu="available">
          <div>
            <div className="font-medium">{t('settings.ai.gpuAccel')}</div>
            <div className="text-muted-foreground text-xs">
              {systemInfo.gpuName || t('settings.ai.gpuDetected')}
              {useGpu && loadedTier ? ` · ${t('settings.ai.reloadToApply')}` : ''}
            </div>
          </div>
          <Switch checked={useGpu} onCheckedChange={(on) => { useAiModelStore.getState().setUseGpu(on); }} data-ai-gpu-switch />
        </div>
      ) : (
        <div className="flex items-center justify-between gap-3 rounded-xl border p-4 opacity-50" data-ai-gpu="none">
          <div>
            <div className="font-medium">{t('settings.ai.gpuAccel')}</div>
            <div className="text-muted-foreground text-xs" data-ai-cpu-only>{t('settings.ai.cpuOnly')}</div>
          </div>
          <Switch checked={false} disabled />
        </div>
      )}

      <AlertDialog open={removing !== null} onOpenChange={(open) => {
          if (!open) setRemoving(null);
        }}>
        <AlertDialogContent data-ai-remove-dialog>
          <AlertDialogHeader>
            <AlertDialogTitle>{t('settings.ai.removeTitle')}</AlertDialogTitle>
            <AlertDialogDescription>
              {t('settings.ai.removeDescPrefix')} <strong>{removing ? AI_MODEL_TIERS[removing].modelName : ''}</strong>{' '}
              {t('settings.ai.removeDescSuffix')}
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <Button variant="outline" onClick={() => { setRemoving(null); }}>
              {t('common.cancel')}
            </Button>
            <Button variant="destructive" data-ai-action="confirm-remove" onClick={() => void confirmRemove()}>
              {t('settings.ai.remove')}
            </Button>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}

export function AiSettingsPage() {
  const { t, dir } = useI18n();
  return (
    <section className="mx-auto flex w-full max-w-5xl flex-col gap-4 p-4" dir={dir} data-ai-settings-page>
      <h1 className="text-2xl font-semibold">{t('nav.ai')}</h1>
      <AiSettingsPanel />
    </section>
  );
}
