/**
 * How an order's number ("REC-…", "ORD-…", "RTN-…") and a counter payment's
 * ("PAY-…") open their order, wherever a ledger list or a report shows one.
 * The queries load when a number is first opened.
 */
import { registerDocumentResolver } from '../../search/docNumbers';

/** Registers both resolvers; answers the function that takes them away. */
export function registerOrderNumbers(): () => void {
  const byNo = registerDocumentResolver('order', async (no) => (await (await import('./orderQueries')).getOrderByNo(no))?.id ?? null);
  const byPayment = registerDocumentResolver('orderPayment', async (no) => (await import('./orderQueries')).getOrderIdByPaymentTxnNo(no));
  return () => {
    byNo();
    byPayment();
  };
}
