/**
 * The signed-in user's own account: their display name and their PIN. The
 * PIN change checks the current PIN through the sign-in check, so a wrong
 * one counts towards the lockout like any failed sign-in.
 */
import { assertNotCounter, logAuditAction, updateUser, verifyPin } from '../access';

export type PinChangeRefusal = 'NEW_PIN_FORMAT' | 'PIN_MISMATCH' | 'CURRENT_PIN_WRONG';

/** Renames the user and records the change; answers the stored name. */
export async function changeOwnName(userId: string, from: string, to: string): Promise<string> {
  const name = to.trim();
  await updateUser(userId, { name });
  await logAuditAction('update_name', 'user', { entityId: userId, payload: { from, to: name } });
  return name;
}

/**
 * Checks, in order, the new PIN's form, the confirmation and the current
 * PIN, then sets the new one. Answers the refusal, or null once changed;
 * other failures are thrown. On a counter nothing is checked: PINs are
 * changed on the server device.
 */
export async function changeOwnPin(userId: string, current: string, next: string, confirm: string): Promise<PinChangeRefusal | null> {
  assertNotCounter();
  if (!/^\d{5}$/.test(next)) return 'NEW_PIN_FORMAT';
  if (next !== confirm) return 'PIN_MISMATCH';
  if (!(await verifyPin(userId, current))) return 'CURRENT_PIN_WRONG';
  await updateUser(userId, { pin: next });
  await logAuditAction('update_pin', 'user', { entityId: userId, payload: { field: 'PIN', note: 'PIN changed by user' } });
  return null;
}
