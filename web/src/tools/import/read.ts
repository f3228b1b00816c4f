/**
 * `readImportWorkbook`: a chosen file to an `ImportInput` and its read
 * summary. The bytes are parsed, the sheets classified and the cells read
 * in a worker loaded on first use, given the device's text display format
 * (falling back to this thread where workers do not exist, as under the
 * test runner): the page only takes the answer.
 */
import { translate } from '../../i18n';
import { ImportFileTooLarge, ImportFileUnreadable, MAX_IMPORT_FILE_BYTES } from './limits';
import type { ReadAnswer, ReadRequest } from './reader.worker';
import { useSettingsStore } from '../../settings/store';
import { importInputFromSheets } from './sheets';
import type { WorkbookRead } from './types';

function tooLargeError(): Error {
  return new Error(translate('importData.tooLarge', { mb: Math.round(MAX_IMPORT_FILE_BYTES / (1024 * 1024)) }));
}

const UNREADABLE_KEYS = {
  xlsx: 'importData.unreadableXlsx',
  xls: 'importData.unreadableXls',
  csv: 'importData.unreadableCsv',
} as const;

/** What the page says of a file its reader could not open; the reader's own text goes to the log only. */
function unreadableError(kind: 'xlsx' | 'xls' | 'csv', cause: string): Error {
  console.warn('[import] the reader could not open the file:', cause);
  return new Error(translate(UNREADABLE_KEYS[kind]));
}

function readInWorker(request: ReadRequest): Promise<WorkbookRead> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./reader.worker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (event: MessageEvent<ReadAnswer>) => {
      worker.terminate();
      const answer = event.data;
      if ('read' in answer) resolve(JSON.parse(answer.read) as WorkbookRead);
      else if (answer.tooLarge) reject(tooLargeError());
      else reject(answer.unreadable ? unreadableError(answer.unreadable, answer.error) : new Error(answer.error));
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message || 'The spreadsheet reader stopped.'));
    };
    worker.postMessage(request, [request.bytes]);
  });
}

/** What a file holds for the import; a file the reader cannot open throws its message. */
export async function readImportWorkbook(file: Blob & { name: string }): Promise<WorkbookRead> {
  if (file.size > MAX_IMPORT_FILE_BYTES) throw tooLargeError();
  const bytes = await file.arrayBuffer();
  const format = useSettingsStore.getState().textDisplayFormat;
  if (typeof Worker !== 'undefined') return readInWorker({ bytes, name: file.name, format });
  try {
    const { readSheetsFromBytes } = await import('./reader');
    return importInputFromSheets(await readSheetsFromBytes(new Uint8Array(bytes), file.name), format);
  } catch (err) {
    if (err instanceof ImportFileTooLarge) throw tooLargeError();
    if (err instanceof ImportFileUnreadable) throw unreadableError(err.kind, err.message);
    throw err;
  }
}
