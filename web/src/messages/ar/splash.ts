import type { TranslationCatalogue } from '../types';

export const splash: NonNullable<TranslationCatalogue['splash']> = {
  initializing: 'جارٍ البدء…',
  allRightsReserved: 'جميع الحقوق محفوظة',
};
