import type { TranslationCatalogue } from './types';

/** Arabic. Missing texts show in English. */
export const ar: TranslationCatalogue = {
  common: {
    save: 'حفظ',
    cancel: 'إلغاء',
  },
};
