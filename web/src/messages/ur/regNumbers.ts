import type { TranslationCatalogue } from '../types';

export const regNumbers: NonNullable<TranslationCatalogue['regNumbers']> = {
  license: 'لائسنس نمبر',
  narcotics: 'نارکوٹکس لائسنس',
};
