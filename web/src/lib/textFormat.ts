/**
 * The device's text display format applied to a name, as a pure function:
 * the import's reading worker formats names without the settings store.
 */

export type TextDisplayFormat = 'raw' | 'pascal' | 'capitalize' | 'uppercase' | 'lowercase';

export const DEFAULT_TEXT_DISPLAY_FORMAT: TextDisplayFormat = 'pascal';

/** A name in the given display format; "" for an empty value. */
export function formatDisplayText(text: string | null | undefined, format: string): string {
  if (!text) return '';
  switch (format) {
    case 'pascal':
      // A word's first character, when it is a letter: units typed after a number ("100g",
      // "500ml") and words opened by a bracket stay as typed; blanks stay as typed.
      return text.replace(/(^|\s)(\p{L})/gu, (_m, space: string, first: string) => space + first.toUpperCase());
    case 'capitalize':
      return text.charAt(0).toUpperCase() + text.slice(1);
    case 'uppercase':
      return text.toUpperCase();
    case 'lowercase':
      return text.toLowerCase();
    default:
      return text;
  }
}
