import { initialsOf } from '../shell/navigation';

/** The first letters of the first two words, upper-cased; "?" for a blank name. */
export function shopInitials(name: string | null | undefined): string {
  return initialsOf(name ?? '') || '?';
}
