/**
 * The dashboard follows every change of sales, stock or money (the one list
 * in data/changes), from this page, another device or a counter of this
 * server: notices within a short window become one refetch of the sources
 * it holds for the chosen range, while the page shows the figures it had.
 * Answers the remover.
 */
import { onTablesChange, SALES_STOCK_MONEY_TABLES } from '../data/changes';
import { useDashboardStore } from './store';

export function installDashboardLiveRefresh(delayMs?: number): () => void {
  return onTablesChange(
    SALES_STOCK_MONEY_TABLES,
    () => {
      useDashboardStore.getState().refreshHeld();
    },
    delayMs,
  );
}
