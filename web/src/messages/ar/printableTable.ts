import type { TranslationCatalogue } from '../types';

export const printableTable: NonNullable<TranslationCatalogue['printableTable']> = {
  clickToSort: 'انقر للفرز',
  sortBy: 'الفرز حسب {column}',
  showColumnInPrint: 'إظهار هذا العمود عند الطباعة',
  hideColumnFromPrint: 'إخفاء هذا العمود من الطباعة',
  showColumnAria: 'إظهار العمود',
  hideColumnAria: 'إخفاء العمود',
  previewNotice: 'تعرض المعاينة {shown} من {total} صفًا · تُطبع كل الصفوف عند النقر على طباعة',
};
