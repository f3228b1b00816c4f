/**
 * The header's badge of the local-network mode. Nothing on a standalone
 * device; "Server" on a server device (a link to the network page in the
 * device's own shop); on a counter "LAN", or "Reconnecting..." once its
 * server has missed three pings in a row, with a dialog offering to work
 * standalone. A click on the counter's pill offers to disconnect.
 */
import { ServerIcon, WifiIcon, WifiOffIcon } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { useI18n } from '../../i18n';
import { substitute } from '../../i18n/lookup';
import { useSettingsStore } from '../../settings/store';
import { ConfirmDialog } from '../../ui/dialog/ConfirmDialog';
import { isOwnWorkspace, reloadPage } from '../../workspace/workspaces';
import { pingServer } from '../client';
import { ownServerPort, switchLanMode } from '../modes';
import { afterPing, WATCH_START, watchTiming, type WatchState } from '../watch';
import { SWITCH_RELOAD_MS } from './NetworkPage';

const PILL = 'inline-flex h-7 shrink-0 items-center gap-1.5 rounded-full px-2.5 text-xs font-medium whitespace-nowrap';

export function LanBadge({ className = '' }: { className?: string }) {
  const mode = useSettingsStore((s) => s.lanMode);
  if (mode === 'server') return <ServerBadge className={className} />;
  if (mode === 'client') return <ClientBadge className={className} />;
  return null;
}

function ServerBadge({ className }: { className: string }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const own = isOwnWorkspace();
  // The port it serves on, told in the pill's tip once known.
  const [port, setPort] = useState<number | null>(null);
  useEffect(() => {
    if (!own) return;
    let live = true;
    ownServerPort()
      .then((found) => {
        if (live) setPort(found);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [own]);
  const body = (
    <>
      <ServerIcon className="size-3.5" />
      {t('settings.network.server')}
      <span className="size-1.5 animate-pulse rounded-full bg-emerald-500" />
    </>
  );
  const look = `${PILL} bg-emerald-50 text-emerald-800 ${className}`;
  if (!own) {
    return (
      <span className={look} title={t('layout.serverFromHeadOfficeTip')} data-lan-badge="server">
        {body}
      </span>
    );
  }
  return (
    <a
      href="#/network"
      className={`${look} hover:bg-emerald-100`}
      title={port === null ? t('settings.network.serverRunning') : substitute(t('layout.serverRunningTip'), { port })}
      data-lan-badge="server"
      onClick={(e) => {
        e.preventDefault();
        void navigate('/network');
      }}
    >
      {body}
    </a>
  );
}

/** The server's reachability, watched while the device is a counter of `host`. */
function useServerWatch(host: string): WatchState {
  const [state, setState] = useState<{ host: string; watch: WatchState }>({ host, watch: WATCH_START });
  useEffect(() => {
    if (!host) return;
    let live = true;
    let inFlight = false;
    const { everyMs, timeoutMs } = watchTiming();
    const timer = setInterval(() => {
      if (inFlight) return;
      inFlight = true;
      void pingServer(host, timeoutMs).then((answer) => {
        inFlight = false;
        if (live) setState((was) => ({ host, watch: afterPing(was.host === host ? was.watch : WATCH_START, answer !== null) }));
      });
    }, everyMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [host]);
  // A new host starts a new watch.
  return state.host === host ? state.watch : WATCH_START;
}

function ClientBadge({ className }: { className: string }) {
  const { t } = useI18n();
  const host = useSettingsStore((s) => s.serverHost);
  const { down } = useServerWatch(host);
  const [askDisconnect, setAskDisconnect] = useState(false);
  // Dismissed until the server has answered again.
  const [dismissed, setDismissed] = useState(false);
  if (!down && dismissed) setDismissed(false);
  const leaving = useRef(false);

  const disconnect = () => {
    if (leaving.current) return;
    leaving.current = true;
    void switchLanMode('client', 'standalone')
      .catch(() => undefined)
      .finally(() => {
        setTimeout(reloadPage, SWITCH_RELOAD_MS);
      });
  };

  const hostText = host || t('layout.lanBadge');
  return (
    <>
      <button
        type="button"
        className={`${PILL} ${down ? 'bg-amber-100 text-amber-900 hover:bg-amber-200' : 'bg-sky-50 text-sky-800 hover:bg-sky-100'} ${className}`}
        title={down ? t('layout.reconnectingTip') : t('layout.clientConnectedPrefix') + hostText + t('layout.clientConnectedSuffix')}
        data-lan-badge={down ? 'down' : 'up'}
        onClick={() => {
          setAskDisconnect(true);
        }}
      >
        {down ? <WifiOffIcon className="size-3.5" /> : <WifiIcon className="size-3.5" />}
        {down ? t('layout.reconnecting') : t('layout.lanBadge')}
      </button>
      <ConfirmDialog
        open={askDisconnect}
        onOpenChange={setAskDisconnect}
        title={t('layout.disconnect')}
        description={
          <span data-lan-disconnect-text>
            {t('layout.clientConnectedPrefix')}
            <bdi dir="ltr">{hostText}</bdi>. {t('layout.disconnectDesc')}
          </span>
        }
        confirmText={t('layout.disconnect')}
        cancelText={t('layout.stayConnected')}
        onConfirm={disconnect}
      />
      <ConfirmDialog
        open={host !== '' && down && !dismissed && !askDisconnect}
        onOpenChange={(open) => {
          if (!open) setDismissed(true);
        }}
        title={t('layout.reconnectingTitle')}
        description={
          <span data-lan-reconnecting-text>
            <bdi dir="ltr">{host}</bdi> {t('layout.reconnectingDesc')}
          </span>
        }
        confirmText={t('layout.switchStandalone')}
        cancelText={t('layout.keepWaiting')}
        onConfirm={disconnect}
      />
    </>
  );
}
