/** Signing out from the user menu: recorded in the audit log, then the session ends. */
import { logAuditAction } from '../access';
import { useAuthStore } from './store';

export async function signOut(): Promise<void> {
  const user = useAuthStore.getState().currentUser;
  // The audit entry always resolves; it never blocks signing out.
  if (user) await logAuditAction('logout', 'user', { userId: user.id, entityId: user.id });
  useAuthStore.getState().logout();
}
