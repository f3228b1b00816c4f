/**
 * How a customer's ("CTX-…") or supplier's ("STX-…") ledger entry number
 * opens its party's transactions, wherever a list shows one. The queries
 * load when a number is first opened.
 */
import { registerDocumentResolver } from '../search/docNumbers';

const byTxnNo = (side: 'customer' | 'supplier') => async (no: string) => (await import('./partyTransactions')).getPartyIdByTxnNo(side, no);

/** Registers both sides' resolvers; answers the function that takes them away. */
export function registerPartyNumbers(): () => void {
  const customers = registerDocumentResolver('customerTxn', byTxnNo('customer'));
  const suppliers = registerDocumentResolver('supplierTxn', byTxnNo('supplier'));
  return () => {
    customers();
    suppliers();
  };
}
