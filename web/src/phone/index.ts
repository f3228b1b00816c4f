/**
 * Phone numbers and the country table. Forms store `toE164` (or the parsed
 * `e164`), show `formatPhone`, check `isValidPhone`, and search with
 * `phoneSearchVariants`.
 */
export { dialCodes, MAX_DIAL_CODE_LENGTH, countryByDialCode, countryByIso, flagOf } from './countries';
export type { DialCountry } from './countries';
export {
  MAX_E164_DIGITS,
  MIN_NATIONAL_DIGITS,
  countryPickerList,
  countrySearchFields,
  formatPhone,
  getDefaultPhoneCountry,
  getPhoneCountry,
  isValidPhone,
  nationalPart,
  parsePhone,
  phoneDigitsForStorage,
  phoneSearchVariants,
  readTypedPhone,
  setDefaultPhoneCountry,
  subscribeDefaultPhoneCountry,
  toE164,
} from './phone';
export type { ParsedPhone } from './phone';
export { useDefaultPhoneCountry } from './useDefaultPhoneCountry';
