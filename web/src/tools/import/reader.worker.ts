/**
 * The import's reading worker: file bytes in, the parsed rows out, so
 * reading a large workbook never freezes the page. The cell rules run here
 * too, with the device's text display format sent along; the answer goes
 * back as one JSON text, which the page takes far faster than as many
 * small objects to rebuild. One request per worker.
 */
import { ImportFileTooLarge, ImportFileUnreadable } from './limits';
import { readSheetsFromBytes } from './reader';
import { importInputFromSheets } from './sheets';

export interface ReadRequest {
  bytes: ArrayBuffer;
  name: string;
  /** The device's text display format for names. */
  format: string;
}

/** `read`: the workbook's `WorkbookRead` as JSON text. */
export type ReadAnswer = { read: string } | { error: string; tooLarge?: boolean; unreadable?: 'xlsx' | 'xls' | 'csv' };

self.onmessage = async (event: MessageEvent<ReadRequest>) => {
  const { bytes, name, format } = event.data;
  let answer: ReadAnswer;
  try {
    answer = { read: JSON.stringify(importInputFromSheets(await readSheetsFromBytes(new Uint8Array(bytes), name), format)) };
  } catch (err) {
    answer = {
      error: err instanceof Error ? err.message : String(err),
      tooLarge: err instanceof ImportFileTooLarge,
      ...(err instanceof ImportFileUnreadable ? { unreadable: err.kind } : {}),
    };
  }
  self.postMessage(answer);
};
