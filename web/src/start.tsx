/**
 * The application itself, started by main.tsx once the page's storage is in
 * place.
 */
// A branch's storage isolation is in place before any other module reads a key.
import './workspace/workspaces';
import { installDiagnostics } from './diagnostics';
import { installLinkOpener } from './host/links';
import { webviewBridge } from './host/webview';
import { installMobilePrint } from './print';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { registerAdminDialogs } from './admin/screens';
import { installInvoiceSummaries } from './invoicing/queries';
import { installInvoiceLiveRefresh } from './invoicing/liveRefresh';
import { installInvoiceLedgerItems } from './invoicing/ledgerItems';
import { installOrderLedgerItems } from './pos/receipts/ledgerItems';
import { installPurchaseLedgerItems } from './purchasing/ledgerItems';
import { installPurchaseLiveRefresh } from './purchasing/liveRefresh';
import { registerExchangeDialogs, registerInvoiceDialogs } from './invoicing/screens';
import { installExchangeLiveRefresh } from './invoicing/exchangeStore';
import { installPurchaseSearch, registerPurchaseDialogs } from './purchasing/screens';
import { registerPartyDialogs } from './parties/screens';
import { registerReportDialogs } from './reports/pages/collectionSheet';
import { registerLedgerDialogs } from './ledger/screens';
import { installExpenseLiveRefresh } from './ledger/expenses';
import { installAccessLiveRefresh } from './access/liveRefresh';
import { installShiftLiveRefresh } from './ledger/shifts/liveRefresh';
import { installCatalogueLiveRefresh } from './catalogue/liveRefresh';
import { installLedgerLiveRefresh } from './ledger/liveRefresh';
import { installPartyLiveRefresh } from './parties/liveRefresh';
import { registerExpenseDialogs } from './ledger/expenses/screens';
import { registerOrderDialogs } from './pos/receipts/screens/OrderDetailDialog';
import { registerShiftDialogs } from './pos/shifts/screens/shiftDialogRoutes';
import { trackSignedInShift } from './ledger/shifts/shiftStore';
import { AssistantWindow } from './shell/AssistantWindow';
import { hideIvraWindowOnSignOut } from './assistant/ivraWindow';
import { getCurrentLocale, loadCatalogue } from './i18n';
import { setBusinessProfilePusher } from './access';
import { pushBusinessProfileToServer } from './sync/profile';
import { installBusinessLogoResolver } from './catalogue/businessLogo';

// Every console line and uncaught error from here on reaches the diagnostics log.
// Inside the desktop host the log is mirrored into daily files too.
installDiagnostics({ loadFileSink: () => import('./tools/diagnostics/sink').then((m) => m.logFileSink) });

// In a browser the page's own new-tab handling is already right.
if (webviewBridge()) installLinkOpener();

// The mobile host's web view prints only through its bridge.
installMobilePrint();

// A double click never selects words of the interface, only of fields and marked text.
document.addEventListener(
  'mousedown',
  (e) => {
    if (e.detail < 2) return;
    const target = e.target instanceof Element ? e.target : null;
    if (target?.closest("input, textarea, [contenteditable=''], [contenteditable='true'], .select-text")) return;
    e.preventDefault();
  },
  true,
);

const container = document.getElementById('root');
if (!container) {
  throw new Error('index.html has no #root element');
}

// The assistant window ("/?ivra") draws only itself: no boot, no gate, no frame.
const assistantWindow = new URLSearchParams(window.location.search).has('ivra');

// The editors the address dialogs open, once for the page.
if (!assistantWindow) {
  registerPartyDialogs();
  registerLedgerDialogs();
  registerExpenseDialogs();
  installExpenseLiveRefresh();
  // Screens follow changed tables: local writes, other devices' changes, a counter's server.
  installCatalogueLiveRefresh();
  installLedgerLiveRefresh();
  installPartyLiveRefresh();
  installAccessLiveRefresh();
  installShiftLiveRefresh();
  // The customer screens show each ledger row's invoice standing.
  installInvoiceSummaries();
  // The ledger report's item details: invoices and credit notes, counter orders, purchases.
  installInvoiceLedgerItems();
  installOrderLedgerItems();
  installPurchaseLedgerItems();
  registerInvoiceDialogs();
  registerPurchaseDialogs();
  installPurchaseSearch();
  installInvoiceLiveRefresh();
  registerExchangeDialogs();
  installExchangeLiveRefresh();
  installPurchaseLiveRefresh();
  registerAdminDialogs();
  registerShiftDialogs();
  registerOrderDialogs();
  registerReportDialogs();
  // Profile changes reach the account service through the device credential.
  setBusinessProfilePusher(pushBusinessProfileToServer);
  // The logo on screens and prints is the media record the business row names.
  installBusinessLogoResolver();
  // The signed-in cashier's open shift follows every sign-in and sign-out.
  trackSignedInShift();
  // A signed-out counter shows no business figures: the assistant's window goes with the user.
  hideIvraWindowOnSignOut();
}

// The stored language's texts arrive before the first frame, so a shop working in Urdu never sees English flash by.
void loadCatalogue(getCurrentLocale()).finally(() => {
  createRoot(container).render(<StrictMode>{assistantWindow ? <AssistantWindow /> : <App />}</StrictMode>);
});
