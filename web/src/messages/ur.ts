import type { TranslationCatalogue } from './types';

/** Urdu, in Arabic script. Missing texts show in English. */
export const ur: TranslationCatalogue = {
  common: {
    save: 'محفوظ کریں',
    cancel: 'منسوخ کریں',
  },
};
