/**
 * A counter without a session with its server: finds a server (scan,
 * remembered list or a typed address), checks that it answers, and pairs
 * with it by the five-digit PIN shown on the server. Once the token is kept
 * the shell moves on to the PIN sign-in of that server's users. The
 * platform's Back action, like the standalone link, switches the device to
 * standalone and reloads.
 */
import { LoaderCircleIcon, RefreshCwIcon, ServerIcon, XIcon } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { leaveCounterMode } from '../auth/session';
import { useI18n } from '../i18n';
import { substitute, translate } from '../i18n/lookup';
import { PairingRefused, scanServers, type DiscoveredServer } from '../lan/client';
import { hostFromTyped, pairWithRememberedPin, pairWithServer, reachServer } from '../lan/connect';
import { getKnownServers, removeKnownServer, type KnownServer } from '../lan/knownServers';
import { SetupCard } from '../ui/SetupCard';
import { Button } from '../ui/Button';
import { Input } from '../ui/form';
import { reloadPage } from '../workspace/workspaces';
import { PinPad } from '../ui/PinPad';

/** Lets the page paint the "switching" state before it reloads. */
const STANDALONE_RELOAD_MS = 80;
/** Lets the pad show its success before the page reloads onto the server's data. */
const CONNECTED_RELOAD_MS = 400;

type Step = 'discover' | 'pinging' | 'pin';

interface Selection {
  host: string;
  name: string;
}

/** The chosen server's name; none while nothing is chosen or it has no name. */
const selectedName = (s: Selection | null): string | undefined => (s && s.name !== '' ? s.name : undefined);

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

/** The cashier's text for a failed pairing: the server's refusals in the page's language. */
function pairingErrorText(err: unknown, host: string): string {
  if (err instanceof PairingRefused) {
    if (err.status === 401) return translate('auth.wrongServerPin');
    if (err.status === 429 && err.limit === 'pause') {
      const minutes = Math.max(1, Math.ceil((err.retryAfterSeconds ?? 60) / 60));
      // The space after the number is a no-break one: the number and its unit stay on one line in every language.
      return substitute(translate('auth.serverPairingPaused'), { minutes: String(minutes) }).replace(`${minutes} `, `${minutes}\u00A0`);
    }
    if (err.status === 429) return translate('auth.tooManyServerPins');
    return errorText(err);
  }
  // No answer at all: fetch's own text ("Failed to fetch") says nothing to a cashier.
  if (err instanceof TypeError) return substitute(translate('auth.cannotReach'), { host });
  return errorText(err);
}

export function LanLoginScreen() {
  const { t } = useI18n();
  const [step, setStep] = useState<Step>('discover');
  const [selected, setSelected] = useState<Selection | null>(null);
  const [discoverError, setDiscoverError] = useState('');
  const [pinError, setPinError] = useState('');
  const [verifying, setVerifying] = useState(false);
  const [success, setSuccess] = useState(false);
  // The first scan starts with the screen.
  const [scanning, setScanning] = useState(true);
  const [scanned, setScanned] = useState(false);
  const [found, setFound] = useState<DiscoveredServer[]>([]);
  const [known, setKnown] = useState<KnownServer[]>(getKnownServers);
  const [typed, setTyped] = useState('');
  const [switching, setSwitching] = useState(false);
  const live = useRef(true);

  const goStandalone = useCallback(() => {
    setSwitching(true);
    leaveCounterMode();
    setTimeout(reloadPage, STANDALONE_RELOAD_MS);
  }, []);

  /** One scan; its states are set only once it answers (the caller marks it begun). */
  const runScan = useCallback(
    () =>
      scanServers()
        .then((list) => {
          if (live.current) setFound(list);
        })
        .catch(() => undefined) // the old list stays
        .finally(() => {
          if (live.current) {
            setScanning(false);
            setScanned(true);
          }
        }),
    [],
  );
  const scan = () => {
    setScanning(true);
    void runScan();
  };

  useEffect(() => {
    live.current = true;
    window.history.pushState({ lanLogin: true }, '');
    window.addEventListener('popstate', goStandalone);
    void runScan();
    return () => {
      live.current = false;
      window.removeEventListener('popstate', goStandalone);
    };
  }, [goStandalone, runScan]);

  const connected = (outcome: { reload: boolean }) => {
    setSuccess(true);
    if (outcome.reload) setTimeout(reloadPage, CONNECTED_RELOAD_MS);
  };

  /** Checks the server answers; answers its name for the PIN step, or null (the error is shown). */
  const reach = async (host: string, name: string): Promise<Selection | null> => {
    setDiscoverError('');
    setSelected({ host, name });
    setStep('pinging');
    const reached = await reachServer(host, name);
    if (!live.current) return null;
    if (!reached) {
      setDiscoverError(substitute(t('auth.cannotReach'), { host }));
      setSelected(null);
      setStep('discover');
      return null;
    }
    const selection = { host, name: reached.name };
    setSelected(selection);
    setPinError('');
    setStep('pin');
    return selection;
  };

  const chooseKnown = async (server: KnownServer) => {
    const selection = await reach(server.host, server.name);
    if (!selection) return;
    setVerifying(true);
    const outcome = await pairWithRememberedPin(selection.host, selection.name);
    if (!live.current) return;
    if (outcome === 'none') {
      setVerifying(false);
    } else if (outcome === 'refused') {
      setKnown(getKnownServers());
      setVerifying(false);
      setPinError(t('auth.pinChanged'));
    } else {
      connected(outcome);
    }
  };

  const chooseTyped = () => {
    const host = hostFromTyped(typed);
    if (host) void reach(host, host);
  };

  const pair = async (pin: string) => {
    if (!selected) return;
    setVerifying(true);
    setPinError('');
    try {
      const outcome = await pairWithServer(selected.host, selected.name, pin);
      if (live.current) connected(outcome);
    } catch (err) {
      if (!live.current) return;
      setPinError(pairingErrorText(err, selected.host));
      setVerifying(false);
    }
  };

  const back = () => {
    setStep('discover');
    setSelected(null);
    setPinError('');
    setVerifying(false);
    setSuccess(false);
  };

  if (switching) {
    return (
      <SetupCard subtitle={t('auth.connectToServer')} data-lan-login="switching">
        <div className="flex flex-col items-center gap-2" role="status">
          <LoaderCircleIcon className="size-8 animate-spin text-muted-foreground" aria-hidden />
          <p className="text-sm">{t('auth.switchingStandalone')}</p>
        </div>
      </SetupCard>
    );
  }

  const pinStep = step === 'pin';
  return (
    <SetupCard subtitle={pinStep ? t('auth.enterServerPin') : t('auth.connectToServer')} data-lan-login={step}>
      <p className="text-center text-sm text-muted-foreground" data-lan-hint>
        {pinStep ? substitute(t('auth.serverPinHint'), { name: selectedName(selected) ?? t('auth.lanServer') }) : t('auth.findServer')}
      </p>
      {step !== 'discover' && selected && (
        <div className="flex items-center gap-3 rounded-lg border border-border p-3" data-lan-selected>
          <ServerIcon className="size-5 text-muted-foreground" aria-hidden />
          <div className="min-w-0">
            <p className="truncate font-medium">{selected.name}</p>
            <p className="truncate text-xs text-muted-foreground" dir="ltr">
              {selected.host}
            </p>
          </div>
        </div>
      )}
      {step === 'pinging' && (
        <div className="flex items-center justify-center gap-2 py-6" role="status" data-lan-checking>
          <LoaderCircleIcon className="size-5 animate-spin" aria-hidden />
          <span className="text-sm">{t('auth.checkingServer')}</span>
        </div>
      )}
      {pinStep && (
        <>
          <PinPad title={t('auth.serverPin')} maxLength={5} onComplete={(pin) => void pair(pin)} errorText={pinError} isVerifying={verifying} isSuccess={success} />
          {!verifying && !success && (
            <Button variant="ghost" className="w-full" onClick={back} data-lan-back>
              {t('auth.back')}
            </Button>
          )}
        </>
      )}
      {step === 'discover' && (
        <>
          {discoverError && (
            <p role="alert" className="rounded-md bg-red-50 p-3 text-sm text-red-700 dark:bg-red-950 dark:text-red-200" data-lan-error>
              {discoverError}
            </p>
          )}
          {known.length > 0 && (
            <section className="flex flex-col gap-2" data-lan-known>
              <h3 className="text-sm font-semibold">{t('auth.previouslyConnected')}</h3>
              {known.map((server) => (
                <div key={server.host} className="flex items-center gap-2">
                  <button type="button" className="flex min-w-0 flex-1 flex-col rounded-md border border-border p-2 text-start hover:bg-accent" onClick={() => void chooseKnown(server)} data-lan-known-host={server.host}>
                    <span className="truncate font-medium">{server.name}</span>
                    <span className="truncate text-xs text-muted-foreground" dir="ltr">
                      {server.host}
                    </span>
                  </button>
                  <Button
                    variant="ghost"
                    size="icon"
                    aria-label={t('auth.remove')}
                    title={t('auth.remove')}
                    data-lan-remove={server.host}
                    onClick={() => {
                      void removeKnownServer(server.host).finally(() => {
                        setKnown(getKnownServers());
                      });
                    }}
                  >
                    <XIcon className="size-4" aria-hidden />
                  </Button>
                </div>
              ))}
            </section>
          )}
          <section className="flex flex-col gap-2" data-lan-scan>
            <div className="flex items-center justify-between">
              <h3 className="text-sm font-semibold">{scanning ? t('auth.scanning') : t('auth.autoDiscover')}</h3>
              <Button variant="ghost" size="icon" aria-label={t('auth.scanAgain')} title={t('auth.scanAgain')} disabled={scanning} onClick={scan} data-lan-rescan>
                <RefreshCwIcon className={scanning ? 'size-4 animate-spin' : 'size-4'} aria-hidden />
              </Button>
            </div>
            {found.length === 0 && scanning && <p className="text-sm text-muted-foreground">{t('auth.scanningNetwork')}</p>}
            {found.length === 0 && !scanning && scanned && (
              <p className="text-sm text-muted-foreground" data-lan-none-found>
                {t('auth.noServersFound')}{' '}
                <button type="button" className="underline" onClick={scan}>
                  {t('auth.scanAgain')}
                </button>
              </p>
            )}
            {found.map((server) => (
              <button
                type="button"
                key={`${server.host}:${server.port}`}
                className="flex flex-col rounded-md border border-border p-2 text-start hover:bg-accent"
                onClick={() => void reach(`${server.host}:${server.port}`, server.name)}
                data-lan-found={`${server.host}:${server.port}`}
              >
                <span className="font-medium">{server.name}</span>
                <span className="text-xs text-muted-foreground" dir="ltr">
                  {server.host}:{server.port}
                </span>
              </button>
            ))}
          </section>
          <section className="flex flex-col gap-2" data-lan-manual>
            <h3 className="text-sm font-semibold">{t('auth.manualAddress')}</h3>
            <div className="flex gap-2">
              <Input
                // An address reads left to right; the hint, which mixes the
                // page's words with addresses, reads in the page's direction.
                dir={typed ? 'ltr' : undefined}
                value={typed}
                placeholder={t('auth.manualPlaceholder')}
                onChange={(e) => {
                  setTyped(e.target.value);
                }}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') chooseTyped();
                }}
                data-lan-address
              />
              <Button onClick={chooseTyped} disabled={!typed.trim()} data-lan-go>
                {t('auth.go')}
              </Button>
            </div>
          </section>
          <Button variant="outline" className="w-full" onClick={goStandalone} data-use-standalone>
            {t('auth.useStandalone')}
          </Button>
        </>
      )}
    </SetupCard>
  );
}
