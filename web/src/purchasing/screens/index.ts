/** The purchase screens and the names other areas open them by. */
export { PurchaseEditor, PurchaseEditorPage, PURCHASE_DRAFT_KEY } from './PurchaseEditor';
export { PurchaseInvoicesPage, PurchaseReturnsPage } from './PurchaseListPages';
export { PurchaseDetailDialog, registerPurchaseDialogs } from './PurchaseDetailDialog';
export { PurchaseReturnDialog } from './PurchaseReturnDialog';
export { PurchasePrintView } from './PurchasePrintView';
export { loadPurchasePrint, printPurchase, printPurchaseById, purchasePrintTitle, sharePurchase } from './printPurchase';
export { installPurchaseSearch } from './purchaseSearch';
