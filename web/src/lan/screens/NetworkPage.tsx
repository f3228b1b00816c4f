/**
 * The network page ("/network"): switches the device between standalone,
 * server and counter, and shows what each mode has: the server's PIN, its
 * QR code and address and the devices connected now; a counter's server and
 * its way out. A switch into or out of counter mode reloads the page a
 * moment after storing the settings (the data layer picks its source when
 * the page loads). Connecting a counter belongs to the sign-in screens.
 */
import {
  AppleIcon,
  CheckIcon,
  CopyIcon,
  LoaderCircleIcon,
  MonitorIcon,
  RefreshCwIcon,
  ServerIcon,
  SmartphoneIcon,
  TabletSmartphoneIcon,
  TerminalIcon,
  type LucideIcon,
} from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useI18n } from '../../i18n';
import { substitute } from '../../i18n/lookup';
import type { MessageKey } from '../../messages';
import { useToastStore } from '../../ui/toasts';
import { useSettingsStore, type LanMode } from '../../settings/store';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog/ConfirmDialog';
import { Input } from '../../ui/form';
import { asciiDigits } from '../../lib/digits';
import { reloadPage } from '../../workspace/workspaces';
import { changeServerPin, generateQr, getConnectedClients, getLocalIp, getServerPin, type ConnectedClient } from '../client';
import {
  clientDisplayName,
  clientRowKey,
  connectedDuration,
  hardwareName,
  isOwnServerRunning,
  isServablePort,
  isValidServerPin,
  ownServerPort,
  pinFieldText,
  platformLabel,
  startOwnServer,
  switchLanMode,
  takenPort,
} from '../modes';

/** Lets the page paint its "switching" state before it reloads. */
export const SWITCH_RELOAD_MS = 80;
const CLIENTS_EVERY_MS = 30_000;
const REFRESH_SPIN_MS = 400;
const COPIED_TICK_MS = 1_500;

const MODES: readonly { mode: LanMode; label: MessageKey }[] = [
  { mode: 'standalone', label: 'settings.network.standalone' },
  { mode: 'server', label: 'settings.network.server' },
  { mode: 'client', label: 'settings.network.client' },
];

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

export function NetworkPage() {
  const { t, dir } = useI18n();
  const toast = useToastStore((s) => s.show);
  const mode = useSettingsStore((s) => s.lanMode);
  const host = useSettingsStore((s) => s.serverHost);
  const [busy, setBusy] = useState(false);
  const [switching, setSwitching] = useState(false);
  const [pin, setPin] = useState('');
  const [ip, setIp] = useState('');
  // The port the server runs on, once known.
  const [port, setPort] = useState<number | null>(null);
  // A port the server was refused because another program or shop holds it.
  const [taken, setTaken] = useState<number | null>(null);
  const [clients, setClients] = useState<ConnectedClient[]>([]);
  // When the list was read: the times connected count to it.
  const [listedAt, setListedAt] = useState(0);
  const [confirmStop, setConfirmStop] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const loadClients = useCallback(
    () =>
      getConnectedClients()
        .then((list) => {
          if (!live.current) return;
          setClients(Array.isArray(list) ? list : []);
          setListedAt(Date.now());
        })
        .catch(() => undefined),
    [],
  );

  // On opening: the PIN, and a server device's server running again.
  useEffect(() => {
    void getServerPin()
      .then((p) => {
        if (live.current && typeof p === 'string') setPin(p);
      })
      .catch(() => undefined);
    if (useSettingsStore.getState().lanMode !== 'server') return;
    void (async () => {
      try {
        if (await isOwnServerRunning()) return;
        const started = await startOwnServer();
        if (live.current) setPin(started);
      } catch (err) {
        const held = takenPort(err);
        if (live.current) setTaken(held);
        toast(t('settings.network.serverStartFailed') + (held === null ? errorText(err) : substitute(t('settings.network.portTaken'), { port: held })), 'error');
        useSettingsStore.getState().setLanMode('standalone');
      }
    })();
    // Once per opening: a later switch starts the server itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // While a server: its address and the devices connected, asked again every 30 s.
  useEffect(() => {
    if (mode !== 'server') return;
    void ownServerPort()
      .then((found) => {
        if (live.current && typeof found === 'number') setPort(found);
      })
      .catch(() => undefined);
    void getLocalIp()
      .then((found) => {
        if (live.current && typeof found === 'string') setIp(found);
      })
      .catch(() => undefined);
    void loadClients();
    const timer = setInterval(() => void loadClients(), CLIENTS_EVERY_MS);
    return () => {
      clearInterval(timer);
    };
  }, [mode, loadClients]);

  const switchTo = async (to: LanMode, onPort?: number) => {
    const from = useSettingsStore.getState().lanMode;
    if (to === from || busy) return;
    setBusy(true);
    try {
      const outcome = await switchLanMode(from, to, onPort);
      if (outcome.pin !== undefined) setPin(outcome.pin ?? '');
      if (outcome.reload) {
        setSwitching(true);
        setTimeout(reloadPage, SWITCH_RELOAD_MS);
        return;
      }
      if (to === 'server') {
        const serving = await ownServerPort();
        setTaken(null);
        setPort(serving);
        toast(substitute(t('settings.network.serverStarted'), { port: serving }), 'success');
      } else if (to === 'standalone') toast(t('settings.network.serverStopped'), 'info');
    } catch (err) {
      const held = to === 'server' ? takenPort(err) : null;
      if (held !== null) setTaken(held);
      else toast(t('common.errorPrefix') + errorText(err), 'error');
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const choose = (to: LanMode) => {
    if (to === mode || busy) return;
    if (to === 'client' && mode === 'server') return;
    if (to === 'standalone' && mode === 'server') {
      setConfirmStop(true);
      return;
    }
    void switchTo(to);
  };

  if (switching) {
    return (
      <div dir={dir} className="flex flex-1 flex-col items-center justify-center gap-3 p-8" data-network-switching>
        <LoaderCircleIcon className="size-8 animate-spin text-muted-foreground" />
        <p className="text-sm text-muted-foreground">{t('settings.network.switchingClient')}</p>
      </div>
    );
  }

  return (
    <div dir={dir} className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-4" data-network-page={mode}>
      <header>
        <h1 className="text-xl font-semibold">{t('nav.network')}</h1>
        <p className="text-sm text-muted-foreground">{t('settings.network.desc')}</p>
      </header>

      <div role="tablist" className="flex flex-wrap gap-1 self-start rounded-full bg-muted p-1">
        {MODES.map(({ mode: m, label }) => {
          const blocked = m === 'client' && mode === 'server';
          return (
            <button
              key={m}
              type="button"
              role="tab"
              aria-selected={m === mode}
              disabled={blocked || busy}
              title={blocked ? t('settings.network.stopClientHint') : undefined}
              data-network-mode={m}
              className={`h-8 rounded-full px-4 text-sm font-medium disabled:opacity-50 ${m === mode ? 'bg-background shadow-sm' : 'text-muted-foreground hover:text-foreground'}`}
              onClick={() => {
                choose(m);
              }}
            >
              {t(label)}
            </button>
          );
        })}
      </div>
      {mode === 'server' && <p className="text-xs text-muted-foreground" data-client-hint>{t('settings.network.stopClientHint')}</p>}

      {mode !== 'server' && taken !== null && (
        <PortTaken
          // A new refusal starts afresh, offering the port after the one refused.
          key={taken}
          port={taken}
          busy={busy}
          onServe={(other) => {
            void switchTo('server', other);
          }}
        />
      )}
      {mode === 'server' && (
        <ServerPanel
          pin={pin}
          ip={ip}
          port={port}
          clients={clients}
          listedAt={listedAt}
          onPinChanged={setPin}
          onRefresh={loadClients}
          onStop={() => {
            setConfirmStop(true);
          }}
        />
      )}
      {mode === 'client' && (
        <section className="grid gap-3 rounded-lg border p-4" data-network-client>
          {host ? (
            <>
              <p className="text-sm">
                {t('settings.network.connected')}: <bdi dir="ltr" data-network-host>{host}</bdi>
              </p>
              <Button
                variant="destructive"
                className="justify-self-start"
                data-network-disconnect
                onClick={() => {
                  void switchTo('standalone');
                }}
              >
                {t('settings.network.disconnect')}
              </Button>
            </>
          ) : (
            <p className="text-sm text-muted-foreground">{t('settings.network.notConnected')}</p>
          )}
        </section>
      )}
      {mode === 'standalone' && (
        <p className="rounded-lg border p-4 text-sm text-muted-foreground" data-network-standalone>
          {t('settings.network.standaloneDesc')}
        </p>
      )}

      <ConfirmDialog
        open={confirmStop}
        onOpenChange={setConfirmStop}
        title={t('settings.network.stopServerTitle')}
        description={<StopDescription count={clients.length} />}
        confirmText={t('settings.network.stopServer')}
        cancelText={t('settings.network.keepRunning')}
        onConfirm={() => {
          setConfirmStop(false);
          void switchTo('standalone');
        }}
      />
    </div>
  );
}

/** Until the server runs again every counter loses it; the second line counts those connected now. */
function StopDescription({ count }: { count: number }) {
  const { t } = useI18n();
  return (
    <span className="grid gap-1" data-stop-description>
      <span>{t('settings.network.stopDescAll') + t('settings.network.stopDescSuffix')}</span>
      <span className="font-medium" data-stop-count={count}>
        {count === 1 ? t('settings.network.stopDescDevice') : `${count}${t('settings.network.stopDescDevices')}`}
      </span>
    </span>
  );
}

/** The port was refused: which one and why, and another to serve on (the next one to begin with). */
function PortTaken({ port, busy, onServe }: { port: number; busy: boolean; onServe: (port: number) => void }) {
  const { t } = useI18n();
  const [typed, setTyped] = useState(String(port < 65535 ? port + 1 : 1024));
  const [invalid, setInvalid] = useState(false);
  return (
    <section className="grid gap-3 rounded-lg border border-destructive/50 p-4" data-port-taken={port}>
      <p role="alert" className="text-sm" data-port-taken-text>
        {substitute(t('settings.network.portTaken'), { port })}
      </p>
      <form
        className="flex flex-wrap items-end gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          const chosen = Number(asciiDigits(typed));
          setInvalid(!isServablePort(chosen));
          if (isServablePort(chosen)) onServe(chosen);
        }}
      >
        <label className="grid gap-1 text-sm">
          {t('settings.network.portLabel')}
          <Input
            value={typed}
            inputMode="numeric"
            dir="ltr"
            className="w-32 font-mono"
            data-other-port
            onChange={(e) => {
              setTyped(asciiDigits(e.target.value).replace(/\D/g, '').slice(0, 5));
            }}
          />
        </label>
        <Button type="submit" disabled={busy} data-serve-on-port>
          {t('settings.network.serveOnPort')}
        </Button>
      </form>
      {invalid && (
        <p className="text-sm text-destructive" data-port-invalid>
          {t('settings.network.portInvalid')}
        </p>
      )}
    </section>
  );
}

interface ServerPanelProps {
  pin: string;
  ip: string;
  port: number | null;
  clients: ConnectedClient[];
  listedAt: number;
  onPinChanged: (pin: string) => void;
  onRefresh: () => Promise<void>;
  onStop: () => void;
}

function ServerPanel({ pin, ip, port, clients, listedAt, onPinChanged, onRefresh, onStop }: ServerPanelProps) {
  const { t } = useI18n();
  const toast = useToastStore((s) => s.show);
  const [newPin, setNewPin] = useState('');
  const [saving, setSaving] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [copied, setCopied] = useState<string | null>(null);
  const address = ip && port !== null ? `${ip}:${port}` : '';

  const savePin = async () => {
    if (!isValidServerPin(newPin)) {
      toast(t('settings.network.serverPinError'), 'error');
      return;
    }
    setSaving(true);
    try {
      await changeServerPin(newPin);
      onPinChanged(newPin);
      setNewPin('');
      toast(t('settings.network.serverPinUpdated'), 'success');
    } catch (err) {
      toast(t('common.errorPrefix') + errorText(err), 'error');
    } finally {
      setSaving(false);
    }
  };

  const refresh = async () => {
    setRefreshing(true);
    await Promise.all([onRefresh(), new Promise((done) => setTimeout(done, REFRESH_SPIN_MS))]);
    setRefreshing(false);
  };

  const copy = (key: string, value: string) => {
    void navigator.clipboard
      .writeText(value)
      .then(() => {
        setCopied(key);
        setTimeout(() => {
          setCopied((was) => (was === key ? null : was));
        }, COPIED_TICK_MS);
      })
      .catch(() => undefined);
  };

  return (
    <section className="grid gap-4" data-network-server>
      <div className="grid gap-2 rounded-lg border p-4">
        <p className="flex items-center gap-2 text-sm font-medium text-emerald-700">
          <ServerIcon className="size-4" /> {t('settings.network.serverRunning')}
        </p>
        <p className="text-sm text-muted-foreground">{t('settings.network.serverPin')}</p>
        <p className="font-mono text-4xl font-semibold tracking-[0.3em]" dir="ltr" data-server-pin>
          {pin || '———'}
        </p>
        <p className="text-xs text-muted-foreground">{t('settings.network.serverPinDesc')}</p>
        <form
          className="flex flex-wrap items-end gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            void savePin();
          }}
        >
          <label className="grid gap-1 text-sm">
            {t('settings.network.newPin')}
            <Input
              value={newPin}
              inputMode="numeric"
              dir="ltr"
              className="w-32 font-mono"
              data-new-pin
              onChange={(e) => {
                setNewPin(pinFieldText(e.target.value));
              }}
              // Enter answers even while Save is disabled: a form does not submit past a disabled button.
              onKeyDown={(e) => {
                if (e.key !== 'Enter') return;
                e.preventDefault();
                void savePin();
              }}
            />
          </label>
          <Button type="submit" disabled={saving || !isValidServerPin(newPin)} data-save-pin>
            {t('common.save')}
          </Button>
        </form>
      </div>

      {address && (
        <div className="grid justify-items-center gap-2 rounded-lg border p-4" data-server-qr>
          <p className="text-sm text-muted-foreground">{t('settings.network.qrHint')}</p>
          <img src={generateQr(address)} alt={t('settings.network.serverQrAlt')} width={200} height={200} />
          <p className="font-mono text-sm" dir="ltr" data-server-address>
            {address}
          </p>
        </div>
      )}

      <div className="grid gap-2 rounded-lg border p-4">
        <div className="flex items-center gap-2">
          <h2 className="flex-1 text-sm font-medium">
            {t('settings.network.connectedDevices')} <span data-client-count>({clients.length})</span>
          </h2>
          <Button variant="ghost" size="icon-sm" aria-label={t('common.refresh')} title={t('common.refresh')} disabled={refreshing} data-refresh-clients onClick={() => void refresh()}>
            <RefreshCwIcon className={refreshing ? 'animate-spin' : undefined} />
          </Button>
        </div>
        {clients.length === 0 ? (
          <div className="text-sm" data-no-clients>
            <p>{t('settings.network.noDevices')}</p>
            <p className="text-muted-foreground">{t('settings.network.noDevicesHint')}</p>
          </div>
        ) : (
          <ul className="grid gap-2">
            {clients.map((client, i) => (
              <ClientRow key={clientRowKey(client, i)} client={client} listedAt={listedAt} copied={copied} onCopy={copy} />
            ))}
          </ul>
        )}
      </div>

      <Button variant="destructive" className="justify-self-start" data-stop-server onClick={onStop}>
        {t('settings.network.stopServer')}
      </Button>
    </section>
  );
}

const PLATFORM_LOOKS: Record<string, { icon: LucideIcon; colour: string }> = {
  android: { icon: SmartphoneIcon, colour: 'text-green-600' },
  ios: { icon: TabletSmartphoneIcon, colour: 'text-foreground' },
  windows: { icon: MonitorIcon, colour: 'text-sky-600' },
  macos: { icon: AppleIcon, colour: 'text-muted-foreground' },
  linux: { icon: TerminalIcon, colour: 'text-amber-600' },
};

interface ClientRowProps {
  client: ConnectedClient;
  listedAt: number;
  copied: string | null;
  onCopy: (key: string, value: string) => void;
}

function ClientRow({ client, listedAt, copied, onCopy }: ClientRowProps) {
  const { t } = useI18n();
  const name = clientDisplayName(client) ?? t('settings.network.unknownDevice');
  const hardware = hardwareName(client);
  const platform = platformLabel(client.meta?.platform);
  const look = PLATFORM_LOOKS[typeof client.meta?.platform === 'string' ? client.meta.platform : ''] ?? { icon: MonitorIcon, colour: 'text-muted-foreground' };
  const Icon = look.icon;
  const version = typeof client.meta?.appVersion === 'string' && client.meta.appVersion ? client.meta.appVersion : '';
  const copyButton = (key: string, value: string, label: MessageKey): ReactNode => (
    <button type="button" className="rounded p-1 hover:bg-muted" aria-label={t(label)} title={t(label)} data-copy={key} onClick={() => { onCopy(key, value); }}>
      {copied === key ? <CheckIcon className="size-3.5 text-emerald-600" /> : <CopyIcon className="size-3.5" />}
    </button>
  );
  const rowKey = client.device_id || client.ip;
  return (
    <li className="grid gap-1 rounded-md border p-3 text-sm" data-client-row={rowKey}>
      <div className="flex items-center gap-2">
        <span title={platform ?? undefined} className={look.colour}>
          <Icon className="size-4" />
        </span>
        <bdi className="font-medium" data-client-name>
          {name}
        </bdi>
        <span className="size-2 rounded-full bg-emerald-500" title={t('settings.network.connected')} />
        {version && (
          <span className="text-xs text-muted-foreground" dir="ltr">
            v{version}
          </span>
        )}
      </div>
      {hardware && hardware !== name && <bdi className="text-xs text-muted-foreground">{hardware}</bdi>}
      <div className="flex flex-wrap items-center gap-x-3 text-xs text-muted-foreground">
        <span className="flex items-center gap-1">
          <bdi dir="ltr">{client.ip}</bdi>
          {copyButton(`ip:${rowKey}`, client.ip, 'settings.network.copyIp')}
        </span>
        {client.device_id && (
          <span className="flex items-center gap-1">
            <bdi dir="ltr">{client.device_id}</bdi>
            {copyButton(`id:${rowKey}`, client.device_id, 'settings.network.copyDeviceId')}
          </span>
        )}
        <span data-connected-for>{substitute(t('settings.network.connectedFor'), { duration: connectedDuration(client.connected_at, listedAt) })}</span>
      </div>
      {!client.meta && <p className="text-xs text-muted-foreground" data-no-details>{t('settings.network.noDeviceDetails')}</p>}
    </li>
  );
}
