import type { TranslationCatalogue } from '../types';

export const mediaViewer: NonNullable<TranslationCatalogue['mediaViewer']> = {
  fileFallbackName: 'File',
  failedToLoadFile: 'File load nahin ho saki',
  failedToLoadPdf: 'PDF load nahin ho saki',
  showingFirstRows: '{total} mein se pehli {shown} rows dikhayi ja rahi hain',
  downloadFile: 'File download karein',
  printNotSupportedMobile: 'Phone par print available nahin. Is ke bajaye file share karein.',
  print: 'Print karein',
  save: 'Mehfooz karein',
};
