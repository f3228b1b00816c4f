/** Which alerts the notification centre raises for this business. */
import { Bell } from 'lucide-react';
import { useBusinessSettingsStore, type BusinessSettingsActions } from '../../../access';
import { useI18n } from '../../../i18n';
import { SettingsRow, SettingsSection, Switch } from '../../../ui/form';
import { CommitNumberInput } from './CommitNumberInput';

const SWITCHES = [
  ['lowStock', 'settings.notifications.lowStock', 'settings.notifications.lowStockDesc'],
  ['expiry', 'settings.notifications.expiry', 'settings.notifications.expiryDesc'],
  ['receivables', 'settings.notifications.receivables', 'settings.notifications.receivablesDesc'],
  ['salaryDue', 'settings.notifications.salaryDue', 'settings.notifications.salaryDueDesc'],
  ['sound', 'settings.notifications.sound', 'settings.notifications.soundDesc'],
] as const;

export function NotificationsPanel() {
  const { t } = useI18n();
  const notifications = useBusinessSettingsStore((s) => s.features.notifications);
  const setNotifications = (patch: Parameters<BusinessSettingsActions['setNotifications']>[0]) => {
    useBusinessSettingsStore.getState().setNotifications(patch);
  };
  return (
    <div className="grid gap-4" data-panel="notifications">
      <SettingsSection title={t('settings.notifications.title')} icon={<Bell />} description={t('settings.notifications.desc')} flush>
        {SWITCHES.map(([field, label, desc]) => (
          <div key={field}>
            <SettingsRow
              label={t(label)}
              description={t(desc)}
              control={
                <Switch
                  aria-label={t(label)}
                  checked={notifications[field]}
                  onCheckedChange={(checked) => { setNotifications({ [field]: checked }); }}
                />
              }
            />
            {field === 'receivables' && notifications.receivables ? (
              <SettingsRow
                label={t('settings.notifications.unpaidDays')}
                description={t('settings.notifications.unpaidDaysDesc')}
                control={
                  <CommitNumberInput
                    label={t('settings.notifications.unpaidDays')}
                    value={notifications.unpaidDays}
                    commit={(text) => Math.max(0, Math.round(text))}
                    onCommit={(unpaidDays) => { setNotifications({ unpaidDays }); }}
                  />
                }
              />
            ) : null}
          </div>
        ))}
      </SettingsSection>
    </div>
  );
}
