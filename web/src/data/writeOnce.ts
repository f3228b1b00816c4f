/**
 * A document the user completes (a sale, an invoice, a purchase, an
 * exchange, a payment) is stored at most once, whatever is lost on the way:
 * a reload, a crash of the program, an answer from the main computer that
 * never arrived.
 *
 * The rules, held here for every kind:
 * - Its id is fixed before the first attempt to store it, and kept on disk
 *   with what is being completed (the cart, the editor's draft) until that
 *   is emptied. No write goes out under an id that a restart would forget:
 *   `fixedDocumentId` answers only once the id is in the data folder, and a
 *   writer given the id by `keptDocumentId` at once sends its reads
 *   meanwhile but no write before `kept` has settled.
 * - Every write of it asks, inside its own transaction, whether that id is
 *   stored, and then answers the stored document (marked with
 *   `foundStored`) instead of writing a second one. The screen tells the
 *   user which happened.
 */
import { flushPageStorage } from '../workspace/pageStorage';

/** Where a screen keeps the id of the document it is completing. */
export interface KeptId {
  read(): string | null | undefined;
  keep(id: string): void;
}

/**
 * The kept id, or a new one kept in its place; resolves once the page's
 * storage holds it in the data folder. When the program cannot keep it (its
 * storage failed), the id still serves every retry of this page's life.
 */
export async function fixedDocumentId(slot: KeptId): Promise<string> {
  const { id, kept } = keptDocumentId(slot);
  await kept;
  return id;
}

/**
 * The kept id, or a new one kept in its place, at once; `kept` settles once
 * the page's storage holds it in the data folder (as `fixedDocumentId`
 * resolves). The writer waits for `kept` before its first write, so the
 * storage's round trip runs beside the reads it starts with.
 */
export function keptDocumentId(slot: KeptId): { id: string; kept: Promise<void> } {
  let id = slot.read();
  if (!id) {
    id = crypto.randomUUID();
    slot.keep(id);
  }
  return { id, kept: flushPageStorage() };
}

/**
 * What a once-only write answers: the document, with `alreadyStored` set
 * when it was found stored under its id (an earlier attempt made it) rather
 * than written now.
 */
export type WriteOnceAnswer<T> = T & { readonly alreadyStored?: true };

export function foundStored<T extends object>(value: T): WriteOnceAnswer<T> {
  return { ...value, alreadyStored: true };
}
