/**
 * What a key does to a PIN being typed, and how its dots look: one rule for
 * the pad the application draws and for the one drawn before it loads.
 */
import { mergeClassNames } from '../lib/classNames';
import { asciiDigits } from '../lib/digits';

export type PinKey = { digit: string } | 'backspace' | 'clear';

/** Typing into a field never feeds the pad. */
export function typingInField(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : null;
  const active = typeof document === 'undefined' ? null : document.activeElement;
  return [el, active].some((node) => node instanceof HTMLInputElement || node instanceof HTMLTextAreaElement);
}

/** The pad's meaning of a key press, or null for a key it leaves alone. */
export function pinKeyOf(e: KeyboardEvent): PinKey | null {
  if (e.ctrlKey || e.metaKey || e.altKey || typingInField(e.target)) return null;
  // An Urdu or Arabic keyboard types its own digits: the same PIN.
  const digit = asciiDigits(e.key);
  if (/^[0-9]$/.test(digit)) return { digit };
  if (e.key === 'Backspace') return 'backspace';
  if (e.key === 'Escape' || e.key === 'Delete' || e.key === 'c' || e.key === 'C') return 'clear';
  return null;
}

/** The digits after one key; a full entry takes no more digits. */
export function applyPinKey(digits: string, key: PinKey, maxLength: number): string {
  if (key === 'backspace') return digits.slice(0, -1);
  if (key === 'clear') return '';
  return digits.length >= maxLength ? digits : digits + key.digit;
}

/** The key a pad button stands for (its `data-pin-key`). */
export function pinKeyOfButton(name: string | null): PinKey | null {
  if (name === 'backspace' || name === 'clear') return name;
  return name !== null && /^[0-9]$/.test(name) ? { digit: name } : null;
}

/** One dot: filled, the next to fill (while the pad takes digits), or empty. */
export function pinDotClass(filled: boolean, next: boolean): string {
  return mergeClassNames(
    'size-4 rounded-full border-2 transition-colors',
    filled ? 'border-foreground bg-foreground' : next ? 'border-sky-500' : 'border-border',
  );
}
