/**
 * The counter's weighing scale on this computer: whether to use one, its
 * port and speed, and how the link stands. The choice is kept on the device;
 * the counter connects on its own from then on.
 */
import { RefreshCwIcon, ScaleIcon } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useI18n } from '../../../i18n';
import { listScalePorts, SCALE_BAUDS, useScaleStore, type ScalePort } from '../../../pos/devices/scale';
import { Button } from '../../../ui/Button';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue, SettingsRow, SettingsSection, Switch } from '../../../ui/form';

function useScalePorts(): [ScalePort[] | null, () => void] {
  const [ports, setPorts] = useState<ScalePort[] | null>(null);
  const [asked, setAsked] = useState(0);
  useEffect(() => {
    let live = true;
    listScalePorts()
      .then((found) => { if (live) setPorts(found); })
      .catch((err: unknown) => {
        console.warn('[scale] ports:', err);
        if (live) setPorts([]);
      });
    return () => { live = false; };
  }, [asked]);
  const refresh = useCallback(() => {
    setPorts(null);
    setAsked((n) => n + 1);
  }, []);
  return [ports, refresh];
}

export function ScaleSection() {
  const { t } = useI18n();
  const scale = useScaleStore();
  const [ports, refresh] = useScalePorts();
  // The chosen port stays a choice while it is unplugged or not listed by the system.
  // So too while the system's list is still coming: the box never stands empty over a chosen port.
  const listed = ports ?? [];
  const choices = scale.port && !listed.some((p) => p.name === scale.port) ? [{ name: scale.port, label: scale.port }, ...listed] : listed;
  const status = scale.connecting
    ? t('settings.scale.connecting')
    : scale.connected
      ? t('settings.scale.connected')
      : scale.error
        ? `${t('settings.scale.failed')}: ${scale.error}`
        : t('settings.scale.notConnected');
  const state = scale.connecting ? 'connecting' : scale.connected ? 'connected' : scale.error ? 'failed' : 'off';
  return (
    <SettingsSection title={t('settings.scale.title')} description={t('settings.scale.desc')} icon={<ScaleIcon />} flush>
      <div data-scale-settings>
        <SettingsRow
          label={t('settings.scale.enable')}
          description={t('settings.scale.enableDesc')}
          control={<Switch aria-label={t('settings.scale.enable')} checked={scale.enabled} onCheckedChange={(on) => void scale.setEnabled(on)} />}
        />
        {scale.enabled ? (
          <>
            <SettingsRow
              label={t('settings.scale.port')}
              description={ports?.length === 0 && !scale.port ? <span data-scale-no-ports>{t('settings.scale.noPorts')}</span> : undefined}
              stack
              control={
                <div className="flex items-center gap-2">
                  <Select value={scale.port} onValueChange={(port) => void scale.setPort(port)}>
                    <SelectTrigger className="w-56" aria-label={t('settings.scale.port')} data-scale-port>
                      <SelectValue placeholder={t('settings.scale.portPlaceholder')} />
                    </SelectTrigger>
                    <SelectContent>
                      {choices.map((p) => (
                        <SelectItem key={p.name} value={p.name}>
                          <bdi dir="ltr">{p.label}</bdi>
                        </SelectItem>
                      ))}
                    </SelectContent>
                  </Select>
                  <Button variant="ghost" size="sm" aria-label={t('settings.scale.refresh')} title={t('settings.scale.refresh')} disabled={ports === null} onClick={refresh} data-scale-refresh>
                    <RefreshCwIcon className="size-4" />
                  </Button>
                </div>
              }
            />
            <SettingsRow
              label={t('settings.scale.baud')}
              description={t('settings.scale.hint')}
              stack
              control={
                <Select value={String(scale.baud)} onValueChange={(baud) => void scale.setBaud(Number(baud))}>
                  <SelectTrigger className="w-32" aria-label={t('settings.scale.baud')} data-scale-baud>
                    <SelectValue />
                  </SelectTrigger>
                  <SelectContent>
                    {[...new Set([...SCALE_BAUDS, scale.baud])].sort((a, b) => a - b).map((baud) => (
                      <SelectItem key={baud} value={String(baud)}>
                        <bdi dir="ltr">{baud}</bdi>
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
              }
            />
            <p className="px-3 pb-3 text-sm" role="status" data-scale-status={state}>
              {status}
            </p>
          </>
        ) : null}
      </div>
    </SettingsSection>
  );
}
