import type { TranslationCatalogue } from '../types';

export const regNumbers: NonNullable<TranslationCatalogue['regNumbers']> = {
  license: 'Lic. No.',
  narcotics: 'Narc. Lic.',
};
