export const printableTable = {
  clickToSort: 'Click to sort',
  sortBy: 'Sort by {column}',
  showColumnInPrint: 'Show this column when printing',
  hideColumnFromPrint: 'Hide this column from print',
  showColumnAria: 'Show column',
  hideColumnAria: 'Hide column',
  previewNotice: 'Preview shows {shown} of {total} rows · all rows print when you click Print',
};
