import type { TranslationCatalogue } from '../types';

export const taxation: NonNullable<TranslationCatalogue['taxation']> = {
  filer: 'مسجَّل ضريبيًا',
  nonFiler: 'غير مسجَّل',
  extraTaxFallback: 'ضريبة إضافية',
};
