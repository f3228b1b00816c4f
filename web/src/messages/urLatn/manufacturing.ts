import type { TranslationCatalogue } from '../types';

export const manufacturing: NonNullable<TranslationCatalogue['manufacturing']> = {
  tabs: {
    recipes: 'Recipes',
    productions: 'Productions',
  },
};
