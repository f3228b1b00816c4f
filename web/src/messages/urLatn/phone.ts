import type { TranslationCatalogue } from '../types';

export const phone: NonNullable<TranslationCatalogue['phone']> = {
  numberPlaceholder: 'Phone number',
  countryLabel: 'Mulk',
  searchCountry: 'Countries search karein…',
  fromContacts: 'Contacts se',
  invalid: 'Yeh poora phone number nahin lagta.',
};
