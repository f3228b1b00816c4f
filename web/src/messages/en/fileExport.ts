export const fileExport = {
  savedToDownloads: 'File saved to your Downloads folder:\n{path}',
};
