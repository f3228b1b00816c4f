/**
 * The staff dialog ("user-add", "user-edit"): details, salary, and for
 * people who sign in their role and PIN. Editing someone who is not in the
 * list loads them; a person who does not exist closes the dialog.
 */
import { useEffect, useId, useState, type ReactNode } from 'react';
import { useRoleStore, useUserStore, type UserRow } from '../../access';
import { roleDescription, roleName } from '../../access/roleLabel';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Field, FieldDescription, FieldError, FieldGroup, FieldLabel, Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Switch, Textarea } from '../../ui/form';
import { PhoneInput } from '../../ui/phone-input';
import { DateField } from '../../ui/DateField';
import { accessErrorText, salaryCentsOf, staffFormProblems, type StaffForm } from '../staff';

export function UserDialog({ mode, userId, onClose }: { mode: 'add' | 'edit'; userId?: string; onClose: () => void }) {
  const { t } = useI18n();
  const listed = useUserStore((s) => (userId ? s.getUser(userId) : null));
  const [state, setState] = useState<'loading' | 'ready'>(mode === 'edit' && !listed ? 'loading' : 'ready');
  const [user, setUser] = useState<UserRow | null>(listed);
  useEffect(() => {
    if (mode !== 'edit' || !userId) return;
    let live = true;
    void useUserStore
      .getState()
      .ensureUserLoaded(userId)
      .then((found) => {
        if (!live) return;
        if (!found) onClose();
        else {
          setUser(found);
          setState('ready');
        }
      });
    return () => {
      live = false;
    };
  }, [mode, userId, onClose]);
  useEffect(() => {
    if (!useRoleStore.getState().loaded) void useRoleStore.getState().fetchRoles();
  }, []);
  if (mode === 'edit' && (state === 'loading' || !user)) {
    return (
      <Dialog open onOpenChange={(o) => {
          if (!o) onClose();
        }}>
        <DialogContent className="sm:max-w-lg">
          <DialogTitle>{t('users.editStaff')}</DialogTitle>
          <DialogDescription>{t('users.loading')}</DialogDescription>
        </DialogContent>
      </Dialog>
    );
  }
  return <UserForm key={user?.id ?? 'new'} user={mode === 'edit' ? user : null} onClose={onClose} />;
}

function formOf(user: UserRow | null): StaffForm {
  return {
    name: user?.name ?? '',
    jobTitle: user?.job_title ?? '',
    phone: user?.phone ?? '',
    email: user?.email ?? '',
    joinedOn: user?.joined_on ?? '',
    salary: user && user.salary_cents > 0 ? String(user.salary_cents / 100) : '',
    periodDays: String(user?.salary_period_days ?? 30),
    canLogin: user?.can_login ?? true,
    role: user?.role ?? 'cashier',
    pin: '',
    confirmPin: '',
    notes: user?.notes ?? '',
  };
}

const PERIODS: readonly [number, MessageKey][] = [
  [1, 'users.periodDaily'],
  [7, 'users.periodWeekly'],
  [15, 'users.periodFortnightly'],
  [30, 'users.periodMonthly'],
];

function UserForm({ user, onClose }: { user: UserRow | null; onClose: () => void }) {
  const { t } = useI18n();
  const ids = useId();
  const roles = useRoleStore((s) => s.roles);
  const me = useAuthStore((s) => s.currentUser);
  const self = user !== null && user.id === me?.id;
  const [form, setForm] = useState(() => formOf(user));
  const [touched, setTouched] = useState<Partial<Record<keyof StaffForm, boolean>>>({});
  const [submitted, setSubmitted] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const pinNeeded = !user?.can_login;
  const problems = staffFormProblems(form, pinNeeded);
  const set = <K extends keyof StaffForm>(key: K, value: StaffForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    setTouched((tc) => ({ ...tc, [key]: true }));
    setError(null);
  };
  const problem = (key: keyof StaffForm): ReactNode => {
    const p = problems[key];
    return p && (touched[key] || submitted) ? <FieldError>{t(p)}</FieldError> : null;
  };
  const save = async () => {
    setSubmitted(true);
    if (busy || Object.keys(problems).length > 0) return;
    setBusy(true);
    const common = {
      job_title: form.jobTitle,
      phone: form.phone,
      email: form.email,
      joined_on: form.joinedOn || null,
      notes: form.notes,
      salary_cents: salaryCentsOf(form.salary),
      salary_period_days: Number(form.periodDays) || 30,
    };
    try {
      const store = useUserStore.getState();
      if (user === null) {
        await store.addUser({ ...common, name: form.name.trim(), role: form.role, can_login: form.canLogin, ...(form.canLogin ? { pin: form.pin } : {}) });
      } else {
        await store.editUser(user.id, {
          ...common,
          name: form.name.trim(),
          ...(self ? {} : { role: form.role, can_login: form.canLogin }),
          ...(form.canLogin && form.pin ? { pin: form.pin } : {}),
        });
      }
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
      <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-lg" data-dialog="user-form">
        <form
          noValidate
          className="grid gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <DialogHeader>
            <DialogTitle>{t(user ? 'users.editStaff' : 'users.addStaff')}</DialogTitle>
            <DialogDescription>{t(user ? 'users.editingDesc' : 'users.newStaffDesc')}</DialogDescription>
          </DialogHeader>
          <FieldGroup>
            <Field>
              <FieldLabel htmlFor={`${ids}-name`}>{t('users.fullName')} *</FieldLabel>
              <Input id={`${ids}-name`} autoFocus value={form.name} placeholder={t('users.namePlaceholder')} onChange={(e) => { set('name', e.target.value); }} />
              {problem('name')}
            </Field>
            <Field>
              <FieldLabel htmlFor={`${ids}-job`}>{t('users.jobTitle')}</FieldLabel>
              <Input id={`${ids}-job`} value={form.jobTitle} placeholder={t('users.jobTitlePlaceholder')} onChange={(e) => { set('jobTitle', e.target.value); }} />
              {problem('jobTitle')}
            </Field>
            <div className="grid gap-4 sm:grid-cols-2">
              <Field>
                <FieldLabel htmlFor={`${ids}-phone`}>{t('users.phone')}</FieldLabel>
                <PhoneInput id={`${ids}-phone`} value={form.phone} quiet onChange={(e164) => { set('phone', e164); }} placeholder={t('users.phonePlaceholder')} />
                {problem('phone')}
              </Field>
              <Field>
                <FieldLabel htmlFor={`${ids}-email`}>{t('users.email')}</FieldLabel>
                <Input id={`${ids}-email`} type="email" value={form.email} placeholder={t('users.emailPlaceholder')} onChange={(e) => { set('email', e.target.value); }} />
                {problem('email')}
              </Field>
            </div>
            <Field>
              <FieldLabel htmlFor={`${ids}-joined`}>{t('users.joinedOn')}</FieldLabel>
              <DateField
                id={`${ids}-joined`}
                clearable
                max={`${new Date().getFullYear() + 1}-12-31`}
                value={form.joinedOn}
                onChange={(day) => { set('joinedOn', day); }}
              />
            </Field>
            <div className="grid gap-4 sm:grid-cols-2">
              <Field>
                <FieldLabel htmlFor={`${ids}-salary`}>{t('users.salaryAmount')}</FieldLabel>
                <Input id={`${ids}-salary`} inputMode="decimal" value={form.salary} placeholder={t('users.salaryPlaceholder')} onChange={(e) => { set('salary', e.target.value); }} />
                {problem('salary')}
              </Field>
              <Field>
                <FieldLabel htmlFor={`${ids}-period`}>{t('users.salaryPeriod')}</FieldLabel>
                <Input id={`${ids}-period`} inputMode="numeric" value={form.periodDays} onChange={(e) => { set('periodDays', e.target.value); }} />
                <FieldDescription>{t('users.salaryPeriodHint')}</FieldDescription>
                <div className="flex flex-wrap gap-1">
                  {PERIODS.map(([days, label]) => (
                    <Button key={days} size="sm" variant={form.periodDays === String(days) ? 'default' : 'outline'} onClick={() => { set('periodDays', String(days)); }}>
                      {t(label)}
                    </Button>
                  ))}
                </div>
                {problem('periodDays')}
              </Field>
            </div>
            <Field orientation="horizontal">
              <Switch id={`${ids}-login`} checked={form.canLogin} disabled={self} onCheckedChange={(on) => { set('canLogin', on); }} />
              <div>
                <FieldLabel htmlFor={`${ids}-login`}>{t('users.canLogin')}</FieldLabel>
                <FieldDescription>{self ? t('users.canLoginSelfHint') : t('users.canLoginDesc')}</FieldDescription>
              </div>
            </Field>
            {form.canLogin ? (
              <>
                <Field>
                  <FieldLabel htmlFor={`${ids}-role`}>{t('users.role')} *</FieldLabel>
                  <Select value={form.role} onValueChange={(v) => { set('role', v); }} disabled={self}>
                    <SelectTrigger id={`${ids}-role`} className="w-full" data-role-select>
                      <SelectValue placeholder={t('users.selectRole')} />
                    </SelectTrigger>
                    <SelectContent>
                      {roles.map((r) => (
                        <SelectItem key={r.key} value={r.key} data-role-option={r.key}>
                          {roleName(t, r)}
                          {roleDescription(t, r) ? <span className="text-muted-foreground"> · {roleDescription(t, r)}</span> : null}
                        </SelectItem>
                      ))}
                    </SelectContent>
                  </Select>
                  <FieldDescription>{t('users.roleAccessHint')}</FieldDescription>
                  {problem('role')}
                </Field>
                <div className="grid gap-4 sm:grid-cols-2">
                  <Field>
                        {/* A new person gets a PIN; someone who could not sign in before has one set; others may change theirs. */}
                    <FieldLabel htmlFor={`${ids}-pin`}>{!pinNeeded ? t('users.newPinEdit') : user ? t('users.setPin') : t('users.pin')}</FieldLabel>
                    <Input
                      id={`${ids}-pin`}
                      type="password"
                      inputMode="numeric"
                      autoComplete="new-password"
                      maxLength={5}
                      value={form.pin}
                      placeholder={t('users.newPinPlaceholder')}
                      onChange={(e) => { set('pin', e.target.value.replace(/\D/g, '').slice(0, 5)); }}
                    />
                    {problem('pin')}
                  </Field>
                  <Field>
                    <FieldLabel htmlFor={`${ids}-pin2`}>{t('users.confirmPin')}</FieldLabel>
                    <Input
                      id={`${ids}-pin2`}
                      type="password"
                      inputMode="numeric"
                      autoComplete="new-password"
                      maxLength={5}
                      value={form.confirmPin}
                      placeholder={t('users.repeatPin')}
                      onChange={(e) => { set('confirmPin', e.target.value.replace(/\D/g, '').slice(0, 5)); }}
                    />
                    {problem('confirmPin')}
                  </Field>
                </div>
              </>
            ) : null}
            <Field>
              <FieldLabel htmlFor={`${ids}-notes`}>{t('users.notes')}</FieldLabel>
              <Textarea id={`${ids}-notes`} value={form.notes} placeholder={t('users.notesPlaceholder')} onChange={(e) => { set('notes', e.target.value); }} />
              {problem('notes')}
            </Field>
          </FieldGroup>
          {error ? (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          ) : null}
          <DialogFooter>
            <Button variant="outline" onClick={onClose} disabled={busy}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={busy} data-save-user>
              {busy ? t('common.saving') : t('users.saveChanges')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
