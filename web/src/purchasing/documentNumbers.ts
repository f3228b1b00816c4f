/**
 * How a purchase's number ("PUR-…", "PO-…") and a supplier return's
 * ("DN-…") open their purchase, wherever a ledger list or a report shows
 * one. The queries load when a number is first opened.
 */
import { registerDocumentResolver } from '../search/docNumbers';

/** Registers the resolver; answers the function that takes it away. */
export function registerPurchaseNumbers(): () => void {
  return registerDocumentResolver('purchase', async (no) => (await import('./queries')).getPurchaseIdByNo(no));
}
