/**
 * The signed-in application's pages by path (hash routing). Pages of later
 * parts of the system stand as plain "coming" pages until they are built.
 */
import type { ReactNode } from 'react';
import { Navigate, Outlet, useLocation, useRoutes, type RouteObject } from 'react-router';
import { AccountPage, AuditPage, RecycleBinPage, SettingsIndexPage, SettingsSectionPage, StaffToolsGate, UsersPage } from '../admin/screens';
import { CatalogLayout, StocksPage } from '../catalogue/screens';
import { MANUFACTURING_TABS, ManufacturingLayout } from '../catalogue/screens/manufacturing';
import { useAuthStore } from '../auth/store';
import { AccountsPage } from '../ledger/screens';
import { CUSTOMER_TABS, CustomersLayout, SuppliersPage } from '../parties/screens';
import { SalesInvoiceEditorPage, SalesInvoicesPage, SalesReturnsPage } from '../invoicing/screens';
import { PosPage } from '../pos/counter/PosPage';
import { PosReceiptsPage } from '../pos/receipts/screens/PosReceiptsPage';
import { ShiftHistoryPage } from '../pos/shifts/screens/ShiftHistoryPage';
import { REPORT_CATALOG } from '../reports/catalog';
import { ReportsIndexPage } from '../reports/screens/ReportsIndexPage';
import type { MessageKey } from '../messages/types';
import { AppLayout } from './AppLayout';
import { ComingPage } from './screens';
import { defaultStartPath } from './startPath';

/** A "coming" page: `name` marks it, the keys give its title in the user's language. */
const coming = (name: string, ...title: MessageKey[]): ReactNode => <ComingPage name={name} title={title} />;

/** Moves to another address of the same page, keeping its query so a pasted dialog address survives the move. */
function Redirect({ to }: { to: string }) {
  const { search } = useLocation();
  return <Navigate to={{ pathname: to, search }} replace />;
}

/** A section whose index goes to its first tab; each tab with its own title. */
function section(path: string, name: string, tabs: Readonly<Record<string, readonly MessageKey[]>>): RouteObject {
  const names = Object.keys(tabs);
  return {
    path,
    element: <Outlet />,
    children: [
      { index: true, element: <Redirect to={names[0] ?? ''} /> },
      ...Object.entries(tabs).map(([tab, title]) => ({ path: tab, element: coming(`${name} / ${tab}`, ...title) })),
    ],
  };
}

function StartRedirect() {
  const user = useAuthStore((s) => s.currentUser);
  return <Navigate to={defaultStartPath(user)} replace />;
}

/**
 * Report pages not built yet stand as "coming" pages under their catalogue
 * titles; the expenses entry leads to the expenses screen, which has its own route.
 */
const COMING_REPORTS = REPORT_CATALOG.filter((r) => r.url.startsWith('/reports/'));

export const APP_ROUTES: RouteObject[] = [
  {
    element: <AppLayout />,
    children: [
      { index: true, element: <StartRedirect /> },
      { path: 'dashboard', element: coming('Dashboard', 'nav.dashboard') },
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
      { path: 'import', element: coming('Import', 'importData.title') },
      { path: 'stocks', element: <StocksPage /> },
      { path: 'stocks/serial', element: coming('Serial units', 'serial.title') },
      { path: 'reports', element: <ReportsIndexPage /> },
      ...COMING_REPORTS.map((r) => ({ path: r.url.slice(1), element: coming(`Report: ${r.slug}`, r.title) })),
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
      section('purchases', 'Purchases', {
        // The invoices tab is named for the section itself.
        invoices: ['purchases.tabs.invoices'],
        returns: ['nav.purchases', 'purchases.tabs.returns'],
      }),
      { path: 'purchases/new', element: coming('New purchase', 'purchases.newTitle') },
      { path: 'purchases/edit/:id', element: coming('Edit purchase', 'purchases.edit.title') },
      { path: 'purchases/suppliers', element: <Redirect to="/suppliers" /> },
      { path: 'accounts', element: <AccountsPage /> },
      { path: 'exchanges', element: coming('Exchanges', 'nav.exchanges') },
      { path: 'exchanges/new', element: coming('New exchange', 'exchanges.form.title') },
      section('expenses', 'Expenses', {
        list: ['nav.expenses', 'expenses.tabs.list'],
        categories: ['nav.expenses', 'expenses.tabs.categories'],
      }),
      {
        // One page for the section: the layout reads its tab from the path.
        path: 'customers',
        children: [
          { index: true, element: <Redirect to="list" /> },
          ...CUSTOMER_TABS.map((tab) => ({ path: tab.value, element: <CustomersLayout /> })),
        ],
      },
      section('payments', 'Payments', {
        customers: ['nav.payments', 'payments.tabs.customers'],
        suppliers: ['nav.payments', 'payments.tabs.suppliers'],
      }),
      { path: 'suppliers', element: <SuppliersPage /> },
      { path: 'users', element: <UsersPage /> },
      { path: 'network', element: coming('Local network', 'nav.network') },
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
      { path: 'x/data-tools', element: <StaffToolsGate>{coming('Data tools', 'settings.dev.title')}</StaffToolsGate> },
      { path: 'x/diagnostics', element: coming('Diagnostics', 'settings.dev.title') },
    ],
  },
  { path: '*', element: <StartRedirect /> },
];

export function AppRoutes() {
  return useRoutes(APP_ROUTES);
}

