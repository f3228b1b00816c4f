import type { TranslationCatalogue } from '../types';

export const fileExport: NonNullable<TranslationCatalogue['fileExport']> = {
  savedToDownloads: 'File aap ke Downloads folder mein save ho gayi:\n{path}',
};
