/**
 * A counter without a session with its server. Finding and pairing with a
 * server is not built yet; until then this screen says so and offers the
 * way back to working on this device's own data.
 */
import { LoaderCircleIcon } from 'lucide-react';
import { useState } from 'react';
import { useI18n } from '../i18n';
import { SetupCard } from '../setup/SetupCard';
import { leaveCounterMode } from '../auth/session';
import { Button } from '../ui/Button';
import { reloadPage } from '../workspace/workspaces';

/** Lets the page paint the "switching" state before it reloads. */
const RELOAD_DELAY_MS = 80;

export function ClientConnectNotice() {
  const { t } = useI18n();
  const [switching, setSwitching] = useState(false);

  const goStandalone = () => {
    setSwitching(true);
    leaveCounterMode();
    setTimeout(reloadPage, RELOAD_DELAY_MS);
  };

  return (
    <SetupCard subtitle={t('auth.connectToServer')} data-client-connect>
      {switching ? (
        <div className="flex flex-col items-center gap-2" role="status">
          <LoaderCircleIcon className="size-8 animate-spin text-slate-500" aria-hidden />
          <p className="text-sm">{t('auth.switchingStandalone')}</p>
        </div>
      ) : (
        <>
          <p className="text-center text-sm text-slate-600 dark:text-slate-300">{t('auth.findServer')}</p>
          <p className="text-center font-medium" data-coming="server-sign-in">
            {t('setup.comingSoon')}
          </p>
          <Button variant="outline" className="w-full" onClick={goStandalone} data-use-standalone>
            {t('auth.useStandalone')}
          </Button>
        </>
      )}
    </SetupCard>
  );
}
