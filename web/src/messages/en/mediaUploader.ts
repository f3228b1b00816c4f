export const mediaUploader = {
  uploadFailed: 'Upload failed',
  retry: 'Retry',
  removeFile: 'Remove file',
  maxSizeError: '{name} ({size}) — max 5 MB per file',
  dropHint: 'Drop files here or click to browse',
  acceptedTypes: 'Images, PDFs, documents, spreadsheets · max 5 MB',
  maxFilesSuffix: ' · up to {n} file(s)',
};
