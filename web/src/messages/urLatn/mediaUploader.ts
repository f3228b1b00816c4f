import type { TranslationCatalogue } from '../types';

export const mediaUploader: NonNullable<TranslationCatalogue['mediaUploader']> = {
  uploadFailed: 'Upload fail ho gaya',
  retry: 'Dobara koshish karein',
  removeFile: 'File remove karein',
  maxSizeError: '{name} ({size}) — har file zyada se zyada 5 MB',
  dropHint: 'Files yahan drop karein ya browse karne ke liye click karein',
  acceptedTypes: 'Images, PDFs, documents, spreadsheets · zyada se zyada 5 MB',
  maxFilesSuffix: ' · zyada se zyada {n} files',
};
