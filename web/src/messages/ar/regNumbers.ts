import type { TranslationCatalogue } from '../types';

export const regNumbers: NonNullable<TranslationCatalogue['regNumbers']> = {
  license: 'رقم الترخيص',
  narcotics: 'ترخيص المخدرات',
};
