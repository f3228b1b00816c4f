/**
 * Recomputes the notifications 400 ms after the last change notice for a
 * table their rules read (debounced: a burst of notices gives one forced
 * refresh). Answers the remover.
 */
import { onTableChange } from '../data/changes';
import { useNotificationStore } from './store';

export const NOTIFICATION_CHANGE_DELAY_MS = 400;

export const NOTIFICATION_TABLES = [
  'stocks', 'stock_movements', 'stock_transfers', 'stock_transfer_items', 'orders', 'order_items', 'customer_transactions',
  'sales_invoices', 'sales_invoice_items', 'variants', 'products', 'purchases', 'purchase_items', 'productions', 'exchanges',
  'exchange_items', 'businesses', 'users', 'expenses',
] as const;

export function installNotificationLiveRefresh(delayMs = NOTIFICATION_CHANGE_DELAY_MS): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const later = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      void useNotificationStore.getState().refresh(true);
    }, delayMs);
  };
  const removers = NOTIFICATION_TABLES.map((table) => onTableChange(table, later));
  return () => {
    clearTimeout(timer);
    for (const remove of removers) remove();
  };
}
