/**
 * How a user's role reads on screen: the built-in roles in the user's
 * language, a role the business made under its own key as it is.
 */
import type { Translator } from '../i18n';
import type { MessageKey } from '../messages/types';
import { SYSTEM_ROLE_DEFS } from './permissions';

const BUILT_IN_ROLE_LABELS: ReadonlyMap<string, MessageKey> = new Map<string, MessageKey>([
  ['admin', 'users.admin'],
  ['manager', 'users.manager'],
  ['cashier', 'users.cashier'],
  ['salesman', 'sales.salesmanLabel'],
]);

export function roleLabel(t: Translator, role: string): string {
  const key = BUILT_IN_ROLE_LABELS.get(role);
  return key ? t(key) : role;
}

const BUILT_IN_ROLE_DESCRIPTIONS: ReadonlyMap<string, MessageKey> = new Map<string, MessageKey>([
  ['admin', 'users.adminDesc'],
  ['manager', 'users.managerDesc'],
  ['cashier', 'users.cashierDesc'],
]);

/**
 * What a role is for: a built-in role still carrying the description it was
 * made with reads it in the user's language; a description the business
 * wrote reads as written. Empty when there is none.
 */
export function roleDescription(t: Translator, role: { key: string; is_system: boolean; description: string | null }): string {
  const own = role.description?.trim() ?? '';
  const key = BUILT_IN_ROLE_DESCRIPTIONS.get(role.key);
  const seeded = SYSTEM_ROLE_DEFS.find((d) => d.key === role.key)?.description;
  return key && role.is_system && (own === '' || own === seeded) ? t(key) : own;
}

/**
 * A role's name: a built-in role still carrying the name it was made with
 * reads in the user's language; a name the business gave reads as written.
 */
export function roleName(t: Translator, role: { key: string; is_system: boolean; name: string }): string {
  const key = BUILT_IN_ROLE_LABELS.get(role.key);
  const seeded = SYSTEM_ROLE_DEFS.find((d) => d.key === role.key)?.name;
  return key && role.is_system && (role.name.trim() === '' || role.name === seeded) ? t(key) : role.name;
}
