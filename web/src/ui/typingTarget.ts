/**
 * The one rule for page shortcuts: a key typed where text goes (a text box,
 * a text area, a list's own box, anything editable) is typing, never a
 * shortcut. Every page and dialog key ("/" for the record search, a
 * dialog's letters, the arrows of a navigator) asks this first.
 */
const TYPING = 'input, textarea, select, [contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]';

/** The element, or one it sits inside, takes typed text. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest(TYPING) !== null;
}

/** The key goes into a box: its target or the focused element takes typed text. */
export function typedInBox(event: Pick<KeyboardEvent, 'target'>): boolean {
  return isTypingTarget(event.target) || isTypingTarget(document.activeElement);
}
