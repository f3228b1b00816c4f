/**
 * The role dialog ("role-add", "role-edit"): name, description and the
 * permission checklist of the groups the business's capabilities show.
 * Keys of hidden groups stay in the role's list untouched.
 */
import { useEffect, useId, useState } from 'react';
import { ADMIN_ROLE_KEY, defaultPermissionsForRole, isCapabilityEnabled, useCapability, useRoleStore, visiblePermissionGroups, type Role } from '../../access';
import { useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Checkbox, Field, FieldError, FieldLabel, Input, Textarea } from '../../ui/form';
import { accessErrorText, roleFormProblems } from '../staff';

export function RoleDialog({ mode, roleId, onClose }: { mode: 'add' | 'edit'; roleId?: string; onClose: () => void }) {
  const role = useRoleStore((s) => (roleId ? s.getRole(roleId) : null));
  const loaded = useRoleStore((s) => s.loaded);
  useEffect(() => {
    if (!loaded) void useRoleStore.getState().fetchRoles();
  }, [loaded]);
  useEffect(() => {
    if (mode === 'edit' && loaded && !role) onClose();
  }, [mode, loaded, role, onClose]);
  if (mode === 'edit' && !role) return null;
  return <RoleForm key={role?.id ?? 'new'} role={role} onClose={onClose} />;
}

function RoleForm({ role, onClose }: { role: Role | null; onClose: () => void }) {
  const { t } = useI18n();
  const ids = useId();
  useCapability('accounts');
  const groups = visiblePermissionGroups(isCapabilityEnabled);
  const [name, setName] = useState(role?.name ?? '');
  const [description, setDescription] = useState(role?.description ?? '');
  const [chosen, setChosen] = useState<Set<string>>(() => new Set(role?.permissions ?? []));
  const [touched, setTouched] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const problems = roleFormProblems(name, description);
  const fullAccess = role?.full_access ?? false;
  const visibleKeys = groups.flatMap((g) => g.permissions.map((p) => p.key));
  const count = fullAccess ? visibleKeys.length : visibleKeys.filter((k) => chosen.has(k)).length;
  const toggle = (keys: string[], on: boolean) => { setChosen((old) => {
      const next = new Set(old);
      for (const k of keys) {
        if (on) next.add(k);
        else next.delete(k);
      }
      return next;
    }); };
  const save = async () => {
    setTouched(true);
    if (busy || problems.name || problems.description) return;
    setBusy(true);
    const input = { name: name.trim(), description: description.trim() || null, permissions: [...chosen] };
    try {
      const store = useRoleStore.getState();
      if (role) await store.editRole(role.id, input);
      else await store.addRole(input);
      onClose();
    } catch (err) {
      setError(accessErrorText(err, t));
      setBusy(false);
    }
  };
  return (
    <Dialog
      open
      onOpenChange={(o) => {
        if (!o && !busy) onClose();
      }}
    >
      <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-2xl" data-dialog="role-form">
        <form
          noValidate
          className="grid gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <DialogHeader>
            <DialogTitle>{t(role ? 'roles.editTitle' : 'roles.addTitle')}</DialogTitle>
            <DialogDescription>{t('roles.editDesc')}</DialogDescription>
          </DialogHeader>
          <Field>
            <FieldLabel htmlFor={`${ids}-name`}>{t('roles.nameLabel')} *</FieldLabel>
            <Input
              id={`${ids}-name`}
              autoFocus
              value={name}
              placeholder={t('roles.namePlaceholder')}
              onChange={(e) => {
                setName(e.target.value);
                setTouched(true);
              }}
            />
            {touched && problems.name ? <FieldError>{t(problems.name)}</FieldError> : null}
          </Field>
          <Field>
            <FieldLabel htmlFor={`${ids}-desc`}>{t('roles.descLabel')}</FieldLabel>
            <Textarea id={`${ids}-desc`} value={description} placeholder={t('roles.descPlaceholder')} onChange={(e) => { setDescription(e.target.value); }} />
            {problems.description ? <FieldError>{t(problems.description)}</FieldError> : null}
          </Field>
          <div className="flex items-center justify-between">
            <span className="font-medium">{t('roles.permissions')}</span>
            <span className="text-sm text-muted-foreground" data-permission-counter>
              {count}/{visibleKeys.length}
            </span>
          </div>
          {fullAccess ? (
            <div className="grid gap-1 rounded-lg border bg-muted/40 p-3 text-sm" data-full-access>
              <p>{t('roles.fullAccessDesc')}</p>
              {/* The administrator passes every check, whatever its row holds. */}
              {role?.key === ADMIN_ROLE_KEY ? <p className="text-muted-foreground">{t('roles.fullAccessNote')}</p> : null}
            </div>
          ) : (
            <div className="grid gap-3">
              {role?.is_system ? (
                <Button variant="outline" size="sm" className="w-fit" onClick={() => { setChosen(new Set(defaultPermissionsForRole(role.key))); }}>
                  {t('roles.resetDefault')}
                </Button>
              ) : null}
              {groups.map((group) => {
                const keys = group.permissions.map((p) => p.key);
                const on = keys.filter((k) => chosen.has(k)).length;
                const state = on === keys.length ? true : on === 0 ? false : 'indeterminate';
                return (
                  <fieldset key={group.key} className="rounded-lg border p-3" data-permission-group={group.key}>
                    <label className="mb-2 flex items-center gap-2 font-medium">
                      <Checkbox checked={state} onCheckedChange={() => { toggle(keys, state !== true); }} />
                      {t(group.label as MessageKey)}
                    </label>
                    <div className="grid gap-2 sm:grid-cols-2">
                      {group.permissions.map((p) => (
                        <label key={p.key} className="flex items-start gap-2 text-sm" data-permission={p.key}>
                          <Checkbox className="mt-0.5" checked={chosen.has(p.key)} onCheckedChange={(c) => { toggle([p.key], c === true); }} />
                          <span>
                            <span className="block">{t(p.label as MessageKey)}</span>
                            <span className="block text-xs text-muted-foreground">{t(p.description as MessageKey)}</span>
                          </span>
                        </label>
                      ))}
                    </div>
                  </fieldset>
                );
              })}
            </div>
          )}
          {error ? (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          ) : null}
          <DialogFooter>
            <Button variant="outline" onClick={onClose} disabled={busy}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={busy} data-save-role>
              {busy ? t('common.saving') : role ? t('roles.saveRole') : t('roles.createRole')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
