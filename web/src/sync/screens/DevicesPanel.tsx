/**
 * The devices tab of the settings screen: the business's devices as the
 * account service lists them, with this device, the main device and the
 * ones waiting to join marked, and the actions an owner takes on them
 * (approve, make main, deny, remove).
 *
 * This device can never be removed from here, and the main device is
 * neither removed nor made main again; a pending device is approved or
 * denied. Every action but approval asks first. A 401 from the service
 * means this device itself was removed: the tab hands over to eviction.
 * Other failures show the service's own words (its refusals), else the
 * action's fixed text.
 */
import {
  CheckIcon,
  CopyIcon,
  LaptopIcon,
  LoaderCircleIcon,
  MonitorIcon,
  MonitorSmartphoneIcon,
  RefreshCwIcon,
  SmartphoneIcon,
  TabletSmartphoneIcon,
  TerminalIcon,
  type LucideIcon,
} from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { formatNumber } from '../../i18n/document';
import { substitute } from '../../i18n/lookup';
import { mergeClassNames } from '../../lib/classNames';
import type { MessageKey } from '../../messages/types';
import { useToastStore } from '../../ui/toasts';
import { timeSince } from '../branchRows';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { SettingsSection } from '../../ui/form';
import { ApiError, approveDevice, listDevices, makePrimaryDevice, revokeDevice, type AccountDevice } from '../account';
import { handleDeviceRemoved } from '../eviction';

/** Platforms the service reports, with their label, icon and tint. */
const PLATFORMS: Readonly<Record<string, { label: string; icon: LucideIcon; tint: string }>> = {
  android: { label: 'Android', icon: SmartphoneIcon, tint: 'bg-emerald-100 text-emerald-700 dark:bg-emerald-900/40 dark:text-emerald-300' },
  ios: { label: 'iOS', icon: TabletSmartphoneIcon, tint: 'bg-sky-100 text-sky-700 dark:bg-sky-900/40 dark:text-sky-300' },
  windows: { label: 'Windows', icon: MonitorIcon, tint: 'bg-blue-100 text-blue-700 dark:bg-blue-900/40 dark:text-blue-300' },
  macos: { label: 'macOS', icon: LaptopIcon, tint: 'bg-muted text-foreground' },
  linux: { label: 'Linux', icon: TerminalIcon, tint: 'bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-300' },
};
const NEUTRAL = { icon: MonitorSmartphoneIcon, tint: 'bg-muted text-muted-foreground' };

/** The label of a reported platform: none for an absent or "unknown" one, an unlisted one as it came. */
export function platformLabel(platform: string | undefined): string {
  const p = (platform ?? '').trim();
  if (p === '' || p.toLowerCase() === 'unknown') return '';
  return PLATFORMS[p.toLowerCase()]?.label ?? p;
}

/** The name a device reported; else its maker and model; else empty (the screen then shows "Device #<code>"). */
export function reportedDeviceName(device: AccountDevice): string {
  const name = device.meta?.deviceName?.trim() ?? '';
  if (name) return name;
  return [device.meta?.manufacturer?.trim(), device.meta?.model?.trim()].filter(Boolean).join(' ');
}

type ActionKind = 'approve' | 'makePrimary' | 'deny' | 'remove';

/** Which actions a row offers. */
export function rowActions(device: AccountDevice): ActionKind[] {
  const main = device.isPrimary === true;
  const pending = device.pending === true;
  const actions: ActionKind[] = [];
  if (pending) actions.push('approve');
  if (!main && !pending) actions.push('makePrimary');
  if (!device.isCurrent && !main) actions.push(pending ? 'deny' : 'remove');
  return actions;
}

const ACTIONS: Readonly<
  Record<
    ActionKind,
    {
      run: (code: string | number) => Promise<void>;
      label: MessageKey;
      done: MessageKey;
      failed: MessageKey;
      confirm?: { title: MessageKey; confirm: MessageKey; description?: MessageKey };
    }
  >
> = {
  approve: { run: approveDevice, label: 'settings.devices.approve', done: 'settings.devices.approved', failed: 'settings.devices.approveFailed' },
  makePrimary: {
    run: makePrimaryDevice,
    label: 'settings.devices.makePrimary',
    done: 'settings.devices.madePrimary',
    failed: 'settings.devices.makePrimaryFailed',
    confirm: { title: 'settings.devices.makePrimaryTitle', confirm: 'settings.devices.makePrimaryConfirm', description: 'settings.devices.primaryHint' },
  },
  deny: {
    run: revokeDevice,
    label: 'settings.devices.deny',
    done: 'settings.devices.removed',
    failed: 'settings.devices.removeFailed',
    confirm: { title: 'settings.devices.denyTitle', confirm: 'settings.devices.denyConfirm' },
  },
  remove: {
    run: revokeDevice,
    label: 'settings.devices.remove',
    done: 'settings.devices.removed',
    failed: 'settings.devices.removeFailed',
    confirm: { title: 'settings.devices.removeTitle', confirm: 'settings.devices.removeConfirm' },
  },
};

const isRemoved = (err: unknown) => err instanceof ApiError && err.status === 401;
const COPIED_MS = 1_500;

function Badge({ children, tone, ...data }: { children: string; tone: string; [data: `data-${string}`]: string }) {
  return (
    <span className={mergeClassNames('rounded-full px-2 py-0.5 text-xs font-medium', tone)} {...data}>
      {children}
    </span>
  );
}

/** "Last active {ago} ago": the span in the language's own unit words (under a minute counts as one). */
function useLastActive(now: number) {
  const { t, locale } = useI18n();
  return (at: string | null | undefined): string => {
    const { count, unit } = timeSince(at, now);
    if (unit === 'never') return t('settings.devices.neverSeen');
    const units = { justNow: 'minute', minsAgo: 'minute', hoursAgo: 'hour', daysAgo: 'day', weeksAgo: 'week' } as const;
    const ago = formatNumber(unit === 'justNow' ? 1 : (count ?? 1), locale, { style: 'unit', unit: units[unit], unitDisplay: 'long' });
    return substitute(t('settings.devices.lastSeen'), { ago });
  };
}

function CopyId({ id }: { id: string }) {
  const { t } = useI18n();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(
    () => () => {
      clearTimeout(timer.current);
    },
    [],
  );
  const copy = () => {
    // No clipboard on a page served over plain http to another device.
    const clipboard = navigator.clipboard as Clipboard | undefined;
    void clipboard
      ?.writeText(id)
      .then(() => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => {
          setCopied(false);
        }, COPIED_MS);
      })
      .catch(() => undefined);
  };
  return (
    <button
      type="button"
      className="text-muted-foreground hover:text-foreground inline-flex max-w-full items-center gap-1 font-mono text-xs"
      onClick={copy}
      title={t('settings.devices.copyId')}
      aria-label={t('settings.devices.copyId')}
      data-device-copy
      data-copied={copied || undefined}
    >
      <span className="truncate" dir="ltr">
        {id}
      </span>
      {copied ? <CheckIcon className="size-3.5 shrink-0 text-emerald-600" aria-label={t('common.copied')} /> : <CopyIcon className="size-3.5 shrink-0" aria-hidden />}
    </button>
  );
}

function DeviceRow({ device, now, busy, onAction }: { device: AccountDevice; now: number; busy: boolean; onAction: (kind: ActionKind) => void }) {
  const { t } = useI18n();
  const lastActive = useLastActive(now);
  const code = String(device.deviceCode);
  const platform = PLATFORMS[(device.meta?.platform ?? '').toLowerCase()] ?? NEUTRAL;
  const Icon = platform.icon;
  const label = platformLabel(device.meta?.platform);
  const name = reportedDeviceName(device) || substitute(t('settings.devices.deviceName'), { code });
  return (
    <li className="flex flex-wrap items-center gap-3 p-3" data-device-row={code} data-device-id={device.deviceId}>
      <span className={mergeClassNames('flex size-10 shrink-0 items-center justify-center rounded-lg', platform.tint)} data-device-platform={label || undefined}>
        <Icon className="size-5" aria-hidden />
      </span>
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-2">
          <span className="text-muted-foreground font-mono text-xs" dir="ltr">
            #{code}
          </span>
          <span className="truncate font-medium" data-device-name>
            {name}
          </span>
          {label ? <span className="text-muted-foreground text-xs">{label}</span> : null}
          {device.isCurrent ? (
            <Badge tone="bg-sky-100 text-sky-800 dark:bg-sky-900/40 dark:text-sky-200" data-device-badge="current">
              {t('settings.devices.thisDevice')}
            </Badge>
          ) : null}
          {device.isPrimary ? (
            <Badge tone="bg-amber-100 text-amber-800 dark:bg-amber-900/40 dark:text-amber-200" data-device-badge="primary">
              {t('settings.devices.primaryBadge')}
            </Badge>
          ) : null}
          {device.pending ? (
            <Badge tone="bg-violet-100 text-violet-800 dark:bg-violet-900/40 dark:text-violet-200" data-device-badge="pending">
              {t('settings.devices.pendingBadge')}
            </Badge>
          ) : null}
        </div>
        <CopyId id={device.deviceId} />
        <p className="text-muted-foreground text-xs" data-device-seen>
          {device.pending ? t('settings.devices.pendingHint') : lastActive(device.lastSeenAt)}
        </p>
      </div>
      <div className="flex flex-wrap gap-2">
        {rowActions(device).map((kind) => (
          <Button
            key={kind}
            size="sm"
            variant={kind === 'approve' ? 'default' : kind === 'makePrimary' ? 'outline' : 'destructive'}
            disabled={busy}
            onClick={() => {
              onAction(kind);
            }}
            data-device-action={kind}
          >
            {busy && kind === 'approve' ? <LoaderCircleIcon className="size-4 animate-spin" aria-hidden /> : null}
            {t(ACTIONS[kind].label)}
          </Button>
        ))}
      </div>
    </li>
  );
}

export function DevicesPanel() {
  const { t, locale } = useI18n();
  const [devices, setDevices] = useState<AccountDevice[] | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [busyCode, setBusyCode] = useState<string | null>(null);
  const [asking, setAsking] = useState<{ kind: ActionKind; device: AccountDevice } | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const live = useRef(true);

  const onList = useCallback(({ devices: list }: { devices: AccountDevice[] }) => {
    if (!live.current) return;
    setDevices(list);
    setError(null);
    setNow(Date.now());
    setLoading(false);
  }, []);
  const onFailure = useCallback((err: unknown) => {
    if (isRemoved(err)) void handleDeviceRemoved('devices-tab');
    if (!live.current) return;
    if (!isRemoved(err)) setError(err instanceof Error ? err.message : String(err));
    setLoading(false);
  }, []);

  // A refresh keeps the list on screen; the refresh icon turns while the service is asked.
  const load = async () => {
    setLoading(true);
    await listDevices().then(onList, onFailure);
  };

  useEffect(() => {
    live.current = true;
    void listDevices().then(onList, onFailure);
    return () => {
      live.current = false;
    };
  }, [onList, onFailure]);

  const run = async (kind: ActionKind, device: AccountDevice) => {
    const action = ACTIONS[kind];
    const code = String(device.deviceCode);
    setBusyCode(code);
    try {
      await action.run(device.deviceCode);
      useToastStore.getState().show(t(action.done), 'success');
      await load();
    } catch (err) {
      if (isRemoved(err)) void handleDeviceRemoved('devices-tab');
      else useToastStore.getState().show(err instanceof ApiError ? err.message : t(action.failed), 'error');
    } finally {
      if (live.current) setBusyCode(null);
    }
  };

  const pendingCount = devices?.filter((d) => d.pending).length ?? 0;
  const confirm = asking ? ACTIONS[asking.kind].confirm : undefined;
  return (
    <div className="flex flex-col gap-4" data-devices-panel>
      <SettingsSection
        title={t('settings.devices.title')}
        description={t('settings.devices.subtitle')}
        icon={<MonitorSmartphoneIcon />}
        action={
          <Button variant="outline" size="sm" onClick={() => void load()} disabled={loading} data-devices-refresh>
            <RefreshCwIcon className={loading ? 'size-4 animate-spin' : 'size-4'} aria-hidden />
            {t('common.refresh')}
          </Button>
        }
      >
        <div className="flex flex-col gap-3">
          {pendingCount > 0 ? (
            <p className="rounded-md border border-violet-200 bg-violet-50 p-3 text-sm text-violet-900 dark:border-violet-900 dark:bg-violet-950 dark:text-violet-100" data-devices-pending>
              {substitute(t('settings.devices.pendingSummary'), { count: formatNumber(pendingCount, locale) })}
            </p>
          ) : null}
          {error ? (
            <div className="flex flex-wrap items-center gap-2 rounded-md border border-rose-200 bg-rose-50 p-2 text-sm text-rose-800 dark:border-rose-900 dark:bg-rose-950 dark:text-rose-200" role="alert" data-devices-error>
              <span className="flex-1">{error}</span>
              <Button size="sm" variant="outline" onClick={() => void load()} data-devices-retry>
                {t('common.retry')}
              </Button>
            </div>
          ) : null}
          {loading && devices === null ? (
            <p className="text-muted-foreground flex items-center gap-2 text-sm">
              <LoaderCircleIcon className="size-4 animate-spin" aria-hidden />
              {t('settings.devices.loading')}
            </p>
          ) : null}
          {devices && devices.length > 0 ? (
            <ul className="flex flex-col divide-y rounded-lg border" data-devices-list>
              {devices.map((d) => (
                <DeviceRow
                  key={String(d.deviceCode)}
                  device={d}
                  now={now}
                  busy={busyCode === String(d.deviceCode)}
                  onAction={(kind) => {
                    if (ACTIONS[kind].confirm) setAsking({ kind, device: d });
                    else void run(kind, d);
                  }}
                />
              ))}
            </ul>
          ) : null}
        </div>
      </SettingsSection>
      <SettingsSection title={t('settings.devices.joinTitle')}>
        <p className="text-muted-foreground text-sm" data-devices-join-help>
          {t('settings.devices.joinHelp')}
        </p>
      </SettingsSection>
      <ConfirmDialog
        open={asking !== null}
        onOpenChange={(open) => {
          if (!open) setAsking(null);
        }}
        title={confirm ? t(confirm.title) : ''}
        description={confirm?.description ? t(confirm.description) : undefined}
        confirmText={confirm ? t(confirm.confirm) : undefined}
        confirmVariant={asking?.kind === 'makePrimary' ? 'default' : 'destructive'}
        onConfirm={() => {
          if (asking) void run(asking.kind, asking.device);
        }}
      />
    </div>
  );
}
