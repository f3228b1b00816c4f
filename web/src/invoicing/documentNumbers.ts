/**
 * How an invoice's number ("INV-…", "S-INV-…", a credit note's "CR-…") and
 * an exchange's ("EXC-…") open their document, wherever a ledger list or a
 * report shows one. The queries load when a number is first opened.
 */
import { registerDocumentResolver } from '../search/docNumbers';

/** Registers the invoices' resolver; answers the function that takes it away. */
export function registerInvoiceNumbers(): () => void {
  return registerDocumentResolver('invoice', async (no) => (await import('./queries')).getInvoiceIdByNo(no));
}

/** Registers the exchanges' resolver; answers the function that takes it away. */
export function registerExchangeNumbers(): () => void {
  return registerDocumentResolver('exchange', async (no) => (await import('./exchangeQueries')).getExchangeIdByNo(no));
}
