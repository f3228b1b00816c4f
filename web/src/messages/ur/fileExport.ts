import type { TranslationCatalogue } from '../types';

export const fileExport: NonNullable<TranslationCatalogue['fileExport']> = {
  savedToDownloads: 'فائل آپ کے ڈاؤن لوڈز فولڈر میں محفوظ ہو گئی:\n{path}',
};
