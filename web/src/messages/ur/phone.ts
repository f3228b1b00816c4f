import type { TranslationCatalogue } from '../types';

export const phone: NonNullable<TranslationCatalogue['phone']> = {
  numberPlaceholder: 'فون نمبر',
  countryLabel: 'ملک',
  searchCountry: 'ممالک تلاش کریں…',
  fromContacts: 'رابطوں سے',
  invalid: 'یہ مکمل فون نمبر نہیں لگتا۔',
};
