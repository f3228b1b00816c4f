/** The party ledger CSVs: customers by region, and suppliers. No file without a party row. */
import type { Translator } from '../../../i18n';
import type { CsvCell, CsvFile } from '../../../print/report/csv';
import type { CustomerLedgerReport, SupplierLedgerReport } from '../../queries/ledger';
import { csvCount, csvMoney, reportFileName } from '../cells';

export function customerLedgerCsv(r: CustomerLedgerReport, t: Translator): CsvFile | null {
  const k = (name: string) => t(`reports.customerLedger.csv.${name}`);
  const rows: CsvCell[][] = [[k('region'), k('customer'), k('invoiced'), k('paid'), k('creditsReturns'), k('closingBalance'), k('txnCount')]];
  for (const region of r.regions) {
    const name = region.region_name ?? t('reports.filters.noRegion');
    for (const c of region.customers) {
      rows.push([name, c.customer_name, csvMoney(c.invoiced_cents), csvMoney(c.paid_cents), csvMoney(c.credits_cents), csvMoney(c.closing_balance_cents), csvCount(c.transaction_count)]);
    }
  }
  return rows.length > 1 ? { rows, filename: reportFileName('customer-ledger-', r.range, '.csv') } : null;
}

export function supplierLedgerCsv(r: SupplierLedgerReport, t: Translator): CsvFile | null {
  if (r.suppliers.length === 0) return null;
  const k = (name: string) => t(`reports.supplierLedger.csv.${name}`);
  const rows: CsvCell[][] = [[k('supplier'), k('openingBalance'), k('billed'), k('paid'), k('creditsReturns'), k('closingBalance'), k('txnCount')]];
  for (const s of r.suppliers) {
    rows.push([s.supplier_name, csvMoney(s.opening_balance_cents), csvMoney(s.billed_cents), csvMoney(s.paid_cents), csvMoney(s.credits_cents), csvMoney(s.closing_balance_cents), csvCount(s.transaction_count)]);
  }
  return { rows, filename: reportFileName('supplier-ledger-', r.range, '.csv') };
}
