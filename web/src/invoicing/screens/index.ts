/** The sales invoice screens and the names other areas open them by. */
export { SalesInvoiceEditor, SalesInvoiceEditorPage, SALES_DRAFT_KEY } from './SalesInvoiceEditor';
export { InvoiceDetailDialog, registerInvoiceDialogs } from './InvoiceDetailDialog';
export { SalesReturnDialog } from './SalesReturnDialog';
export { DeleteInvoiceDialog, SalesInvoicesPage, SalesReturnsPage } from './SalesListPages';
export { InvoicePrintView } from './InvoicePrintView';
export { InvoicePrintOptions } from './InvoicePrintOptions';
export { invoicePrintTitle, loadInvoicePrint, printInvoice, printInvoiceById, shareInvoice } from './printInvoice';
export { ExchangePrintView } from './ExchangePrintView';
export { exchangePrintTitle, printExchange, shareExchange } from './printExchange';
export { ExchangesPage } from './ExchangesPage';
export { ExchangeEditor, EXCHANGE_DRAFT_KEY } from './ExchangeEditor';
export { CancelExchangeDialog, ExchangeDetailDialog, registerExchangeDialogs } from './ExchangeDetailDialog';
