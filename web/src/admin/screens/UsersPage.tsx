/**
 * The staff page ("/users"): the staff list and, for users who manage
 * roles, the roles tab. Changing actions show only with `manage_users`, and
 * only where staff are changed (not on a counter, which says so instead);
 * nobody deactivates or deletes their own row.
 */
import { Pencil, Plus, Power, Trash2, Wallet } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import {
  isCapabilityEnabled,
  staffChangedOnThisDevice,
  useCapability,
  usePermission,
  useRoleStore,
  useUserStore,
  visiblePermissionGroups,
  type Role,
  type UserRow,
} from '../../access';
import { roleDescription, roleName as roleNameOf } from '../../access/roleLabel';
import { useAuthStore } from '../../auth/store';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { mergeClassNames } from '../../lib/classNames';
import { formatMoney } from '../../lib/money';
import { useToastStore } from '../../ui/toasts';
import { formatPhone } from '../../phone';
import { useTextDisplayFormat } from '../../settings/store';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../../ui/display';
import { Input } from '../../ui/form';
import { prepareQuery, scoreFields, MATCH_FLOOR } from '../../ui/match/textMatch';
import { accessErrorText, ROLE_BADGE_CLASSES, roleBadgeColor, rolePermissionCounts, salaryPeriodKey } from '../staff';

export function RoleBadge({ roleKey, name }: { roleKey: string; name: string }) {
  return (
    <span className={mergeClassNames('inline-flex rounded-full px-2 py-0.5 text-xs font-medium', ROLE_BADGE_CLASSES[roleBadgeColor(roleKey)])} data-role-badge={roleKey}>
      {name}
    </span>
  );
}

function useErrorText() {
  const { t } = useI18n();
  return (err: unknown): string => accessErrorText(err, t);
}

function StaffList() {
  const { t } = useI18n();
  const users = useUserStore((s) => s.users);
  const loading = useUserStore((s) => s.loading);
  const roles = useRoleStore((s) => s.roles);
  const me = useAuthStore((s) => s.currentUser);
  const canManage = usePermission('manage_users') && staffChangedOnThisDevice;
  const canPay = usePermission('manage_expenses');
  const openDialog = useOpenDialog();
  const display = useTextDisplayFormat();
  const errorText = useErrorText();
  const [query, setQuery] = useState('');
  const [pending, setPending] = useState<UserRow | null>(null);
  const roleName = (key: string) => {
    const role = roles.find((r) => r.key === key);
    return role ? roleNameOf(t, role) : key.charAt(0).toUpperCase() + key.slice(1);
  };
  useEffect(() => {
    useUserStore
      .getState()
      .fetchUsers()
      .catch((err: unknown) => { console.error('[users] Failed to load staff:', err); });
    if (!useRoleStore.getState().loaded) void useRoleStore.getState().fetchRoles();
  }, []);
  const shown = useMemo(() => {
    const q = prepareQuery(query);
    if (q.empty) return users;
    return users.filter(
      (u) =>
        scoreFields(
          [{ value: u.name }, { value: u.job_title ?? '' }, { value: u.phone ?? '' }, { value: u.can_login ? roleName(u.role) : '' }, { value: u.email ?? '' }],
          q,
        ) >= MATCH_FLOOR,
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the role names are read fresh on each render
  }, [users, query, roles]);
  const run = (work: Promise<unknown>) => {
    work.catch((err: unknown) => useToastStore.getState().show(errorText(err), 'error'));
  };
  return (
    <div className="grid gap-3" data-staff-list>
      <div className="flex flex-wrap items-center justify-between gap-2">
        <Input type="search" className="max-w-xs" value={query} placeholder={t('common.searchEllipsis')} aria-label={t('common.search')} onChange={(e) => { setQuery(e.target.value); }} />
        {canManage ? (
          <Button onClick={() => { openDialog(DIALOG_IDS.userAdd); }} data-add-staff>
            <Plus /> {t('users.addStaff')}
          </Button>
        ) : null}
      </div>
      {shown.length === 0 ? (
        <div className="rounded-lg border py-10 text-center text-muted-foreground">
          <p className="font-medium">{loading ? t('users.loading') : t('users.noUsers')}</p>
          {!loading ? <p className="text-sm">{t('users.noUsersDesc')}</p> : null}
        </div>
      ) : (
        <div className="overflow-x-auto rounded-lg border">
          <table className="w-full text-sm">
            <thead className="bg-muted/50 text-xs text-muted-foreground">
              <tr>
                <th className="px-3 py-2 text-start">{t('users.name')}</th>
                <th className="px-3 py-2 text-start">{t('users.access')}</th>
                <th className="px-3 py-2 text-start">{t('users.role')}</th>
                <th className="px-3 py-2 text-start">{t('users.salary')}</th>
                <th className="px-3 py-2 text-start">{t('common.status')}</th>
                <th className="px-3 py-2 text-start">{t('users.joined')}</th>
                {canManage ? <th className="px-3 py-2 text-end">{t('common.actions')}</th> : null}
              </tr>
            </thead>
            <tbody className="divide-y">
              {shown.map((u) => {
                const self = u.id === me?.id;
                const salaried = u.salary_cents > 0 && u.salary_period_days > 0;
                const period = salaryPeriodKey(u.salary_period_days);
                return (
                  <tr key={u.id} data-user={u.name} className={mergeClassNames(!u.active && 'opacity-60')}>
                    <td className="px-3 py-2">
                      <div className="font-medium" dir="auto">
                        {display(u.name)}
                        {self ? <span className="ms-1 text-xs text-muted-foreground">({t('users.you')})</span> : null}
                      </div>
                      {u.job_title ? <div className="text-xs text-muted-foreground">{u.job_title}</div> : null}
                      {u.phone ? <div className="text-xs text-muted-foreground" dir="ltr">{formatPhone(u.phone)}</div> : null}
                    </td>
                    <td className="px-3 py-2">{u.can_login ? t('users.hasLogin') : t('users.noLogin')}</td>
                    <td className="px-3 py-2">{u.can_login ? <RoleBadge roleKey={u.role} name={roleName(u.role)} /> : '—'}</td>
                    <td className="px-3 py-2 whitespace-nowrap">
                      {salaried ? (
                        <>
                          {formatMoney(u.salary_cents)}
                          <span className="ms-1 text-xs text-muted-foreground">{t(period).replace('{days}', String(u.salary_period_days))}</span>
                        </>
                      ) : (
                        '—'
                      )}
                    </td>
                    <td className="px-3 py-2">{u.active ? t('users.active') : t('users.inactive')}</td>
                    <td className="px-3 py-2 whitespace-nowrap" data-joined>
                      {formatDisplayDate(u.joined_on ?? u.created_at)}
                      {/* Without a joining date the day the record was made stands in, and says so. */}
                      {u.joined_on ? null : <span className="ms-1 text-xs text-muted-foreground">({t('users.created')})</span>}
                    </td>
                    {canManage ? (
                      <td className="px-3 py-2">
                        <div className="flex justify-end gap-1">
                          <Button variant="ghost" size="icon" aria-label={t('common.edit')} title={t('common.edit')} onClick={() => { openDialog(DIALOG_IDS.userEdit, { id: u.id }); }}>
                            <Pencil />
                          </Button>
                          {canPay && salaried ? (
                            <Button variant="ghost" size="icon" aria-label={t('users.paySalary')} title={t('users.paySalary')} onClick={() => { openDialog(DIALOG_IDS.salaryPay, { id: u.id }); }}>
                              <Wallet />
                            </Button>
                          ) : null}
                          <Button
                            variant="ghost"
                            size="icon"
                            disabled={self}
                            aria-label={u.active ? t('users.deactivate') : t('users.activate')}
                            title={u.active ? t('users.deactivate') : t('users.activate')}
                            onClick={() => { run(useUserStore.getState().editUser(u.id, { active: !u.active })); }}
                          >
                            <Power />
                          </Button>
                          <Button variant="ghost" size="icon" disabled={self} aria-label={t('common.delete')} title={t('common.delete')} onClick={() => { setPending(u); }}>
                            <Trash2 />
                          </Button>
                        </div>
                      </td>
                    ) : null}
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      <ConfirmDialog
        open={pending !== null}
        onOpenChange={(open) => {
          if (!open) setPending(null);
        }}
        title={t('users.deleteTitle')}
        description={
          pending
            ? `${t('users.deleteDescPrefix')}${pending.name}${t('users.deleteDescSuffix')}${pending.can_login ? ` ${pending.name}${t('users.deleteConfirmSuffix')}` : ''}`
            : ''
        }
        confirmText={t('common.delete')}
        onConfirm={() => {
          if (pending) run(useUserStore.getState().removeUser(pending.id));
        }}
      />
    </div>
  );
}

function RolesTab() {
  const { t } = useI18n();
  const roles = useRoleStore((s) => s.roles);
  const loaded = useRoleStore((s) => s.loaded);
  const users = useUserStore((s) => s.users);
  const openDialog = useOpenDialog();
  const errorText = useErrorText();
  // The groups hidden by capabilities count in neither number.
  useCapability('accounts');
  const groups = visiblePermissionGroups(isCapabilityEnabled);
  const [pending, setPending] = useState<Role | null>(null);
  useEffect(() => {
    if (!loaded) void useRoleStore.getState().fetchRoles();
  }, [loaded]);
  const holders = (key: string) => users.filter((u) => u.active && u.role === key).length;
  const remove = async (role: Role) => {
    try {
      await useRoleStore.getState().removeRole(role.id);
      useToastStore.getState().show(t('roles.deletedToast'), 'success');
    } catch (err) {
      useToastStore.getState().show(errorText(err), 'error');
    }
  };
  return (
    <div className="grid gap-3" data-roles>
      {/* On a counter roles are changed on the server device, as staff are: nothing here offers a change. */}
      {staffChangedOnThisDevice ? (
        <div className="flex justify-end">
          <Button onClick={() => { openDialog(DIALOG_IDS.roleAdd); }} data-new-role>
            <Plus /> {t('roles.newRole')}
          </Button>
        </div>
      ) : null}
      <div className="grid gap-3 md:grid-cols-2">
        {roles.map((role) => {
          const counts = rolePermissionCounts(role, groups);
          const assigned = holders(role.key);
          const blocked = role.is_system ? t('roles.systemDeleteTooltip') : assigned > 0 ? t('roles.inUseTooltip') : null;
          return (
            <div key={role.id} className="grid gap-2 rounded-lg border p-4" data-role-card={role.key}>
              <div className="flex items-center gap-2">
                <RoleBadge roleKey={role.key} name={roleNameOf(t, role)} />
                {role.is_system ? <span className="text-xs text-muted-foreground">{t('roles.systemBadge')}</span> : null}
                {staffChangedOnThisDevice ? (
                  <div className="ms-auto flex gap-1">
                    <Button variant="ghost" size="icon" aria-label={t('common.edit')} title={t('common.edit')} onClick={() => { openDialog(DIALOG_IDS.roleEdit, { id: role.id }); }}>
                      <Pencil />
                    </Button>
                    <Button variant="ghost" size="icon" aria-label={t('common.delete')} title={blocked ?? t('common.delete')} disabled={blocked !== null} onClick={() => { setPending(role); }}>
                      <Trash2 />
                    </Button>
                  </div>
                ) : null}
              </div>
              <p className="text-sm text-muted-foreground" data-role-description>{roleDescription(t, role) || t('roles.noDescription')}</p>
              <div className="flex justify-between text-xs text-muted-foreground">
                <span data-permission-count>{role.full_access ? t('roles.fullAccess') : `${counts.chosen}/${counts.total} ${t('roles.permissionsWord')}`}</span>
                <span title={t('roles.usersAssignedTooltip')} data-holders>
                  {assigned}
                </span>
              </div>
            </div>
          );
        })}
      </div>
      <ConfirmDialog
        open={pending !== null}
        onOpenChange={(open) => {
          if (!open) setPending(null);
        }}
        title={t('roles.deleteTitle')}
        description={pending ? `${t('roles.deleteDescPrefix')}${pending.name}${t('roles.deleteDescSuffix')}` : ''}
        confirmText={t('common.delete')}
        onConfirm={() => {
          if (pending) void remove(pending);
        }}
      />
    </div>
  );
}

export function UsersPage() {
  const { t } = useI18n();
  const canManageRoles = usePermission('manage_roles');
  return (
    <div className="flex flex-col gap-4" data-page="users">
      <header>
        <h1 className="text-xl font-semibold">{t('users.title')}</h1>
        <p className="text-sm text-muted-foreground">{t('users.subtitle')}</p>
      </header>
      {staffChangedOnThisDevice ? null : (
        <p role="note" className="rounded-md border border-amber-300 bg-amber-50 px-3 py-2 text-sm text-amber-900 dark:border-amber-700 dark:bg-amber-950/40 dark:text-amber-100" data-server-device-only>
          {t('users.errors.serverDeviceOnly')}
        </p>
      )}
      {canManageRoles ? (
        <Tabs defaultValue="staff">
          <TabsList>
            <TabsTrigger value="staff">{t('users.tabs.users')}</TabsTrigger>
            <TabsTrigger value="roles" data-tab="roles">
              {t('users.tabs.roles')}
            </TabsTrigger>
          </TabsList>
          <TabsContent value="staff">
            <StaffList />
          </TabsContent>
          <TabsContent value="roles">
            <RolesTab />
          </TabsContent>
        </Tabs>
      ) : (
        <StaffList />
      )}
    </div>
  );
}
