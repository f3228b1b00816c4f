/**
 * Printing and sharing sales documents: the data an invoice print needs
 * (`loadInvoicePrint`), `printInvoice` / `shareInvoice` through the shell's
 * print functions into "invoice-print-container", `stageInvoice` for the
 * browser's own print while an invoice is open, and `printInvoiceById`,
 * which does nothing when the id finds no document. The title is the
 * number, then " — " and the customer's name when there is one.
 */
import { getBusinessInfo, type BusinessInfo } from '../../access/businessSettings';
import { printDocument, safeDocumentTitle, shareDocument, stagePrint, type WhatsAppTarget } from '../../print';
import { getCustomerPreviousBalance, getCustomerPreviousPayments, type PreviousPayment } from '../payments';
import { getInvoiceForPrint, getInvoiceReturnsDetailed, type InvoiceReturnDetail, type PrintDocument } from '../queries';
import { InvoicePrintView } from './InvoicePrintView';

export const INVOICE_PRINT_CONTAINER = 'invoice-print-container';

export interface InvoicePrintData {
  invoice: PrintDocument;
  business: BusinessInfo | null;
  previousPayments: PreviousPayment[];
  previousBalance: number;
  returns: InvoiceReturnDetail[];
}

export const invoicePrintTitle = (invoice: Pick<PrintDocument, 'invoice_no' | 'customer_name'>): string =>
  safeDocumentTitle(invoice.customer_name ? `${invoice.invoice_no} — ${invoice.customer_name}` : invoice.invoice_no);

/** Everything the print shows; credit notes go without payments, balance and returns. */
export async function loadInvoicePrint(id: string): Promise<InvoicePrintData | null> {
  const [invoice, business] = await Promise.all([getInvoiceForPrint(id), getBusinessInfo().catch(() => null)]);
  if (!invoice) return null;
  if (invoice.type === 'credit_note') return { invoice, business, previousPayments: [], previousBalance: 0, returns: [] };
  const [previousPayments, previousBalance, returns] = await Promise.all([
    invoice.customer_id ? getCustomerPreviousPayments(invoice.customer_id, invoice.created_at, invoice.id) : [],
    invoice.customer_id ? getCustomerPreviousBalance(invoice.customer_id, invoice.id, invoice.created_at) : 0,
    getInvoiceReturnsDetailed(invoice.id),
  ]);
  return { invoice, business, previousPayments, previousBalance, returns };
}

const view = (d: InvoicePrintData) => (
  <InvoicePrintView invoice={d.invoice} business={d.business} previousPayments={d.previousPayments} previousBalance={d.previousBalance} returns={d.returns} />
);

const printOptions = { containerId: INVOICE_PRINT_CONTAINER, brandBanner: true } as const;

export function printInvoice(d: InvoicePrintData): Promise<void> {
  return printDocument(view(d), invoicePrintTitle(d.invoice), printOptions);
}

/** The invoice shown on screen is what the browser's own print prints, until the returned function is called. */
export function stageInvoice(d: InvoicePrintData): () => void {
  return stagePrint(view(d), printOptions);
}

/** Shares the print as a PDF; the share button names the messaging app and the customer's number. */
export function shareInvoice(d: InvoicePrintData, whatsapp?: WhatsAppTarget | null): Promise<void> {
  return shareDocument(view(d), invoicePrintTitle(d.invoice), { ...printOptions, whatsapp: whatsapp ?? null });
}

export async function printInvoiceById(id: string): Promise<void> {
  const data = await loadInvoicePrint(id);
  if (data) await printInvoice(data);
}
