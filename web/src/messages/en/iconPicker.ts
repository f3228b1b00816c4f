export const iconPicker = {
  chooseIcon: 'Choose an icon',
  selectIcon: 'Select icon',
  searchIcons: 'Search icons…',
  resultSingular: '{n} result',
  resultPlural: '{n} results',
  showingOfHint: 'Showing {shown} of {total} — type to search',
  typeToSearchAll: 'Type to search all {n} icons',
};
