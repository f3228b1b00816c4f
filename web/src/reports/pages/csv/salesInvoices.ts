/** The sales-invoices CSV: one row per invoice, dates as local days. No file without invoices. */
import type { Translator } from '../../../i18n';
import { formatDisplayDate } from '../../../lib/dates';
import type { CsvCell, CsvFile } from '../../../print/report/csv';
import type { SalesInvoicesReport } from '../../queries/sales';
import { csvMoney, csvQty, reportFileName } from '../cells';

export const INVOICE_STATUSES = ['draft', 'confirmed', 'delivered', 'cancelled'] as const;

export const invoiceStatusLabel = (status: string, t: Translator): string =>
  (INVOICE_STATUSES as readonly string[]).includes(status) ? t(`reports.salesInvoices.${status}`) : status;

export function salesInvoicesCsv(r: SalesInvoicesReport, t: Translator): CsvFile | null {
  if (r.invoices.length === 0) return null;
  const k = (name: string) => t(`reports.salesInvoices.csv.${name}`);
  const rows: CsvCell[][] = [[k('invoiceNo'), k('customer'), k('date'), k('dueDate'), k('status'), k('gross'), k('returns'), k('net'), k('paid'), k('outstanding'), k('freeQty'), k('schemeDiscount')]];
  for (const i of r.invoices) {
    rows.push([
      i.invoice_no,
      i.customer_name,
      formatDisplayDate(i.created_at),
      i.due_date ?? '',
      invoiceStatusLabel(i.status, t),
      csvMoney(i.total_cents),
      csvMoney(i.returns_total_cents),
      csvMoney(i.net_total_cents),
      csvMoney(i.paid_cents),
      csvMoney(i.outstanding_cents),
      csvQty(i.free_qty),
      csvMoney(i.promo_discount_cents),
    ]);
  }
  return { rows, filename: reportFileName('sales-invoices-', r.range, '.csv') };
}
