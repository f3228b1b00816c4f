import type { TranslationCatalogue } from '../types';

export const printableTable: NonNullable<TranslationCatalogue['printableTable']> = {
  clickToSort: 'ترتیب کے لیے کلک کریں',
  sortBy: '{column} کے لحاظ سے ترتیب دیں',
  showColumnInPrint: 'پرنٹ میں یہ کالم دکھائیں',
  hideColumnFromPrint: 'پرنٹ سے یہ کالم چھپائیں',
  showColumnAria: 'کالم دکھائیں',
  hideColumnAria: 'کالم چھپائیں',
  previewNotice: 'پیش منظر میں {total} میں سے {shown} قطاریں ہیں · پرنٹ پر کلک کرنے سے تمام قطاریں پرنٹ ہوں گی',
};
