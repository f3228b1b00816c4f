/**
 * The "special-reports" settings section: the distributor export codes.
 * Text fields are upper-cased as typed and each is saved when it is left;
 * the discount is kept to 0..100 when left. Only a user holding
 * `manage_settings`, with the capability `distributor_exports` on, sees
 * the form: anyone else gets nothing here to read or change.
 */
import { FileCog } from 'lucide-react';
import { useState } from 'react';
import { useBusinessSettingsStore, useCapability, usePermission } from '../../../access';
import { useI18n } from '../../../i18n';
import type { MessageKey } from '../../../messages/types';
import { Input } from '../../../ui/form';
import { SettingsRow, SettingsSection } from '../../../ui/form';
import { clampDiscount, settingsDraft, typedDiscount, typedSetting, type TextSetting } from '../settingsForm';

interface TextField {
  field: TextSetting;
  label: MessageKey | 'DSTBID';
  description: MessageKey;
  placeholder?: string;
  inputMode?: 'numeric';
}

const TEXT_FIELDS: readonly TextField[] = [
  { field: 'dstbid', label: 'DSTBID', description: 'settings.specialReports.dstbidDesc' },
  { field: 'codePrefix', label: 'settings.specialReports.codePrefixLabel', description: 'settings.specialReports.codePrefixDesc', placeholder: 'D' },
  { field: 'distributor', label: 'settings.specialReports.distributorLabel', description: 'settings.specialReports.distributorDesc' },
  { field: 'locationName', label: 'settings.specialReports.locationLabel', description: 'settings.specialReports.locationDesc' },
  { field: 'firstDocumentNo', label: 'settings.specialReports.firstDocumentNoLabel', description: 'settings.specialReports.firstDocumentNoDesc', placeholder: '1', inputMode: 'numeric' },
  { field: 'defaultBatchNo', label: 'settings.specialReports.defaultBatchNoLabel', description: 'settings.specialReports.defaultBatchNoDesc' },
  { field: 'defaultExpiryDate', label: 'settings.specialReports.defaultExpiryLabel', description: 'settings.specialReports.defaultExpiryDesc', placeholder: 'DD/MM/YYYY' },
];

export function SpecialReportsSettingsPanel() {
  const canManage = usePermission('manage_settings');
  const enabled = useCapability('distributor_exports');
  return canManage && enabled ? <SpecialReportsForm /> : null;
}

function SpecialReportsForm() {
  const { t } = useI18n();
  const stored = useBusinessSettingsStore((s) => s.features.specialReports);
  const [draft, setDraft] = useState(() => settingsDraft(stored));
  const save = (patch: Partial<typeof draft>) => {
    useBusinessSettingsStore.getState().setSpecialReports(patch);
  };
  const label = (key: TextField['label']) => (key === 'DSTBID' ? key : t(key));
  return (
    <div className="grid gap-4" data-panel="special-reports">
      <SettingsSection title={t('settings.specialReports.exportCodes')} icon={<FileCog />} description={t('settings.specialReports.exportCodesDesc')} flush>
        {TEXT_FIELDS.map(({ field, label: key, description, placeholder, inputMode }) => (
          <SettingsRow
            key={field}
            label={label(key)}
            description={t(description)}
            control={
              <Input
                aria-label={label(key)}
                className="w-48"
                data-setting={field}
                dir="ltr"
                inputMode={inputMode}
                placeholder={placeholder}
                value={draft[field]}
                onChange={(e) => {
                  const value = typedSetting(field, e.target.value);
                  setDraft((d) => ({ ...d, [field]: value }));
                }}
                onBlur={() => {
                  if (draft[field] !== stored[field]) save({ [field]: draft[field] });
                }}
              />
            }
          />
        ))}
        <SettingsRow
          label={t('settings.specialReports.ssrDiscountLabel')}
          description={t('settings.specialReports.ssrDiscountDesc')}
          control={
            <Input
              aria-label={t('settings.specialReports.ssrDiscountLabel')}
              className="w-28"
              data-setting="ssrDiscountPct"
              type="number"
              inputMode="decimal"
              min={0}
              max={100}
              value={String(draft.ssrDiscountPct)}
              onChange={(e) => {
                const value = typedDiscount(e.target.value);
                setDraft((d) => ({ ...d, ssrDiscountPct: value }));
              }}
              onBlur={() => {
                const value = clampDiscount(draft.ssrDiscountPct);
                setDraft((d) => ({ ...d, ssrDiscountPct: value }));
                if (value !== stored.ssrDiscountPct) save({ ssrDiscountPct: value });
              }}
            />
          }
        />
      </SettingsSection>
    </div>
  );
}
