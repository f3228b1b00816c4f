/**
 * Phone numbers in one canonical form, "+", the calling code and the national
 * number, so that searching, printing and messaging agree. A number typed
 * without a calling code belongs to the default country: the business's
 * country once the business settings have loaded, Pakistan until then.
 */
import { countryByDialCode, countryByIso, dialCodes, knownCountryIso, MAX_DIAL_CODE_LENGTH, type DialCountry } from './countries';
import { asciiDigits } from '../lib/digits';

export interface ParsedPhone {
  country: DialCountry;
  /** National digits, without a trunk zero (except where the country keeps it). */
  national: string;
  /** "+", calling code and national digits; empty when there are no national digits. */
  e164: string;
  /** True when the country came from the number itself. */
  detected: boolean;
}

/** The longest number the ITU allows, calling code included. */
export const MAX_E164_DIGITS = 15;
/** Fewer national digits than this cannot be a whole number. */
export const MIN_NATIONAL_DIGITS = 4;

const FALLBACK_ISO = 'PK';

/** Italy and Vatican City dial their leading zero even from abroad. */
const KEEPS_LEADING_ZERO: ReadonlySet<string> = new Set(['IT', 'VA']);

let defaultIso: string | undefined;
const listeners = new Set<() => void>();

function fallbackCountry(): DialCountry {
  const pk = countryByIso(FALLBACK_ISO);
  if (!pk) throw new Error('the country table has no entry for PK');
  return pk;
}

/** Sets the country of numbers typed without a calling code; an unknown code puts the fallback back. */
export function setDefaultPhoneCountry(iso2: string | null | undefined): void {
  // Checked without the whole table: the business settings set it at every start, and no number is shown then.
  const next = knownCountryIso(iso2);
  if (next === defaultIso) return;
  defaultIso = next;
  for (const listener of listeners) listener();
}

/** The default country's entry (Pakistan until a business country is set). */
export function getDefaultPhoneCountry(): DialCountry {
  return countryByIso(defaultIso) ?? fallbackCountry();
}

/** Tells an input that the default country changed; answers the unsubscribe. */
export function subscribeDefaultPhoneCountry(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The given country (any case), else the default country, else Pakistan. */
export function getPhoneCountry(iso2?: string | null): DialCountry {
  return countryByIso(iso2) ?? getDefaultPhoneCountry();
}

function digitsOf(text: string): string {
  return asciiDigits(text).replace(/\D/g, '');
}

function dropTrunkZeros(digits: string, country: DialCountry): string {
  return KEEPS_LEADING_ZERO.has(country.iso2) ? digits : digits.replace(/^0+/, '');
}

function parsed(country: DialCountry, national: string, detected: boolean): ParsedPhone {
  return { country, national, e164: national ? `+${country.dial}${national}` : '', detected };
}

function isInternationalForm(text: string): boolean {
  return text.startsWith('+') || /^00\d/.test(text);
}

/** Splits a number into its country and national digits. */
export function parsePhone(text: string | null | undefined, iso2?: string | null): ParsedPhone {
  const trimmed = (text ?? '').trim();
  const home = getPhoneCountry(iso2);
  if (!trimmed) return parsed(home, '', false);
  const digits = digitsOf(trimmed);
  if (isInternationalForm(trimmed)) {
    const international = digits.startsWith('00') ? digits.slice(2) : digits;
    for (let length = Math.min(MAX_DIAL_CODE_LENGTH, international.length); length >= 1; length--) {
      const owner = countryByDialCode(international.slice(0, length));
      if (owner) return parsed(owner, dropTrunkZeros(international.slice(length), owner), true);
    }
  }
  let national = dropTrunkZeros(digits, home);
  // A number typed with its own calling code but without "+" (923001234567):
  // only long enough that it cannot be a national number starting the same way.
  if (national.startsWith(home.dial) && national.length >= home.dial.length + 9) {
    national = dropTrunkZeros(national.slice(home.dial.length), home);
  }
  return parsed(home, national, false);
}

/** "+", the country's calling code and the text's digits; empty when no digits remain. */
export function toE164(iso2: string | null | undefined, text: string | null | undefined): string {
  const country = getPhoneCountry(iso2);
  const national = dropTrunkZeros(digitsOf(text ?? ''), country);
  return national ? `+${country.dial}${national}` : '';
}

function isValidParsed(p: ParsedPhone): boolean {
  return p.national.length >= MIN_NATIONAL_DIGITS && p.country.dial.length + p.national.length <= MAX_E164_DIGITS;
}

/** At least four national digits and at most fifteen digits in all. */
export function isValidPhone(text: string | null | undefined, iso2?: string | null): boolean {
  return isValidParsed(parsePhone(text, iso2));
}

/** Calling code and national digits without "+", or empty when the number is not valid. */
export function phoneDigitsForStorage(text: string | null | undefined, iso2?: string | null): string {
  const p = parsePhone(text, iso2);
  return isValidParsed(p) ? `${p.country.dial}${p.national}` : '';
}

/** The national digits of a number. */
export function nationalPart(text: string | null | undefined): string {
  return parsePhone(text).national;
}

/** The digit strings under which a number may have been stored or typed. */
export function phoneSearchVariants(text: string | null | undefined): string[] {
  const digits = digitsOf(text ?? '');
  if (!digits) return [];
  const p = parsePhone(text);
  if (!isValidParsed(p)) return [digits];
  const local = KEEPS_LEADING_ZERO.has(p.country.iso2) ? p.national : `0${p.national}`;
  return [...new Set([digits, `${p.country.dial}${p.national}`, local])];
}

/** "+92 300 1234567"; a number that cannot be read is shown as it was written. */
export function formatPhone(text: string | null | undefined, iso2?: string | null): string {
  if (!text) return '';
  const p = parsePhone(text, iso2);
  if (!p.national || (!p.detected && !isValidParsed(p))) return text;
  const national = p.national.length > 6 ? `${p.national.slice(0, 3)} ${p.national.slice(3)}` : p.national;
  return `+${p.country.dial} ${national}`;
}

/**
 * What a phone field holds after the user typed `text` with `iso2` chosen:
 * an international form re-parses and may switch the country; anything else
 * keeps the country and only its digits. `e164` is the field's value.
 */
export function readTypedPhone(text: string | null | undefined, iso2?: string | null): ParsedPhone {
  const trimmed = (text ?? '').trim();
  if (isInternationalForm(trimmed)) {
    const p = parsePhone(trimmed, iso2);
    if (p.detected) return p;
  }
  const country = getPhoneCountry(iso2);
  return parsed(country, dropTrunkZeros(digitsOf(trimmed), country), false);
}

/**
 * The country picker's order: the home country, then the current one, then
 * every other country by name.
 */
export function countryPickerList(homeIso2?: string | null, currentIso2?: string | null, all: readonly DialCountry[] = dialCodes()): DialCountry[] {
  const first = [countryByIso(homeIso2), countryByIso(currentIso2)].filter((c): c is DialCountry => c !== undefined);
  const seen = new Set(first.map((c) => c.iso2));
  return [...new Map(first.map((c) => [c.iso2, c])).values(), ...all.filter((c) => !seen.has(c.iso2))];
}

/** The texts a country is found by in the picker's search: name, ISO code, "+" and the calling code. */
export function countrySearchFields(country: DialCountry): [string, string, string] {
  return [country.name, country.iso2, `+${country.dial}`];
}
