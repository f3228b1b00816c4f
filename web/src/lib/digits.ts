/**
 * Typed numbers as the parsers read them. Urdu and Arabic keyboards type
 * Arabic-Indic (٠-٩) or Extended Arabic-Indic (۰-۹) digits and the Arabic
 * decimal (٫) and thousands (٬) separators; every amount and quantity parser
 * reads them through here, so a figure means the same on any keyboard.
 */

const ARABIC_INDIC_ZERO = 0x0660;
const EXTENDED_ARABIC_INDIC_ZERO = 0x06f0;
const ARABIC_DECIMAL_SEPARATOR = '\u066B';
const ARABIC_THOUSANDS_SEPARATOR = '\u066C';

const FOREIGN_FIGURE = /[\u0660-\u0669\u066B\u066C\u06F0-\u06F9]/g;

/**
 * The text with Arabic-Indic digits as ASCII digits, the Arabic decimal
 * separator as "." and the Arabic thousands separator dropped (it only ever
 * groups, so it never needs telling apart from a decimal comma). Everything
 * else stays as typed.
 */
export function asciiDigits(text: string): string {
  return text.replace(FOREIGN_FIGURE, (ch) => {
    if (ch === ARABIC_DECIMAL_SEPARATOR) return '.';
    if (ch === ARABIC_THOUSANDS_SEPARATOR) return '';
    const code = ch.charCodeAt(0);
    return String(code - (code >= EXTENDED_ARABIC_INDIC_ZERO ? EXTENDED_ARABIC_INDIC_ZERO : ARABIC_INDIC_ZERO));
  });
}

// Plain decimals only: Number() would also take "0x10", "1e5" or "Infinity"
// and keep what nobody typed.
const PLAIN_DECIMAL = /^-?(?:\d+\.?\d*|\.\d+)$/;

export interface DecimalOptions {
  /** An ASCII comma is the decimal mark (the first one), not a thousands separator. */
  decimalComma?: boolean;
}

/**
 * A typed decimal number: optional minus, digits with at most one decimal
 * mark, grouping commas ignored; NaN for empty text and for anything else.
 */
export function parseDecimal(text: string, options: DecimalOptions = {}): number {
  let plain = asciiDigits(text).trim();
  plain = options.decimalComma ? plain.replace(',', '.') : plain.replace(/,/g, '');
  return PLAIN_DECIMAL.test(plain) ? Number(plain) : NaN;
}
