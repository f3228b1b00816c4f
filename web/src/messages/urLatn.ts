import type { TranslationCatalogue } from './types';

/** Roman Urdu: Urdu in Latin letters. Missing texts show in English. */
export const urLatn: TranslationCatalogue = {
  common: {
    save: 'Mehfooz karein',
    cancel: 'Cancel karein',
  },
};
