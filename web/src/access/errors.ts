/**
 * Machine codes that the administration services throw as error messages;
 * screens map each to a catalogue text.
 */
import { dbBootedInClientMode } from '../data/mode';

export const ACCESS_ERRORS = {
  /** Staff and roles are changed on the server device; a counter's server refuses them too. */
  serverDeviceOnly: 'SERVER_DEVICE_ONLY',
  /** The business's details and settings are changed on the server device too. */
  businessOnServerDevice: 'BUSINESS_ON_SERVER_DEVICE',
  /** A user who may sign in needs a PIN. */
  pinRequired: 'PIN_REQUIRED',
  /** A PIN is exactly five digits (the sign-in pad takes no other). */
  pinInvalid: 'PIN_INVALID',
  nameRequired: 'NAME_REQUIRED',
  /** Built-in roles cannot be deleted. */
  roleSystem: 'ROLE_SYSTEM',
  /** Followed by the number of users that still hold the role. */
  roleInUsePrefix: 'ROLE_IN_USE:',
  /** Nobody is signed in, so nobody can be checked for the change. */
  signInRequired: 'SIGN_IN_REQUIRED',
  /** The change would hand out a permission the acting user does not hold. */
  permissionBeyondOwn: 'PERMISSION_BEYOND_OWN',
  /** Nobody changes the role they hold themselves. */
  ownRole: 'OWN_ROLE',
  /** Only a user who holds every permission of the other user's role may set that user's PIN. */
  pinResetForbidden: 'PIN_RESET_FORBIDDEN',
} as const;

export function accessError(code: string): Error {
  return new Error(code);
}

/** False on a counter: staff and roles are changed on its server device. */
export const staffChangedOnThisDevice = !dbBootedInClientMode;

/** Refuses, before anything is written, a change of staff or roles made on a counter. */
export function assertNotCounter(): void {
  if (dbBootedInClientMode) throw accessError(ACCESS_ERRORS.serverDeviceOnly);
}

/** Refuses, before anything is written, a change of the business's details or settings made on a counter. */
export function assertBusinessChangedHere(): void {
  if (dbBootedInClientMode) throw accessError(ACCESS_ERRORS.businessOnServerDevice);
}
