/**
 * The staff and role screens' rules, kept pure: role badge colours, salary
 * periods, the permission counts of a role card, and the limits of the
 * staff and role forms with the catalogue message that refuses each.
 */
import { ACCESS_ERRORS } from '../access/errors';
import type { PermissionGroup } from '../access/permissions';
import type { MessageKey } from '../messages/types';
import { isValidPhone } from '../phone';
import { EMAIL_FORMAT } from './profileForm';

const FIXED_ROLE_COLORS: Readonly<Record<string, string>> = {
  admin: 'purple',
  manager: 'blue',
  salesman: 'amber',
  cashier: 'slate',
};
const ROLE_PALETTE = ['teal', 'rose', 'indigo', 'cyan', 'fuchsia', 'orange'] as const;

/** The badge colour of a role key: fixed for the four built-in ones, else by a hash of the key. */
export function roleBadgeColor(key: string): string {
  const fixed = FIXED_ROLE_COLORS[key];
  if (fixed) return fixed;
  let h = 0;
  for (let i = 0; i < key.length; i++) h = (Math.imul(h, 31) + key.charCodeAt(i)) >>> 0;
  return ROLE_PALETTE[h % ROLE_PALETTE.length] ?? 'teal';
}

export const ROLE_BADGE_CLASSES: Readonly<Record<string, string>> = {
  purple: 'bg-purple-100 text-purple-800 dark:bg-purple-900/40 dark:text-purple-200',
  blue: 'bg-blue-100 text-blue-800 dark:bg-blue-900/40 dark:text-blue-200',
  amber: 'bg-amber-100 text-amber-800 dark:bg-amber-900/40 dark:text-amber-200',
  slate: 'bg-muted text-foreground',
  teal: 'bg-teal-100 text-teal-800 dark:bg-teal-900/40 dark:text-teal-200',
  rose: 'bg-rose-100 text-rose-800 dark:bg-rose-900/40 dark:text-rose-200',
  indigo: 'bg-indigo-100 text-indigo-800 dark:bg-indigo-900/40 dark:text-indigo-200',
  cyan: 'bg-cyan-100 text-cyan-800 dark:bg-cyan-900/40 dark:text-cyan-200',
  fuchsia: 'bg-fuchsia-100 text-fuchsia-800 dark:bg-fuchsia-900/40 dark:text-fuchsia-200',
  orange: 'bg-orange-100 text-orange-800 dark:bg-orange-900/40 dark:text-orange-200',
};

/** The period of a salary: a named one, or "every N days" (`null` key, caller fills the number). */
export function salaryPeriodKey(days: number): MessageKey {
  switch (days) {
    case 1:
      return 'users.periodDaily';
    case 7:
      return 'users.periodWeekly';
    case 15:
      return 'users.periodFortnightly';
    case 30:
      return 'users.periodMonthly';
    default:
      return 'users.periodEveryNDays';
  }
}

/** Chosen and total keys of a role, counting only the groups that are visible. */
export function rolePermissionCounts(
  role: { full_access: boolean; permissions: readonly string[] },
  visibleGroups: readonly PermissionGroup[],
): { chosen: number; total: number } {
  const keys = visibleGroups.flatMap((g) => g.permissions.map((p) => p.key));
  if (role.full_access) return { chosen: keys.length, total: keys.length };
  const held = new Set(role.permissions);
  return { chosen: keys.filter((k) => held.has(k)).length, total: keys.length };
}

/** The message of a refusal code thrown by the user and role services, or null for any other text. */
export function accessErrorKey(message: string): MessageKey | null {
  if (message.startsWith(ACCESS_ERRORS.roleInUsePrefix)) return 'roles.inUseToast';
  switch (message) {
    case ACCESS_ERRORS.pinRequired:
      return 'users.pinRequired';
    case ACCESS_ERRORS.pinInvalid:
      return 'users.pinLength';
    case ACCESS_ERRORS.nameRequired:
      return 'users.nameMinLength';
    case ACCESS_ERRORS.roleSystem:
      return 'roles.systemDeleteToast';
    case ACCESS_ERRORS.signInRequired:
      return 'users.errors.signInRequired';
    case ACCESS_ERRORS.permissionBeyondOwn:
      return 'users.errors.permissionBeyondOwn';
    case ACCESS_ERRORS.ownRole:
      return 'users.errors.ownRole';
    case ACCESS_ERRORS.pinResetForbidden:
      return 'users.errors.pinResetForbidden';
    case ACCESS_ERRORS.serverDeviceOnly:
      return 'users.errors.serverDeviceOnly';
    case ACCESS_ERRORS.businessOnServerDevice:
      return 'settings.serverDeviceOnly';
    default:
      return null;
  }
}

/** A failure of the user or role services as the reader's text: its refusal's message, else its own words. */
/** The catalogue key of an error the administration services threw, or null for any other error. */
export function accessErrorKeyOf(err: unknown): MessageKey | null {
  return accessErrorKey(err instanceof Error ? err.message : typeof err === 'string' ? err : '');
}

export function accessErrorText(err: unknown, t: (key: MessageKey) => string): string {
  const message = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  const key = accessErrorKey(message);
  if (key) return t(key);
  return message === '' ? t('common.somethingWentWrong') : message;
}

export interface StaffForm {
  name: string;
  jobTitle: string;
  phone: string;
  email: string;
  joinedOn: string;
  salary: string;
  periodDays: string;
  canLogin: boolean;
  role: string;
  pin: string;
  confirmPin: string;
  notes: string;
}

export type StaffProblems = Partial<Record<keyof StaffForm, MessageKey>>;

export const MAX_SALARY = 999_999_999;

/**
 * The staff form's problems. `pinNeeded`: adding, or editing someone who
 * could not sign in before; otherwise an empty PIN keeps the current one.
 */
export function staffFormProblems(form: StaffForm, pinNeeded: boolean): StaffProblems {
  const out: StaffProblems = {};
  const name = form.name.trim();
  if (name.length < 2) out.name = 'users.nameMinLength';
  else if (name.length > 60) out.name = 'users.nameTooLong';
  if (form.jobTitle.length > 60) out.jobTitle = 'users.textTooLong';
  const phone = form.phone.trim();
  if (phone.length > 40 || (phone && !isValidPhone(phone))) out.phone = 'users.phoneInvalid';
  const email = form.email.trim();
  if (email.length > 120 || (email && !EMAIL_FORMAT.test(email))) out.email = 'users.emailInvalid';
  const salaryText = form.salary.trim();
  if (salaryText) {
    const salary = Number(salaryText);
    if (!Number.isFinite(salary) || salary < 0) out.salary = 'users.salaryInvalid';
    else if (salary > MAX_SALARY) out.salary = 'users.salaryTooLarge';
  }
  const days = Number(form.periodDays.trim());
  if (!/^\d+$/.test(form.periodDays.trim()) || days < 1 || days > 365) out.periodDays = 'users.periodInvalid';
  if (form.notes.length > 500) out.notes = 'users.textTooLong';
  if (form.canLogin) {
    if (!form.role) out.role = 'users.roleRequired';
    if (!form.pin && pinNeeded) out.pin = 'users.pinRequired';
    else if (form.pin) {
      if (!/^\d*$/.test(form.pin)) out.pin = 'users.pinDigitsOnly';
      else if (form.pin.length !== 5) out.pin = 'users.pinLength';
      else if (form.pin !== form.confirmPin) out.confirmPin = 'users.pinMismatch';
    }
  }
  return out;
}

/** Salary text in cents: empty means 0. */
export function salaryCentsOf(text: string): number {
  const value = Number(text.trim() || '0');
  return Number.isFinite(value) ? Math.round(value * 100) : 0;
}

export function roleFormProblems(name: string, description: string): { name?: MessageKey; description?: MessageKey } {
  const out: { name?: MessageKey; description?: MessageKey } = {};
  const trimmed = name.trim();
  if (trimmed.length < 2) out.name = 'roles.nameMin';
  else if (trimmed.length > 40) out.name = 'roles.nameMax';
  if (description.length > 160) out.description = 'roles.descMax';
  return out;
}
