import type { TranslationCatalogue } from '../types';

export const regions: NonNullable<TranslationCatalogue['regions']> = {
  title: 'المناطق',
  subtitle: 'المناطق التي يوجد فيها عملاؤك، لجولات التحصيل والتقارير.',
  addRegion: 'إضافة منطقة',
  loading: 'جارٍ التحميل…',
  nameCol: 'الاسم',
  addedCol: 'تاريخ الإضافة',
  salesmanCol: 'المندوب',
  salesmanLabel: 'المندوب',
  salesmanNone: 'بلا مندوب',
  salesmanHint: 'المندوب المسؤول عن هذه المنطقة.',
  noRegions: 'لا توجد مناطق بعد',
  addFirstRegion: 'أضف منطقتك الأولى',
  namePlaceholder: 'مثال: صدر',
  addTitle: 'إضافة منطقة',
  editTitle: 'تعديل المنطقة',
  addDesc: 'أضف منطقة لتجميع العملاء.',
  editDesc: 'غيّر اسم المنطقة أو مندوبها.',
  deleteTitle: 'حذف هذه المنطقة؟',
  deleteDescPrefix: 'سيؤدي هذا إلى حذف المنطقة ',
  deleteDescSuffix: '. يبقى عملاؤها دون منطقة.',
};
