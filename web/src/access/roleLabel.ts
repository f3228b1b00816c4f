/**
 * How a user's role reads on screen: the built-in roles in the user's
 * language, a role the business made under its own key as it is.
 */
import type { Translator } from '../i18n';
import type { MessageKey } from '../messages/types';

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
