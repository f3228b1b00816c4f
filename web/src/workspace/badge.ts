/** Up to two initials of a name, upper case. */
export function initialsOf(name: string): string {
  return name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => w.charAt(0).toUpperCase())
    .join('');
}


/** The first letters of the first two words, upper-cased; "?" for a blank name. */
export function shopInitials(name: string | null | undefined): string {
  return initialsOf(name ?? '') || '?';
}
