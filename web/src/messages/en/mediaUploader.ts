export const mediaUploader = {
  uploadFailed: 'Upload failed',
  retry: 'Retry',
  removeFile: 'Remove file',
  maxSizeError: '{name} ({size}) — max 5 MB per file',
  dropHint: 'Drop files here or click to choose',
  acceptedTypes: 'Images and PDF files',
  maxFilesSuffix: ' · up to {n} file(s)',
};
