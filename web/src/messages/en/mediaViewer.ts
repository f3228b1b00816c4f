export const mediaViewer = {
  fileFallbackName: 'File',
  failedToLoadFile: 'Failed to load file',
  failedToLoadPdf: 'Failed to load PDF',
  showingFirstRows: 'Showing first {shown} of {total} rows',
  downloadFile: 'Download file',
  printNotSupportedMobile: 'Printing is not available on phones. Share the file instead.',
  print: 'Print',
  save: 'Save',
};
