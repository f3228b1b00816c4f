import type { TranslationCatalogue } from '../types';

export const itemTags: NonNullable<TranslationCatalogue['itemTags']> = {
  narcotic: 'خاضع للرقابة',
  narcoticLong: 'دواء خاضع للرقابة',
  narcoticDesc: 'تُسجَّل كل عملية بيع في سجل الأصناف الخاضعة للرقابة مع بيانات المشتري.',
  requiresBuyerHint: 'يلزم إدخال بيانات المشتري لبيع هذا الصنف.',
};
