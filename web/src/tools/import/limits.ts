/** The import's size caps, apart from the readers so the page can check them without loading a reader. */

/** Above this a file is refused before it is parsed. */
export const MAX_IMPORT_FILE_BYTES = 32 * 1024 * 1024;
/** Above this total of unpacked entries an .xlsx is refused before exceljs unpacks it. */
export const MAX_XLSX_UNPACKED_BYTES = 256 * 1024 * 1024;

export class ImportFileTooLarge extends Error {
  constructor() {
    super('IMPORT_FILE_TOO_LARGE');
    this.name = 'ImportFileTooLarge';
  }
}

/** A file its reader could not open; the page says so in the reader's language, by the file's kind. */
export class ImportFileUnreadable extends Error {
  readonly kind: 'xlsx' | 'xls' | 'csv';
  constructor(kind: 'xlsx' | 'xls' | 'csv', cause: string) {
    // The reader library's own English stays here, for the log.
    super(`IMPORT_FILE_UNREADABLE (${kind}): ${cause}`);
    this.name = 'ImportFileUnreadable';
    this.kind = kind;
  }
}
