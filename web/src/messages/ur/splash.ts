import type { TranslationCatalogue } from '../types';

export const splash: NonNullable<TranslationCatalogue['splash']> = {
  initializing: 'شروع ہو رہا ہے…',
  allRightsReserved: 'جملہ حقوق محفوظ ہیں',
};
