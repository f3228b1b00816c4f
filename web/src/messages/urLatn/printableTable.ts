import type { TranslationCatalogue } from '../types';

export const printableTable: NonNullable<TranslationCatalogue['printableTable']> = {
  clickToSort: 'Sort karne ke liye click karein',
  sortBy: '{column} ke hisaab se sort karein',
  showColumnInPrint: 'Print mein yeh column dikhayein',
  hideColumnFromPrint: 'Print se yeh column chhupayein',
  showColumnAria: 'Column dikhayein',
  hideColumnAria: 'Column chhupayein',
  previewNotice: 'Preview mein {total} mein se {shown} rows hain · Print click karne par tamam rows print hongi',
};
