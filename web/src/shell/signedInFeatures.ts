/**
 * What only the signed-in application needs plugged in: the editors behind
 * the dialog addresses, the stores' change refreshers, the ledger report's
 * item details and the searches that sit behind other features' screens.
 * They run with the signed-in application's own script, which loads while
 * the PIN is typed, so the first script that draws the PIN pad carries none
 * of them. No screen before sign-in opens an address dialog (the dialog host
 * is drawn only inside the signed-in application) or reads these stores, so
 * nothing they follow has been loaded by the time they are in place; all the
 * same, a refresher whose tables changed earlier in the page runs once as it
 * comes in, so no change made before it was listening is missed.
 */
import { registerAdminDialogs } from '../admin/screens';
import { installDashboardLiveRefresh } from '../dashboard/liveRefresh';
import { registerWhatsNewUpdateRow } from '../admin/screens/panels/WhatsNewPanel';
import { UpdateRow } from './updates/UpdateIndicator';
import { installCatalogueLiveRefresh } from '../catalogue/liveRefresh';
import { withChangesCaughtUp } from '../data/changes';
import { installInvoiceSummaries } from '../invoicing/queries';
import { installInvoiceLiveRefresh } from '../invoicing/liveRefresh';
import { installInvoiceLedgerItems } from '../invoicing/ledgerItems';
import { registerExchangeDialogs, registerInvoiceDialogs } from '../invoicing/screens';
import { installExchangeLiveRefresh } from '../invoicing/exchangeStore';
import { installExpenseLiveRefresh } from '../ledger/expenses';
import { registerExpenseDialogs } from '../ledger/expenses/screens';
import { installLedgerLiveRefresh } from '../ledger/liveRefresh';
import { registerLedgerDialogs } from '../ledger/screens';
import { installPartyLiveRefresh } from '../parties/liveRefresh';
import { registerPartyDialogs } from '../parties/screens';
import { installOrderLedgerItems } from '../pos/receipts/ledgerItems';
import { installReceiptsLiveRefresh } from '../pos/receipts/liveRefresh';
import { registerOrderDialogs } from '../pos/receipts/screens/OrderDetailDialog';
import { registerShiftDialogs } from '../pos/shifts/screens/shiftDialogRoutes';
import { installPurchaseLedgerItems } from '../purchasing/ledgerItems';
import { installPurchaseLiveRefresh } from '../purchasing/liveRefresh';
import { installPurchaseSearch, registerPurchaseDialogs } from '../purchasing/screens';
import { registerReportDialogs } from '../reports/pages/collectionSheet';

let installed = false;

export function installSignedInFeatures(): void {
  if (installed) return;
  installed = true;
  // The editors the address dialogs open.
  registerPartyDialogs();
  registerLedgerDialogs();
  registerExpenseDialogs();
  registerInvoiceDialogs();
  registerPurchaseDialogs();
  registerExchangeDialogs();
  registerAdminDialogs();
  registerShiftDialogs();
  registerOrderDialogs();
  registerReportDialogs();
  // What's New checks for and installs updates with the title bar's own update store.
  registerWhatsNewUpdateRow(UpdateRow);
  // Screens follow changed tables: local writes, other devices' changes, a counter's server.
  withChangesCaughtUp(() => {
    installCatalogueLiveRefresh();
    installLedgerLiveRefresh();
    installPartyLiveRefresh();
    installExpenseLiveRefresh();
    installInvoiceLiveRefresh();
    installExchangeLiveRefresh();
    installPurchaseLiveRefresh();
    installReceiptsLiveRefresh();
    installDashboardLiveRefresh();
  });
  // The customer screens show each ledger row's invoice standing.
  installInvoiceSummaries();
  // The ledger report's item details: invoices and credit notes, counter orders, purchases.
  installInvoiceLedgerItems();
  installOrderLedgerItems();
  installPurchaseLedgerItems();
  installPurchaseSearch();
}
