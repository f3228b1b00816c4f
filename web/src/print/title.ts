/** Document titles double as job names and default PDF file names. */

/** Used whenever a title leaves nothing printable. */
export const FALLBACK_DOCUMENT_TITLE = 'Quillmer';

const RESERVED = /[\\/:*?"<>|]/g;

/** A title usable as a file name: reserved characters become blanks, runs of blanks one, at most 120 characters. */
export function safeDocumentTitle(text: string | null | undefined): string {
  return (text ?? '').replace(RESERVED, ' ').replace(/\s+/g, ' ').trim().slice(0, 120);
}

export function printTitleOf(text: string | null | undefined): string {
  return safeDocumentTitle(text) || FALLBACK_DOCUMENT_TITLE;
}
