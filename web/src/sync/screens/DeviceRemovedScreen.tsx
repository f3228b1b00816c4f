/**
 * The screen of a device an administrator removed from its business: what
 * happened, that the business's data was cleared from it (and the safety
 * backup kept first, when there is one), and "Continue", which finishes the
 * wipe and starts the program again as a new installation.
 *
 * The program does not go on while the wipe has not succeeded: a failed
 * wipe shows so, with "Try again" (and no longer claims the data is cleared). When the restart itself cannot be asked
 * for (a browser, or a host that no longer answers) the page reloads; the
 * marker is gone by then, so the reload starts afresh.
 */
import { LoaderCircleIcon, ShieldAlertIcon } from 'lucide-react';
import { useRef, useState } from 'react';
import { invoke } from '../../host';
import { useI18n } from '../../i18n';
import { substitute } from '../../i18n/lookup';
import { SetupCard } from '../../ui/SetupCard';
import { Button } from '../../ui/Button';
import { reloadPage } from '../../workspace/workspaces';
import { completeEviction, getEvictionInfo } from '../eviction';

/** The file name of the safety backup the eviction kept, when it names one. */
function backupNameOf(info: object | undefined): string {
  const name = (info as { backupName?: unknown } | undefined)?.backupName;
  return typeof name === 'string' ? name.trim() : '';
}

export function DeviceRemovedScreen() {
  const { t } = useI18n();
  const [info] = useState(getEvictionInfo);
  const [state, setState] = useState<'idle' | 'working' | 'failed'>('idle');
  const working = useRef(false);
  const business = info?.businessName.trim() ?? '';
  const backup = backupNameOf(info);

  const proceed = async () => {
    if (working.current) return;
    working.current = true;
    setState('working');
    try {
      await completeEviction();
    } catch (err) {
      console.error('[eviction] completing the wipe failed:', err);
      working.current = false;
      setState('failed');
      return;
    }
    try {
      await invoke('relaunch_app');
    } catch {
      reloadPage();
    }
  };

  return (
    <SetupCard data-device-removed={state}>
      <div className="flex w-full flex-col items-center gap-3 text-center">
        <ShieldAlertIcon className="size-10 text-rose-600" aria-hidden />
        <h2 className="text-xl font-semibold" data-device-removed-title>
          {t('deviceEvicted.title')}
        </h2>
        <p className="text-sm text-foreground" data-device-removed-desc>
          {business ? substitute(t('deviceEvicted.descNamed'), { business }) : t('deviceEvicted.desc')}
        </p>
        {state !== 'failed' ? (
          <p className="text-sm text-muted-foreground" data-device-removed-cleared>
            {t('deviceEvicted.dataCleared')}
          </p>
        ) : null}
        {backup ? (
          <p className="w-full rounded-md border border-border bg-muted/50 p-2 text-sm" data-device-removed-backup>
            {t('deviceEvicted.backupSaved')}{' '}
            <span className="font-mono text-xs break-all" dir="ltr">
              {backup}
            </span>
          </p>
        ) : null}
        {state === 'failed' ? (
          <p className="w-full rounded-md border border-rose-200 bg-rose-50 p-2 text-sm text-rose-800 dark:border-rose-900 dark:bg-rose-950 dark:text-rose-200" role="alert" data-device-removed-failed>
            {t('deviceEvicted.failed')}
          </p>
        ) : null}
      </div>
      <Button className="w-full" disabled={state === 'working'} onClick={() => void proceed()} data-device-removed-continue>
        {state === 'working' ? <LoaderCircleIcon className="size-4 animate-spin" aria-hidden /> : null}
        {t(state === 'failed' ? 'deviceEvicted.retry' : 'deviceEvicted.continue')}
      </Button>
    </SetupCard>
  );
}
