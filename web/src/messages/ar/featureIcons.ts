import type { TranslationCatalogue } from '../types';

export const featureIcons: NonNullable<TranslationCatalogue['featureIcons']> = {
  sellable: 'معروض للبيع',
  inactive: 'مخفي',
  trackQty: 'المخزون متتبَّع',
  serialized: 'أرقام تسلسلية',
  manufactured: 'مصنوع داخليًا',
  fractional: 'يباع بالتجزئة',
  altUnits: 'وحدات أخرى',
  gst: 'ضريبة المبيعات',
};
