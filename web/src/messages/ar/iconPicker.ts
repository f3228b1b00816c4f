import type { TranslationCatalogue } from '../types';

export const iconPicker: NonNullable<TranslationCatalogue['iconPicker']> = {
  chooseIcon: 'اختر أيقونة',
  selectIcon: 'تحديد أيقونة',
  searchIcons: 'البحث عن الأيقونات…',
  resultSingular: '{n} نتيجة',
  resultPlural: '{n} نتائج',
  showingOfHint: 'يتم عرض {shown} من {total} — اكتب للبحث',
  typeToSearchAll: 'اكتب للبحث في جميع الأيقونات البالغ عددها {n}',
};
