/**
 * Why a backup was not read or restored, said in the reader's language: the
 * one table from the refusals of the native backup commands to message keys,
 * used by the restore screen and by the backup settings alike.
 *
 * The native side answers fixed English sentences (some with the failing
 * step's own text after a colon); those sentences are its codes, mirrored
 * here exactly as it words them. A failure written for the user (a
 * `ShownError`) is shown as it is. Anything else is the general message: the
 * native or library text goes to the log only, never on the screen.
 */
import { translate } from '../../i18n';
import { ShownError } from '../../lib/errorTexts';
import type { MessageKey } from '../../messages/types';

/** What the restore screen throws for a backup of a later schema than the device's. */
export const NEWER_BACKUP_TEXT =
  'This backup was made by a newer version of Quillmer. Update the app to the latest version, then restore it.';

/** The native refusals that are whole sentences. */
const NATIVE_SENTENCES: Readonly<Record<string, MessageKey>> = {
  BACKUP_LOCKED: 'settings.backup.restoreLockedMismatch',
  BACKUP_KEY_WRONG: 'settings.backup.restoreLockedMismatch',
  "This backup holds another business than the one on this device. Restoring it would replace this shop's data: confirm that business on the restore screen first.":
    'restoreBackup.errorOtherBusiness',
  'This backup file is damaged.': 'restoreBackup.errorDamaged',
  'This file is not a Quillmer backup.': 'restoreBackup.errorNotBackup',
  'This file is not a valid backup: it unpacks to far more than a database of its size can hold.': 'restoreBackup.errorNotReadable',
  'This backup was made by a newer version of Quillmer. Update the app, then restore it.': 'restoreBackup.errorNewer',
  [NEWER_BACKUP_TEXT]: 'restoreBackup.errorNewer',
  'This backup cannot be read on this device \u2014 it was made on a different device (encrypted with that device\'s key), or the file is damaged. Use a backup taken on this device.':
    'restoreBackup.errorOtherDevice',
  'This backup was made on a different device by an older version of the app, so it cannot be read here. Use a backup taken by a current version.':
    'restoreBackup.errorOtherDevice',
  'This backup has no business in it \u2014 there is nothing to restore.': 'restoreBackup.errorNoBusiness',
};

/** The native refusals that carry the failing step's own text after their beginning. */
const NATIVE_BEGINNINGS: readonly (readonly [string, MessageKey])[] = [
  ['This backup file is damaged and cannot be restored: ', 'restoreBackup.errorDamaged'],
  ['This backup file cannot be opened: ', 'restoreBackup.errorDamaged'],
  ['Not a valid backup file: ', 'restoreBackup.errorNotReadable'],
  ['This backup would unpack to more than ', 'restoreBackup.errorTooLarge'],
  ['Cannot open file: ', 'restoreBackup.errorCannotOpen'],
  ['Write restore file: ', 'restoreBackup.errorCannotWrite'],
  ['Write temp file: ', 'restoreBackup.errorCannotWrite'],
  ['could not schedule restart: ', 'restoreBackup.errorRestartFailed'],
];

const NOT_FOUND = /^Backup '.*' not found\.$/s;

const textOf = (error: unknown): string => (error instanceof Error ? error.message : String(error)).replace(/^Error:\s*/, '');

/** The message key for a native refusal; null for a failure the table does not know. */
export function restoreErrorKey(error: unknown): MessageKey | null {
  const text = textOf(error);
  const sentence = NATIVE_SENTENCES[text];
  if (sentence) return sentence;
  for (const [beginning, key] of NATIVE_BEGINNINGS) if (text.startsWith(beginning)) return key;
  return NOT_FOUND.test(text) ? 'restoreBackup.errorNotFound' : null;
}

/** The text a screen shows for a failed reading or restore of a backup, in the reader's language. */
export function restoreErrorText(error: unknown): string {
  if (error instanceof ShownError) return error.message;
  const key = restoreErrorKey(error);
  if (key) return translate(key);
  console.warn('[restore] failed:', textOf(error));
  return translate('restoreBackup.errorFailed');
}
