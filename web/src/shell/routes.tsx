/**
 * The signed-in application's pages by path (hash routing). Pages of later
 * parts of the system stand as plain "coming" pages until they are built.
 */
import { useEffect, type ReactNode } from 'react';
import { Navigate, Outlet, useLocation, useNavigate, useRoutes, type RouteObject } from 'react-router';
import { canAccessRoute } from '../access';
import { CatalogLayout, StocksPage } from '../catalogue/screens';
import { useAuthStore } from '../auth/store';
import { CUSTOMER_TABS, CustomersLayout, SuppliersPage } from '../parties/screens';
import { PosPage } from '../pos/PosPage';
import { PosReceiptsPage } from '../pos/PosReceiptsPage';
import { ShiftHistoryPage } from '../pos/ShiftHistoryPage';
import { AppLayout } from './AppLayout';
import { ComingPage } from './screens';
import { defaultStartPath } from './startPath';

const coming = (name: string): ReactNode => <ComingPage name={name} />;

/** A section whose index goes to its first tab. */
function section(path: string, tabs: string[], name: string): RouteObject {
  return {
    path,
    element: <Outlet />,
    children: [
      { index: true, element: <Navigate to={tabs[0] ?? ''} replace /> },
      ...tabs.map((tab) => ({ path: tab, element: coming(`${name} / ${tab}`) })),
    ],
  };
}

function StartRedirect() {
  const user = useAuthStore((s) => s.currentUser);
  return <Navigate to={defaultStartPath(user)} replace />;
}

const REPORTS = [
  'sales-summary', 'customer-ledger', 'sales-invoices', 'customer-purchases', 'supplier-ledger', 'purchases',
  'exchanges', 'buyers', 'brand-sales', 'stock-tracking', 'controlled-register', 'serial-units', 'profit-loss',
  'transactions', 'product-performance', 'staff-performance',
];

export const APP_ROUTES: RouteObject[] = [
  {
    element: <AppLayout />,
    children: [
      { index: true, element: <StartRedirect /> },
      { path: 'dashboard', element: coming('Dashboard') },
      { path: 'pos', element: <PosPage /> },
      { path: 'pos/shifts', element: <ShiftHistoryPage /> },
      { path: 'pos/orders', element: <PosReceiptsPage /> },
      {
        // One page for the section: the layout reads its tab from the path.
        path: 'catalog',
        children: [
          { index: true, element: <Navigate to="variants" replace /> },
          ...['variants', 'brands', 'categories', 'promotions'].map((tab) => ({ path: tab, element: <CatalogLayout /> })),
        ],
      },
      { path: 'products', element: <Navigate to="/catalog/variants" replace /> },
      { path: 'import', element: coming('Import') },
      { path: 'stocks', element: <StocksPage /> },
      { path: 'stocks/serial', element: coming('Serial units') },
      { path: 'reports', element: coming('Reports') },
      ...REPORTS.map((slug) => ({ path: `reports/${slug}`, element: coming(`Report: ${slug}`) })),
      { path: 'reports/special', element: coming('Distributor reports') },
      { path: 'settings', element: coming('Settings') },
      { path: 'settings/:section', element: coming('Settings') },
      { path: 'account', element: coming('My account') },
      section('sales', ['invoices', 'returns'], 'Sales'),
      { path: 'sales/new', element: coming('New sales invoice') },
      { path: 'sales/edit/:id', element: coming('Edit sales invoice') },
      section('purchases', ['invoices', 'returns'], 'Purchases'),
      { path: 'purchases/new', element: coming('New purchase') },
      { path: 'purchases/edit/:id', element: coming('Edit purchase') },
      { path: 'purchases/suppliers', element: <Navigate to="/suppliers" replace /> },
      { path: 'accounts', element: coming('Accounts') },
      { path: 'exchanges', element: coming('Exchanges') },
      { path: 'exchanges/new', element: coming('New exchange') },
      section('expenses', ['list', 'categories'], 'Expenses'),
      {
        // One page for the section: the layout reads its tab from the path.
        path: 'customers',
        children: [
          { index: true, element: <Navigate to="list" replace /> },
          ...CUSTOMER_TABS.map((tab) => ({ path: tab.value, element: <CustomersLayout /> })),
        ],
      },
      section('payments', ['customers', 'suppliers'], 'Payments'),
      { path: 'suppliers', element: <SuppliersPage /> },
      { path: 'users', element: coming('Users') },
      { path: 'network', element: coming('Local network') },
      { path: 'branches', element: <Navigate to="/settings/organization" replace /> },
      { path: 'audit', element: coming('Audit log') },
      { path: 'recycle-bin', element: coming('Recycle bin') },
      { path: 'recipes', element: <Navigate to="/manufacturing/recipes" replace /> },
      section('manufacturing', ['recipes', 'productions'], 'Manufacturing'),
      { path: 'x/data-tools', element: coming('Data tools') },
      { path: 'x/diagnostics', element: coming('Diagnostics') },
    ],
  },
  { path: '*', element: <StartRedirect /> },
];

export function AppRoutes() {
  return useRoutes(APP_ROUTES);
}

/**
 * Inside the layout: a path the user may not open is left for their start
 * path as soon as it is reached.
 */
export function useRouteGuard(capabilityVersion: unknown): void {
  const user = useAuthStore((s) => s.currentUser);
  const location = useLocation();
  const navigate = useNavigate();
  useEffect(() => {
    if (!canAccessRoute(user, location.pathname)) void navigate(defaultStartPath(user), { replace: true });
  }, [user, location.pathname, navigate, capabilityVersion]);
}
