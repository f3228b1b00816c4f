/**
 * The counter's receipts follow every change of sales, stock or money (the
 * one list in data/changes), from this page, another device or a counter of
 * this server: notices within a short window become one reload of the
 * receipts screen, as its own sales, returns and voids already ask for.
 * Answers the remover.
 */
import { onTablesChange, SALES_STOCK_MONEY_TABLES } from '../../data/changes';
import { ORDERS_REFRESH_EVENT } from '../returns/returnStore';

export function installReceiptsLiveRefresh(delayMs?: number): () => void {
  return onTablesChange(
    SALES_STOCK_MONEY_TABLES,
    () => {
      if (typeof window !== 'undefined') window.dispatchEvent(new Event(ORDERS_REFRESH_EVENT));
    },
    delayMs,
  );
}
