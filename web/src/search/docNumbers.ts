/**
 * Document numbers as they appear in ledger lists and report rows, and how
 * each opens its document: a pattern names the kind and the dialog, and its
 * owner's resolver, which the owner registers at start-up, turns the number
 * into the record id. A pattern without a resolver is shown as plain text.
 *
 * Owners load their queries when a resolver is first used, so a list that
 * only shows numbers does not pull the counter or invoicing code into its page.
 */
import type { DialogId } from '../dialogs/ids';
import { searchKindInfo, type SearchKind } from './kinds';

/** The record id of a number (trimmed, upper-cased), or none. */
export type DocumentResolver = (number: string) => Promise<string | null>;

/** Who resolves a pattern: orders (and their payments), invoices, purchases, exchanges, and each side's ledger entries. */
export type DocumentResolverKey = 'order' | 'orderPayment' | 'invoice' | 'purchase' | 'exchange' | 'customerTxn' | 'supplierTxn';

export interface DocNumberPattern {
  test: RegExp;
  kind: SearchKind;
  dialog?: DialogId;
  /** The owner's resolver, once it has registered one. */
  resolve?: DocumentResolver;
}

const PATTERNS: readonly (Omit<DocNumberPattern, 'resolve'> & { resolver: DocumentResolverKey })[] = [
  { test: /^(?:ORD|REC)-[A-Z0-9]+-\d+$/i, kind: 'order', resolver: 'order' },
  { test: /^RTN-[A-Z0-9]+-\d+$/i, kind: 'order', resolver: 'order' },
  { test: /^INV-[A-Z0-9]+-\d+$/i, kind: 'invoice', resolver: 'invoice' },
  { test: /^S-INV-[A-Z0-9]+$/i, kind: 'invoice', resolver: 'invoice' },
  { test: /^CR-[A-Z0-9]+-\d+$/i, kind: 'invoice', resolver: 'invoice' },
  // A return to a supplier (DN) is a purchase record of its own.
  { test: /^(?:PO|PUR)-[A-Z0-9]+-\d+$/i, kind: 'purchase', resolver: 'purchase' },
  { test: /^DN-[A-Z0-9]+-\d+$/i, kind: 'purchase', resolver: 'purchase' },
  { test: /^EXC-[A-Z0-9]+-\d+$/i, kind: 'exchange', resolver: 'exchange' },
  { test: /^CTX-[A-Z0-9]+-\d+$/i, kind: 'ledger', dialog: 'customer-transactions', resolver: 'customerTxn' },
  { test: /^STX-[A-Z0-9]+-\d+$/i, kind: 'ledger', dialog: 'supplier-transactions', resolver: 'supplierTxn' },
  { test: /^PAY-[A-Z0-9]+-\d+$/i, kind: 'order', dialog: 'order-detail', resolver: 'orderPayment' },
];

const resolvers = new Map<DocumentResolverKey, DocumentResolver>();

/** Registers the owner's resolver of a kind of number; answers the function that takes it away. */
export function registerDocumentResolver(key: DocumentResolverKey, resolve: DocumentResolver): () => void {
  resolvers.set(key, resolve);
  return () => {
    if (resolvers.get(key) === resolve) resolvers.delete(key);
  };
}

/** The first pattern the trimmed text matches, or none. */
export function matchDocumentNumber(text: string | null | undefined): DocNumberPattern | undefined {
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return undefined;
  const found = PATTERNS.find((p) => p.test.test(trimmed));
  if (!found) return undefined;
  const { resolver, ...pattern } = found;
  const resolve = resolvers.get(resolver);
  return resolve ? { ...pattern, resolve } : pattern;
}

/** The dialog a pattern opens: its own, else its kind's. */
export function patternDialog(pattern: DocNumberPattern): DialogId | undefined {
  return pattern.dialog ?? searchKindInfo(pattern.kind)?.dialog;
}
