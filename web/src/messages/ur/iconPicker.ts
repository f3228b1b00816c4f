import type { TranslationCatalogue } from '../types';

export const iconPicker: NonNullable<TranslationCatalogue['iconPicker']> = {
  chooseIcon: 'آئیکن منتخب کریں',
  selectIcon: 'آئیکن منتخب کریں',
  searchIcons: 'آئیکنز تلاش کریں…',
  resultSingular: '{n} نتیجہ',
  resultPlural: '{n} نتائج',
  showingOfHint: '{total} میں سے {shown} دکھائے جا رہے ہیں — تلاش کے لیے لکھیں',
  typeToSearchAll: 'تمام {n} آئیکنز میں تلاش کے لیے لکھیں',
};
