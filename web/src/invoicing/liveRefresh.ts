/**
 * Reloads the sales invoice store when another device changes invoices
 * (change notices reach `handleTableChange`): notices within a short window
 * become one forced fetch of the chosen range, and of the credit notes when
 * they were loaded. Answers the remover.
 */
import { onTableChange } from '../data/changes';
import { useSalesInvoiceStore } from './store';

export const INVOICE_REFRESH_COALESCE_MS = 250;

export function installInvoiceLiveRefresh(delayMs = INVOICE_REFRESH_COALESCE_MS): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const later = () => {
    if (timer) return;
    timer = setTimeout(() => {
      timer = null;
      const s = useSalesInvoiceStore.getState();
      s.invalidate();
      Promise.all([
        s.lastFetchedAt || s.invoices.length ? s.fetchInvoices(true) : undefined,
        s.returnsLastFetchedAt || s.returns.length ? s.fetchReturns(true) : undefined,
      ]).catch((err: unknown) => {
        console.warn('[invoicing] live refresh failed:', err);
      });
    }, delayMs);
  };
  const removers = [onTableChange('sales_invoices', later), onTableChange('sales_invoice_items', later)];
  return () => {
    for (const remove of removers) remove();
    if (timer) clearTimeout(timer);
    timer = null;
  };
}
