import type { TranslationCatalogue } from '../types';

export const mediaViewer: NonNullable<TranslationCatalogue['mediaViewer']> = {
  fileFallbackName: 'ملف',
  failedToLoadFile: 'فشل تحميل الملف',
  failedToLoadPdf: 'فشل تحميل ملف PDF',
  showingFirstRows: 'يتم عرض أول {shown} من {total} صفًا',
  downloadFile: 'تنزيل الملف',
  printNotSupportedMobile: 'الطباعة غير متاحة على الهواتف. شارك الملف بدلًا من ذلك.',
  print: 'طباعة',
  save: 'حفظ',
};
