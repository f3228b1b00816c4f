import type { TranslationCatalogue } from '../types';

export const taxation: NonNullable<TranslationCatalogue['taxation']> = {
  filer: 'Filer',
  nonFiler: 'Non-filer',
  extraTaxFallback: 'Further tax',
};
