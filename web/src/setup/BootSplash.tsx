/**
 * What the window shows while the application starts: the mark, how far the
 * start-up has come, and on a counter a way out to standalone mode, since a
 * counter whose server is gone would otherwise wait here. The way out uses
 * nothing but the storage, so it works before anything else has started.
 */
import { useI18n } from '../i18n';
import { ProductMark } from '../ui/ProductMark';
import { leaveCounterMode } from '../auth/session';
import { readKey } from '../workspace/storage';
import { isLanClientHere, reloadPage } from '../workspace/workspaces';
import { bootPercent, useBootProgress } from './bootProgress';

function preparingData(): boolean {
  return readKey('quillmer-pending-snapshot-fixup') !== null || readKey('quillmer-post-restore-catchup') !== null;
}

export function BootSplash() {
  const { t } = useI18n();
  const percent = bootPercent(useBootProgress());
  const client = isLanClientHere();
  return (
    <div
      className="fixed inset-0 z-[9999] flex flex-col items-center justify-center gap-5 bg-[var(--boot-bg,oklch(1_0_0))] p-6 dark:bg-[var(--boot-bg,oklch(0.141_0.005_285.823))] text-center"
      data-boot-splash
    >
      <ProductMark className="size-[120px] motion-safe:animate-pulse" />
      <div
        className="h-1 w-40 overflow-hidden rounded-full bg-muted"
        role="progressbar"
        aria-label={t('splash.initializing')}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent ?? undefined}
        data-boot-progress={percent ?? ''}
      >
        {percent === null ? (
          <div className="h-full w-1/3 rounded-full bg-muted-foreground motion-safe:animate-pulse" />
        ) : (
          // The bar fills from the start edge in either direction of writing.
          <div className="h-full rounded-full bg-foreground transition-[width] duration-300" style={{ width: `${String(percent)}%` }} />
        )}
      </div>
      {preparingData() && <p className="text-sm text-muted-foreground motion-safe:animate-pulse">{t('sync.bootPreparing')}</p>}
      {client && (
        <button
          type="button"
          className="rounded-full border border-border px-3 py-1 text-xs text-foreground hover:bg-accent"
          onClick={() => {
            leaveCounterMode();
            reloadPage();
          }}
          data-use-standalone
        >
          {t('auth.useStandaloneShort')}
        </button>
      )}
    </div>
  );
}
