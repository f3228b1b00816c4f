/**
 * Document numbers as they appear in ledger lists and report rows, and how
 * each opens its document: a pattern names the kind and the dialog, and its
 * owner's resolver turns the number into the record id. A pattern without a
 * resolver is shown as plain text.
 *
 * Resolvers load their owner's module when first used, so a list that only
 * shows numbers does not pull the counter or invoicing code into its page.
 */
import type { DialogId } from '../../dialogs/ids';
import { searchKindInfo, type SearchKind } from './kinds';

export interface DocNumberPattern {
  test: RegExp;
  kind: SearchKind;
  dialog?: DialogId;
  /** The record id of a number (trimmed, upper-cased), or none. */
  resolve?: (number: string) => Promise<string | null>;
}

const orderByNo = async (no: string) => (await (await import('../../pos/receipts/orderQueries')).getOrderByNo(no))?.id ?? null;
const invoiceByNo = async (no: string) => (await import('../../invoicing/queries')).getInvoiceIdByNo(no);
const partyByTxnNo = (side: 'customer' | 'supplier') => async (no: string) => (await import('../../parties/partyTransactions')).getPartyIdByTxnNo(side, no);
const purchaseByNo = async (no: string) => (await import('../../purchasing/queries')).getPurchaseIdByNo(no);
const exchangeByNo = async (no: string) => (await import('../../invoicing/exchangeQueries')).getExchangeIdByNo(no);
const orderByPayment = async (no: string) => (await import('../../pos/receipts/orderQueries')).getOrderIdByPaymentTxnNo(no);

export const DOC_NUMBER_PATTERNS: readonly DocNumberPattern[] = [
  { test: /^(?:ORD|REC)-[A-Z0-9]+-\d+$/i, kind: 'order', resolve: orderByNo },
  { test: /^RTN-[A-Z0-9]+-\d+$/i, kind: 'order', resolve: orderByNo },
  { test: /^INV-[A-Z0-9]+-\d+$/i, kind: 'invoice', resolve: invoiceByNo },
  { test: /^S-INV-[A-Z0-9]+$/i, kind: 'invoice', resolve: invoiceByNo },
  { test: /^CR-[A-Z0-9]+-\d+$/i, kind: 'invoice', resolve: invoiceByNo },
  // A return to a supplier (DN) is a purchase record of its own.
  { test: /^(?:PO|PUR)-[A-Z0-9]+-\d+$/i, kind: 'purchase', resolve: purchaseByNo },
  { test: /^DN-[A-Z0-9]+-\d+$/i, kind: 'purchase', resolve: purchaseByNo },
  { test: /^EXC-[A-Z0-9]+-\d+$/i, kind: 'exchange', resolve: exchangeByNo },
  { test: /^CTX-[A-Z0-9]+-\d+$/i, kind: 'ledger', dialog: 'customer-transactions', resolve: partyByTxnNo('customer') },
  { test: /^STX-[A-Z0-9]+-\d+$/i, kind: 'ledger', dialog: 'supplier-transactions', resolve: partyByTxnNo('supplier') },
  { test: /^PAY-[A-Z0-9]+-\d+$/i, kind: 'order', dialog: 'order-detail', resolve: orderByPayment },
];

/** The first pattern the trimmed text matches, or none. */
export function matchDocumentNumber(text: string | null | undefined): DocNumberPattern | undefined {
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return undefined;
  return DOC_NUMBER_PATTERNS.find((p) => p.test.test(trimmed));
}

/** The dialog a pattern opens: its own, else its kind's. */
export function patternDialog(pattern: DocNumberPattern): DialogId | undefined {
  return pattern.dialog ?? searchKindInfo(pattern.kind)?.dialog;
}
