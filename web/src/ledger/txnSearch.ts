/**
 * How a typed search finds a ledger entry, for every ledger screen: by its
 * number, the start of its id, its reference, or a note holding the words.
 * Numbers are read in capitals, letters and digits only, so "pay 12",
 * "PAY-0012" and "PAY12" are one; digits typed on an Urdu or Arabic keyboard
 * count as the same digits. The transactions report's SQL search is the same
 * rule, built from the pieces here.
 */
import { asciiDigits } from '../lib/digits';

/** A typed search reduced to upper-case ASCII letters and digits. */
export const txnSearchToken = (term: string): string => asciiDigits(term).replace(/[^A-Za-z0-9]/g, '').toUpperCase();

/** Letters followed by digits ("PAY12"), split in two; null for any other shape. */
export function lettersThenDigits(token: string): { head: string; tail: string } | null {
  const m = /^([A-Z]+)(\d+)$/.exec(token);
  return m ? { head: m[1] ?? '', tail: m[2] ?? '' } : null;
}

/**
 * What a typed search looks for: the token of numbers and references (empty
 * when the term holds no ASCII letter or digit, as words typed in Urdu), and
 * the words a note must hold (the term without a leading "#"). Null when the
 * term holds no letter or digit of any script: that searches for nothing and
 * lets every entry through.
 */
export function txnSearchTerms(term: string): { token: string; note: string } | null {
  if (!/[\p{L}\p{N}]/u.test(term)) return null;
  return { token: txnSearchToken(term), note: term.trim().replace(/^#/, '') };
}

export interface TxnLike {
  id: string;
  txn_no?: string | null;
  reference?: string | null;
  note?: string | null;
}

/** Whether a stored value matches a search token: it contains it, or for "PAY12" starts with PAY and ends with 12. */
function valueMatches(value: string | null | undefined, token: string): boolean {
  const reduced = txnSearchToken(value ?? '');
  if (!reduced) return false;
  if (reduced.includes(token)) return true;
  const split = lettersThenDigits(token);
  return split !== null && reduced.startsWith(split.head) && reduced.endsWith(split.tail);
}

/** The ledger screens' search: number, id prefix, reference, or a note holding the term (a leading "#" ignored). */
export function matchesTxnSearch(entry: TxnLike, term: string): boolean {
  const terms = txnSearchTerms(term);
  if (!terms) return true;
  const { token } = terms;
  if (token) {
    if (valueMatches(entry.txn_no, token)) return true;
    if (txnSearchToken(entry.id).startsWith(token)) return true;
    if (valueMatches(entry.reference, token)) return true;
  }
  return (entry.note ?? '').toLowerCase().includes(terms.note.toLowerCase());
}
