import type { TranslationCatalogue } from '../types';

export const fileExport: NonNullable<TranslationCatalogue['fileExport']> = {
  savedToDownloads: 'تم حفظ الملف في مجلد التنزيلات:\n{path}',
};
