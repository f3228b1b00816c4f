import type { TranslationCatalogue } from '../types';

export const mediaUploader: NonNullable<TranslationCatalogue['mediaUploader']> = {
  uploadFailed: 'فشل الرفع',
  retry: 'إعادة المحاولة',
  removeFile: 'إزالة الملف',
  maxSizeError: '{name} ({size}) — الحد الأقصى 5 ميغابايت لكل ملف',
  dropHint: 'أفلت الملفات هنا أو انقر للاستعراض',
  acceptedTypes: 'الصور وملفات PDF والمستندات وجداول البيانات · 5 ميغابايت كحد أقصى',
  maxFilesSuffix: ' · حتى {n} ملفات',
};
