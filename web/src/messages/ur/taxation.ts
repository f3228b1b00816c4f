import type { TranslationCatalogue } from '../types';

export const taxation: NonNullable<TranslationCatalogue['taxation']> = {
  filer: 'فائلر',
  nonFiler: 'نان فائلر',
  extraTaxFallback: 'اضافی ٹیکس',
};
