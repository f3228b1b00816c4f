/**
 * The update button of the title bar: its look follows the update store, its
 * popover says what is going on and offers the one next step, and a dialog
 * says so once a downloaded update is ready to install.
 */
import { Download, Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, ProgressBar } from '../../ui/dialog';
import { Popover, PopoverContent, PopoverTrigger } from '../../ui/Popover';
import { RECHECK_MS, UPDATE_CHECKED_KEY, useUpdateStore, type UpdateStatus } from './store';

type Suffix = 'checking' | 'available' | 'downloading' | 'downloaded' | 'installing' | 'upToDate' | 'offline' | 'error' | 'default';

export function statusSuffix(status: UpdateStatus): Suffix {
  if (status === 'up-to-date') return 'upToDate';
  if (status === 'idle') return 'default';
  return status;
}

const BUSY: readonly UpdateStatus[] = ['checking', 'downloading', 'installing'];

const sessionChecked = (): boolean => {
  try {
    return sessionStorage.getItem(UPDATE_CHECKED_KEY) === '1';
  } catch {
    return false;
  }
};
const markSessionChecked = () => {
  try {
    sessionStorage.setItem(UPDATE_CHECKED_KEY, '1');
  } catch {
    // A page without session storage checks again next time.
  }
};

/** The silent check at first mount (once a page session) and every hour while online. */
function useSilentChecks(): void {
  useEffect(() => {
    const s = useUpdateStore.getState();
    const staleHandle = (s.status === 'available' || s.status === 'downloaded') && !s.pendingUpdate;
    if (!sessionChecked() || staleHandle) {
      markSessionChecked();
      void s.checkUpdates(true);
    }
    const timer = setInterval(() => {
      if (navigator.onLine) void useUpdateStore.getState().checkUpdates(true);
    }, RECHECK_MS);
    return () => {
      clearInterval(timer);
    };
  }, []);
}

/** The one next step for the update, as a full-width button: check, download, install, or what is under way. */
function UpdateAction() {
  const { t } = useI18n();
  const status = useUpdateStore((s) => s.status);
  const store = useUpdateStore.getState();
  const busy = BUSY.includes(status);
  const checkLabel: MessageKey =
    status === 'error'
      ? 'updates.retry'
      : status === 'offline'
        ? 'updates.tryAgain'
        : status === 'up-to-date'
          ? 'updates.checkAgain'
          : 'updates.checkForUpdates';
  return busy ? (
    <Button disabled className="w-full" data-update-action="busy">
      <Loader2 className="size-4 animate-spin" />
      {t(status === 'checking' ? 'updates.checking' : status === 'downloading' ? 'updates.downloading' : 'updates.installing')}
    </Button>
  ) : status === 'available' ? (
    <Button className="w-full" data-update-action="download" onClick={() => void store.installUpdate()}>
      {t('updates.download')}
    </Button>
  ) : status === 'downloaded' ? (
    <Button className="w-full" data-update-action="install" onClick={() => void store.applyUpdate()}>
      {t('updates.restartInstall')}
    </Button>
  ) : (
    <Button variant="outline" className="w-full" data-update-action="check" onClick={() => void store.checkUpdates(false)}>
      {t(checkLabel)}
    </Button>
  );
}

/** What's New's row: where the update stands and its next step, the same as the title bar's popover. */
export function UpdateRow() {
  const { t } = useI18n();
  const status = useUpdateStore((s) => s.status);
  const error = useUpdateStore((s) => s.error);
  const updateVersion = useUpdateStore((s) => s.updateVersion);
  const suffix = statusSuffix(status);
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 rounded-lg border p-3" data-update-row={status}>
      <div className="min-w-0 flex-1">
        <p className="font-medium">
          {t(`updates.title.${suffix}`)}
          {(status === 'available' || status === 'downloaded') && updateVersion ? <span className="ms-1" dir="ltr">v{updateVersion}</span> : null}
        </p>
        <p className="text-sm text-muted-foreground">{status === 'error' ? (error ?? t('updates.desc.error')) : t(`updates.desc.${suffix}`)}</p>
      </div>
      <div className="w-full sm:w-56">
        <UpdateAction />
      </div>
    </div>
  );
}

/** `className` sets the trigger's height as well: the title bar's fills the bar, the sidebar's is a row. */
export function UpdateIndicator({ className = 'h-full' }: { className?: string }) {
  const { t } = useI18n();
  const status = useUpdateStore((s) => s.status);
  const progress = useUpdateStore((s) => s.progress);
  const error = useUpdateStore((s) => s.error);
  const updateVersion = useUpdateStore((s) => s.updateVersion);
  const currentVersion = useUpdateStore((s) => s.currentVersion);
  const [open, setOpen] = useState(false);
  const [readyOpen, setReadyOpen] = useState(false);
  const popoverOpen = useRef(false);
  useSilentChecks();

  // The ready dialog opens as the download finishes, unless dismissed or the popover shows the same.
  useEffect(
    () =>
      useUpdateStore.subscribe((s, prev) => {
        if (s.status !== 'downloaded') setReadyOpen(false);
        else if (prev.status !== 'downloaded' && !s.isUpdateDismissed && !popoverOpen.current) setReadyOpen(true);
      }),
    [],
  );

  const store = useUpdateStore.getState();
  const suffix = statusSuffix(status);
  const busy = BUSY.includes(status);
  const dot =
    status === 'available'
      ? 'bg-primary animate-pulse'
      : status === 'downloaded'
        ? 'bg-amber-500 animate-pulse'
        : status === 'error'
          ? 'bg-destructive'
          : null;
  const action = <UpdateAction />;

  return (
    <>
      <Popover
        open={open}
        onOpenChange={(next) => {
          setOpen(next);
          popoverOpen.current = next;
          if (next && status === 'downloaded') store.dismissUpdateDialog();
        }}
      >
        <PopoverTrigger
          aria-label={t('updates.aria')}
          title={t(`updates.trigger.${suffix}`)}
          className={`relative flex w-9 items-center justify-center hover:bg-muted print:hidden ${className}`}
          data-update-indicator={status}
        >
          {busy ? <Loader2 className="size-4 animate-spin" /> : <Download className="size-4" />}
          {dot && <span className={`absolute end-2 top-2 size-2 rounded-full ${dot}`} />}
        </PopoverTrigger>
        <PopoverContent align="end" className="w-72 space-y-3" data-update-popover>
          <div>
            <p className="font-semibold">{t(`updates.title.${suffix}`)}</p>
            {(status === 'available' || status === 'downloaded') && updateVersion && (
              <p className="text-sm font-medium" dir="ltr">v{updateVersion}</p>
            )}
            <p className="text-sm text-muted-foreground" data-update-message>
              {status === 'error' ? (error ?? t('updates.desc.error')) : t(`updates.desc.${suffix}`)}
            </p>
          </div>
          {status === 'downloading' && (
            <div className="space-y-1">
              <ProgressBar value={progress} />
              <p className="text-end text-xs text-muted-foreground" dir="ltr">{progress}%</p>
            </div>
          )}
          {action}
          <p className="border-t pt-2 text-xs text-muted-foreground">
            {t('updates.currentVersion')} <span dir="ltr">{currentVersion ? `v${currentVersion}` : '—'}</span>
          </p>
        </PopoverContent>
      </Popover>
      <Dialog
        open={readyOpen}
        onOpenChange={(next) => {
          setReadyOpen(next);
          if (!next) {
            const s = useUpdateStore.getState();
            if (s.status === 'available' || s.status === 'downloaded') s.dismissUpdateDialog();
          }
        }}
        enableBackHistory={false}
      >
        <DialogContent data-update-ready>
          <DialogHeader>
            <DialogTitle>{t('updates.readyTitle')}</DialogTitle>
            <DialogDescription>
              {t('updates.readyDescPrefix')}
              <strong dir="ltr">v{updateVersion}</strong>
              {t('updates.readyDescSuffix')}
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button onClick={() => void useUpdateStore.getState().applyUpdate()}>{t('updates.restartNow')}</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}
