import type { TranslationCatalogue } from '../types';

export const manufacturing: NonNullable<TranslationCatalogue['manufacturing']> = {
  tabs: {
    recipes: 'تراکیب',
    productions: 'پیداوار',
  },
};
