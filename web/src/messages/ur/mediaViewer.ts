import type { TranslationCatalogue } from '../types';

export const mediaViewer: NonNullable<TranslationCatalogue['mediaViewer']> = {
  fileFallbackName: 'فائل',
  failedToLoadFile: 'فائل لوڈ نہیں ہو سکی',
  failedToLoadPdf: 'PDF لوڈ نہیں ہو سکی',
  showingFirstRows: '{total} میں سے پہلی {shown} قطاریں دکھائی جا رہی ہیں',
  downloadFile: 'فائل ڈاؤن لوڈ کریں',
  printNotSupportedMobile: 'فون پر پرنٹ دستیاب نہیں۔ اس کے بجائے فائل شیئر کریں۔',
  print: 'پرنٹ کریں',
  save: 'محفوظ کریں',
};
