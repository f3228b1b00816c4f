/**
 * The signed-in application's pages by path (hash routing). Pages of later
 * parts of the system stand as plain "coming" pages until they are built.
 */
import { lazy, Suspense, type ReactNode } from 'react';
import { Navigate, useLocation, useRoutes, type RouteObject } from 'react-router';
import { AccountPage, AuditPage, RecycleBinPage, SettingsIndexPage, SettingsSectionPage, UsersPage } from '../admin/screens';
import { CatalogLayout, SerialUnitsPage, StocksPage } from '../catalogue/screens';
import { MANUFACTURING_TABS, ManufacturingLayout } from '../catalogue/screens/manufacturing';
import { useAuthStore } from '../auth/store';
import { AccountsPage } from '../ledger/screens';
import { EXPENSE_TABS, ExpensesLayout } from '../ledger/expenses/screens';
import { CUSTOMER_TABS, CustomersLayout, PAYMENT_TABS, PaymentsLayout, SuppliersPage } from '../parties/screens';
import { ExchangeEditor, ExchangesPage, SalesInvoiceEditorPage, SalesInvoicesPage, SalesReturnsPage } from '../invoicing/screens';
import { PosPage } from '../pos/counter/PosPage';
import { PosReceiptsPage } from '../pos/receipts/screens/PosReceiptsPage';
import { ShiftHistoryPage } from '../pos/shifts/screens/ShiftHistoryPage';
import { REPORT_CATALOG } from '../reports/catalog';
import { REPORT_PAGES } from '../reports/pages';
import { ReportsIndexPage } from '../reports/screens/ReportsIndexPage';
import { SpecialReportsPage } from '../reports/special/screens/SpecialReportsPage';
import { PurchaseEditorPage, PurchaseInvoicesPage, PurchaseReturnsPage } from '../purchasing/screens';
import { ImportPage } from '../tools/import/screens/ImportPage';
import { DiagnosticsPage } from '../tools/diagnostics/screens/DiagnosticsPage';
import { DataToolsPage } from '../tools/import/screens/DataToolsPage';
import { NetworkPage } from '../lan/screens/NetworkPage';
import { AiSettingsPage } from '../assistant/screens/AiSettingsPage';
import type { MessageKey } from '../messages/types';
import { AppLayout } from './AppLayout';
import { ComingPage } from './screens';
import { defaultStartPath } from './startPath';

// The dashboard brings the chart library; it loads when first opened, a skeleton of cards meanwhile.
const DashboardPage = lazy(() => import('../dashboard/screens').then((m) => ({ default: m.DashboardPage })));
const dashboardPage = (
  <Suspense fallback={<DashboardSkeleton />}>
    <DashboardPage />
  </Suspense>
);

function DashboardSkeleton() {
  return (
    <div className="grid grid-cols-2 gap-3 p-4 md:grid-cols-4" data-dashboard-skeleton>
      {Array.from({ length: 8 }, (_, n) => (
        <div key={n} className="bg-muted h-40 animate-pulse rounded-xl" />
      ))}
    </div>
  );
}

/** A "coming" page: `name` marks it, the keys give its title in the user's language. */
const coming = (name: string, ...title: MessageKey[]): ReactNode => <ComingPage name={name} title={title} />;

/** Moves to another address of the same page, keeping its query so a pasted dialog address survives the move. */
function Redirect({ to }: { to: string }) {
  const { search } = useLocation();
  return <Navigate to={{ pathname: to, search }} replace />;
}

function StartRedirect() {
  const user = useAuthStore((s) => s.currentUser);
  return <Navigate to={defaultStartPath(user)} replace />;
}

/**
 * The report pages under their catalogue addresses (reports/pages); those
 * not built yet stand as "coming" pages under their catalogue titles. The
 * expenses entry leads to the expenses screen, which has its own route.
 */
const REPORT_ROUTES = REPORT_CATALOG.filter((r) => r.url.startsWith('/reports/'));

export const APP_ROUTES: RouteObject[] = [
  {
    element: <AppLayout />,
    children: [
      { index: true, element: <StartRedirect /> },
      { path: 'dashboard', element: dashboardPage },
      { path: 'pos', element: <PosPage /> },
      { path: 'pos/shifts', element: <ShiftHistoryPage /> },
      { path: 'pos/orders', element: <PosReceiptsPage /> },
      {
        // One page for the section: the layout reads its tab from the path.
        path: 'catalog',
        children: [
          { index: true, element: <Redirect to="variants" /> },
          ...['variants', 'brands', 'categories', 'promotions'].map((tab) => ({ path: tab, element: <CatalogLayout /> })),
        ],
      },
      { path: 'products', element: <Redirect to="/catalog/variants" /> },
      { path: 'import', element: <ImportPage /> },
      { path: 'stocks', element: <StocksPage /> },
      { path: 'stocks/serial', element: <SerialUnitsPage /> },
      { path: 'reports', element: <ReportsIndexPage /> },
      // Listed before the report pages: the first of two equal paths wins.
      { path: 'reports/special', element: <SpecialReportsPage /> },
      ...REPORT_ROUTES.map((r) => {
        const Page = REPORT_PAGES[r.slug];
        return { path: r.url.slice(1), element: Page ? <Page /> : coming(`Report: ${r.slug}`, r.title) };
      }),
      { path: 'settings', element: <SettingsIndexPage /> },
      { path: 'settings/:section', element: <SettingsSectionPage /> },
      { path: 'account', element: <AccountPage /> },
      {
        path: 'sales',
        children: [
          { index: true, element: <Redirect to="invoices" /> },
          { path: 'invoices', element: <SalesInvoicesPage /> },
          { path: 'returns', element: <SalesReturnsPage /> },
          { path: 'new', element: <SalesInvoiceEditorPage /> },
          { path: 'edit/:id', element: <SalesInvoiceEditorPage /> },
        ],
      },
      {
        path: 'purchases',
        children: [
          { index: true, element: <Redirect to="invoices" /> },
          { path: 'invoices', element: <PurchaseInvoicesPage /> },
          { path: 'returns', element: <PurchaseReturnsPage /> },
        ],
      },
      { path: 'purchases/new', element: <PurchaseEditorPage /> },
      { path: 'purchases/edit/:id', element: <PurchaseEditorPage /> },
      { path: 'purchases/suppliers', element: <Redirect to="/suppliers" /> },
      { path: 'accounts', element: <AccountsPage /> },
      { path: 'exchanges', element: <ExchangesPage /> },
      { path: 'exchanges/new', element: <ExchangeEditor /> },
      {
        // One page for the section: the layout reads its tab from the path.
        path: 'expenses',
        children: [
          { index: true, element: <Redirect to="list" /> },
          ...EXPENSE_TABS.map((tab) => ({ path: tab.value, element: <ExpensesLayout /> })),
        ],
      },
      {
        // One page for the section: the layout reads its tab from the path.
        path: 'customers',
        children: [
          { index: true, element: <Redirect to="list" /> },
          ...CUSTOMER_TABS.map((tab) => ({ path: tab.value, element: <CustomersLayout /> })),
        ],
      },
      {
        // One page for the section: the layout reads its desk from the path.
        path: 'payments',
        children: [
          { index: true, element: <Redirect to="customers" /> },
          ...PAYMENT_TABS.map((tab) => ({ path: tab.value, element: <PaymentsLayout /> })),
        ],
      },
      { path: 'suppliers', element: <SuppliersPage /> },
      { path: 'users', element: <UsersPage /> },
      { path: 'network', element: <NetworkPage /> },
      { path: 'branches', element: <Redirect to="/settings/organization" /> },
      { path: 'audit', element: <AuditPage /> },
      { path: 'recycle-bin', element: <RecycleBinPage /> },
      { path: 'recipes', element: <Redirect to="/manufacturing/recipes" /> },
      {
        // One page for the section: the layout reads its tab from the path.
        path: 'manufacturing',
        children: [
          { index: true, element: <Redirect to="recipes" /> },
          ...MANUFACTURING_TABS.map((tab) => ({ path: tab.value, element: <ManufacturingLayout /> })),
        ],
      },
      { path: 'x/data-tools', element: <DataToolsPage /> },
      { path: 'x/diagnostics', element: <DiagnosticsPage /> },
      { path: 'ai', element: <AiSettingsPage /> },
    ],
  },
  { path: '*', element: <StartRedirect /> },
];

export function AppRoutes() {
  return useRoutes(APP_ROUTES);
}

