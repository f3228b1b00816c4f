/**
 * Texts whose catalogue keys are still to be added. The lookup wins as soon
 * as a key exists, in every language; until then the English text here shows.
 */
import type { Translator } from '../i18n';

const ENGLISH = {
  'auth.noSignInUsers.title': 'Nobody can sign in on this device',
  'auth.noSignInUsers.desc':
    'Every user of this business is switched off or may not sign in. Ask the owner to turn a user back on from a device where they are signed in, or restore a backup.',
} as const;

export type PendingTextKey = keyof typeof ENGLISH;

export function pendingText(t: Translator, key: PendingTextKey): string {
  const dynamicKey: string = key;
  const found = t(dynamicKey);
  return found === dynamicKey ? ENGLISH[key] : found;
}
