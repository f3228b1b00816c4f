/**
 * The region editor (dialogs "region-add" and "region-edit"): a name and the
 * salesman who covers the area, chosen among the active users.
 */
import { useEffect, useId, useState, type SyntheticEvent } from 'react';
import { useRoleStore, useUserStore } from '../../access';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Field, FieldDescription, FieldError, FieldGroup, FieldLabel, Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../ui/form';
import type { Region } from '../regions';
import { useRegionStore } from '../regionStore';
import type { PartyDialogMode } from './CustomerFormDialog';
import { partyErrorText } from './formText';

export interface RegionFormDialogProps {
  mode: PartyDialogMode;
  regionId?: string | null;
  onClose: () => void;
}

const NO_SALESMAN = 'none';

export function RegionFormDialog({ mode, regionId, onClose }: RegionFormDialogProps) {
  const region = useRegionStore((s) => (regionId ? s.regions.find((r) => r.id === regionId) : undefined));
  const fetchRegions = useRegionStore((s) => s.fetchRegions);
  const [checked, setChecked] = useState(false);
  useEffect(() => {
    if (mode !== 'edit' || region) return;
    let live = true;
    void fetchRegions(true).then(() => {
      if (live) setChecked(true);
    });
    return () => {
      live = false;
    };
  }, [mode, region, fetchRegions]);
  useEffect(() => {
    if (checked && mode === 'edit' && !region) onClose();
  }, [checked, mode, region, onClose]);
  if (mode === 'edit' && !region) return null;
  return <RegionForm key={region?.id ?? 'new'} mode={mode} region={region ?? null} onClose={onClose} />;
}

function RegionForm({ mode, region, onClose }: { mode: PartyDialogMode; region: Region | null; onClose: () => void }) {
  const { t } = useI18n();
  const ids = useId();
  const users = useUserStore((s) => s.users);
  const roles = useRoleStore((s) => s.roles);
  const createRegion = useRegionStore((s) => s.createRegion);
  const updateRegion = useRegionStore((s) => s.updateRegion);
  const [name, setName] = useState(region?.name ?? '');
  const [salesman, setSalesman] = useState(region?.salesman_id ?? NO_SALESMAN);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    useUserStore
      .getState()
      .fetchUsers()
      .catch((err: unknown) => {
        console.error('[RegionStore] Failed to load users:', err);
      });
  }, []);

  const roleName = (key: string) => roles.find((r) => r.key === key)?.name ?? key;
  const candidates = users.filter((u) => u.active || u.id === region?.salesman_id);

  const save = async () => {
    setBusy(true);
    try {
      const salesmanId = salesman === NO_SALESMAN ? null : salesman;
      if (mode === 'edit' && region) await updateRegion(region.id, name.trim(), salesmanId);
      else await createRegion(name.trim(), salesmanId);
      onClose();
    } catch (err) {
      // Regions sit with the customers; the party code they can meet is a missing name.
      setError(partyErrorText(err, t, 'customer'));
      setBusy(false);
    }
  };

  const submit = (event: SyntheticEvent) => {
    event.preventDefault();
    if (name.trim() && !busy) void save();
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open && !busy) onClose();
      }}
    >
      <DialogContent className="sm:max-w-md" data-dialog="region-form">
        <form onSubmit={submit} className="grid gap-4" noValidate>
          <DialogHeader>
            <DialogTitle>{t(mode === 'add' ? 'regions.addTitle' : 'regions.editTitle')}</DialogTitle>
            <DialogDescription>{t(mode === 'add' ? 'regions.addDesc' : 'regions.editDesc')}</DialogDescription>
          </DialogHeader>
          <FieldGroup>
            <Field>
              <FieldLabel htmlFor={`${ids}-name`}>{t('regions.nameCol')} *</FieldLabel>
              <Input
                id={`${ids}-name`}
                value={name}
                required
                autoFocus
                placeholder={t('regions.namePlaceholder')}
                onChange={(e) => {
                  setName(e.target.value);
                  setError(null);
                }}
              />
            </Field>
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
          </FieldGroup>
          {error ? <FieldError>{error}</FieldError> : null}
          <DialogFooter>
            <Button variant="outline" onClick={onClose} disabled={busy}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={!name.trim() || busy}>
              {busy ? t('common.saving') : t('common.save')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
