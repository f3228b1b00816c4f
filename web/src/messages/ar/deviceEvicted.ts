import type { TranslationCatalogue } from '../types';

export const deviceEvicted: NonNullable<TranslationCatalogue['deviceEvicted']> = {
  title: 'تمت إزالة هذا الجهاز',
  desc: 'أزال أحد المسؤولين هذا الجهاز من النشاط التجاري.',
  descNamed: 'لم يعد هذا الجهاز جزءًا من "{business}". أزال أحد المسؤولين صلاحية وصوله.',
  dataCleared: 'تمت إزالة بيانات النشاط التجاري من هذا الجهاز.',
  continue: 'متابعة',
  failed: 'تعذّر مسح البيانات. لن يتابع التطبيق حتى يتم مسحها. يرجى المحاولة مرة أخرى أو إعادة تشغيل التطبيق.',
  retry: 'إعادة المحاولة',
};
