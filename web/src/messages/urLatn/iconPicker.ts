import type { TranslationCatalogue } from '../types';

export const iconPicker: NonNullable<TranslationCatalogue['iconPicker']> = {
  chooseIcon: 'Icon chunein',
  selectIcon: 'Icon select karein',
  searchIcons: 'Icons search karein…',
  resultSingular: '{n} result',
  resultPlural: '{n} results',
  showingOfHint: '{total} mein se {shown} dikhaye ja rahe hain — search ke liye likhein',
  typeToSearchAll: 'Tamam {n} icons mein search ke liye likhein',
};
