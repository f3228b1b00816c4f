import type { TranslationCatalogue } from '../types';

export const phone: NonNullable<TranslationCatalogue['phone']> = {
  numberPlaceholder: 'رقم الهاتف',
  countryLabel: 'الدولة',
  searchCountry: 'البحث عن الدول…',
  fromContacts: 'من جهات الاتصال',
  invalid: 'لا يبدو هذا رقم هاتف كاملًا.',
};
