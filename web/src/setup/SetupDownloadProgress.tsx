/**
 * The snapshot download bar: nothing while no download runs; otherwise the
 * phase's label with, for a known size, the percent and a bar, and without
 * one a spinner and a bar that moves without end. Reads the sync store, so
 * it can stand on its own wherever a download may be under way.
 */
import { LoaderCircleIcon } from 'lucide-react';
import { useI18n } from '../i18n';
import { formatNumber } from '../i18n/document';
import { useSyncStore } from '../sync/status';
import { ProgressBar } from '../ui/dialog/ProgressBar';
import { downloadPercent, readDownloadProgress } from './setupProgress';

const LABELS = { downloading: 'setup.stepDownloading', staging: 'setup.stepStaging' } as const;

export function SetupDownloadProgress() {
  const { t, locale } = useI18n();
  const phase = useSyncStore((s) => s.restorePhase);
  const progress = useSyncStore((s) => s.restoreProgress);
  if (phase === 'idle') return null;
  const label = t(phase === 'downloading' || phase === 'staging' ? LABELS[phase] : 'setup.stepChecking');
  const percent = downloadPercent(readDownloadProgress(progress));
  return (
    <div className="flex w-full flex-col gap-2" data-setup-download={phase}>
      {percent !== null ? (
        <>
          <div className="flex items-baseline justify-between gap-3">
            <span className="text-sm text-muted-foreground">{label}</span>
            <span className="text-2xl font-semibold tabular-nums" data-setup-download-percent>
              {formatNumber(percent, locale)}%
            </span>
          </div>
          <ProgressBar value={percent} />
        </>
      ) : (
        <>
          <div className="flex items-center gap-2 text-sm text-muted-foreground">
            <LoaderCircleIcon className="size-4 shrink-0 animate-spin" aria-hidden />
            <span>{label}</span>
          </div>
          <div className="h-1.5 w-full overflow-hidden rounded-full bg-muted" role="progressbar" data-setup-download-indeterminate>
            <div className="h-full w-1/3 animate-pulse rounded-full bg-primary" />
          </div>
        </>
      )}
    </div>
  );
}
