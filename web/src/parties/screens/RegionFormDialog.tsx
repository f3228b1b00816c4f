/**
 * The region editor (dialogs "region-add" and "region-edit"): a name and the
 * salesman who covers the area, chosen among the active users.
 */
import { useEffect, useId, useState } from 'react';
import { useRoleStore, useUserStore } from '../../access';
import { roleName as roleNameOf } from '../../access/roleLabel';
import { useI18n } from '../../i18n';
import { Field, FieldDescription, FieldLabel, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, useSavingForm } from '../../ui/form';
import type { Region } from '../regions';
import { useRegionStore } from '../regionStore';
import { partyErrorText } from './formText';
import { NameField, PartyFormShell, useRecordToEdit, type PartyDialogMode } from './PartyFormShell';

export interface RegionFormDialogProps {
  mode: PartyDialogMode;
  regionId?: string | null;
  onClose: () => void;
}

const NO_SALESMAN = 'none';

// Regions have no single read: the list is read again and looked in.
const loadRegion = async (id: string | null | undefined) => {
  await useRegionStore.getState().fetchRegions(true);
  return useRegionStore.getState().regions.some((r) => r.id === id);
};

export function RegionFormDialog({ mode, regionId, onClose }: RegionFormDialogProps) {
  const region = useRegionStore((s) => (regionId ? s.regions.find((r) => r.id === regionId) : undefined));
  if (!useRecordToEdit(mode, regionId, !!region, loadRegion, onClose)) return null;
  return <RegionForm key={region?.id ?? 'new'} mode={mode} region={region ?? null} onClose={onClose} />;
}

function RegionForm({ mode, region, onClose }: { mode: PartyDialogMode; region: Region | null; onClose: () => void }) {
  const { t } = useI18n();
  const ids = useId();
  const users = useUserStore((s) => s.users);
  const roles = useRoleStore((s) => s.roles);
  const createRegion = useRegionStore((s) => s.createRegion);
  const updateRegion = useRegionStore((s) => s.updateRegion);
  const form = useSavingForm(region?.name ?? '', onClose);
  const [salesman, setSalesman] = useState(region?.salesman_id ?? NO_SALESMAN);

  useEffect(() => {
    useUserStore
      .getState()
      .fetchUsers()
      .catch((err: unknown) => {
        console.error('[RegionStore] Failed to load users:', err);
      });
  }, []);

  const roleName = (key: string) => {
    const role = roles.find((r) => r.key === key);
    return role ? roleNameOf(t, role) : key;
  };
  const candidates = users.filter((u) => u.active || u.id === region?.salesman_id);

  const save = () =>
    form.save(
      async () => {
        const salesmanId = salesman === NO_SALESMAN ? null : salesman;
        if (mode === 'edit' && region) await updateRegion(region.id, form.name.trim(), salesmanId);
        else await createRegion(form.name.trim(), salesmanId);
      },
      // Regions sit with the customers; the party code they can meet is a missing name.
      (err) => partyErrorText(err, t, 'customer'),
    );

  return (
    <PartyFormShell
      mode={mode}
      section="regions"
      dialog="region-form"
      className="sm:max-w-md"
      saveLabel="common.save"
      form={form}
      onSave={() => void save()}
      onClose={onClose}
    >
      <NameField id={`${ids}-name`} section="regions" form={form} />
      <Field>
        <FieldLabel htmlFor={`${ids}-salesman`}>{t('regions.salesmanLabel')}</FieldLabel>
        <Select value={salesman} onValueChange={setSalesman}>
          <SelectTrigger id={`${ids}-salesman`} className="w-full">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value={NO_SALESMAN}>{t('regions.salesmanNone')}</SelectItem>
            {candidates.map((u) => (
              <SelectItem key={u.id} value={u.id}>
                {u.name}
                <span className="text-muted-foreground"> · {u.can_login ? roleName(u.role) : (u.job_title ?? roleName(u.role))}</span>
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        <FieldDescription>{t('regions.salesmanHint')}</FieldDescription>
      </Field>
    </PartyFormShell>
  );
}
