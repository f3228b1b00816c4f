/**
 * The built report pages by catalogue slug; the routes table gives each its
 * address and leaves the others on their "coming" pages.
 */
import type { ComponentType } from 'react';
import { BrandSalesPage } from './BrandSalesPage';
import { BuyersPage } from './BuyersPage';
import { ControlledRegisterPage } from './ControlledRegisterPage';
import { CustomerPurchasesPage } from './CustomerPurchasesPage';
import { ExchangesPage } from './ExchangesPage';
import { PurchasesPage, StockTrackingPage } from './InventoryPages';
import { CustomerLedgerPage, SupplierLedgerPage } from './LedgerPages';
import { ProductPerformancePage, StaffPerformancePage } from './PerformancePages';
import { ProfitLossPage } from './ProfitLossPage';
import { SalesInvoicesPage } from './SalesInvoicesPage';
import { SalesSummaryPage } from './SalesSummaryPage';
import { SerialUnitsPage } from './SerialUnitsPage';
import { TransactionsPage } from './TransactionsPage';

export const REPORT_PAGES: Readonly<Record<string, ComponentType>> = {
  'sales-summary': SalesSummaryPage,
  'customer-ledger': CustomerLedgerPage,
  'supplier-ledger': SupplierLedgerPage,
  transactions: TransactionsPage,
  'profit-loss': ProfitLossPage,
  'product-performance': ProductPerformancePage,
  'staff-performance': StaffPerformancePage,
  purchases: PurchasesPage,
  'sales-invoices': SalesInvoicesPage,
  'stock-tracking': StockTrackingPage,
  'customer-purchases': CustomerPurchasesPage,
  buyers: BuyersPage,
  'brand-sales': BrandSalesPage,
  exchanges: ExchangesPage,
  'serial-units': SerialUnitsPage,
  'controlled-register': ControlledRegisterPage,
};
