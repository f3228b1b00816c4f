/**
 * What each URL dialog needs before it shows (permission, capability, its
 * parameters) and what it renders. The editors themselves belong to the
 * subsystems that own the records: each registers its render function with
 * `registerDialogRender`; until one is registered the dialog shows the
 * plain "coming" frame, so a button that opens it never seems to do nothing.
 */
import { useEffect, useSyncExternalStore, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { useI18n } from '../i18n';
import type { MessageKey } from '../messages/types';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '../ui/dialog';
import { getDialogParam } from './address';
import { DIALOG_IDS, type DialogId } from './ids';

/** Receives the close action and the current search parameters. */
export type DialogRender = (close: () => void, params: URLSearchParams) => ReactNode;

export type DialogParamRule = 'required' | 'optional';

export interface DialogHostRoute {
  permission?: string;
  capability?: string;
  /** Where closing goes when the dialog was not opened from a page (a pasted address). */
  fallbackPath?: string;
  /** The dialog parameters it reads; a missing required one shows nothing. */
  params: Readonly<Record<string, DialogParamRule>>;
  render: DialogRender;
}

// ---- render functions registered by the owning subsystems

const renders = new Map<DialogId, DialogRender>();
const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of [...listeners]) listener();
}

/** Plugs an owner's editor into a dialog id; answers the function that unplugs it. */
export function registerDialogRender(id: DialogId, render: DialogRender): () => void {
  renders.set(id, render);
  notify();
  return () => {
    if (renders.get(id) !== render) return;
    renders.delete(id);
    notify();
  };
}

/** Whether an owner has plugged in the editor of this dialog. */
export function hasDialogRender(id: DialogId): boolean {
  return renders.has(id);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function Registered({ id, close, params, fallback }: { id: DialogId; close: () => void; params: URLSearchParams; fallback?: DialogRender }) {
  const render = useSyncExternalStore(
    subscribe,
    () => renders.get(id),
    () => renders.get(id),
  );
  if (render) return <>{render(close, params)}</>;
  return <>{fallback ? fallback(close, params) : <ComingDialog id={id} close={close} />}</>;
}

/** The titles of dialogs whose screens are still to come. */
const COMING_TITLES: Partial<Readonly<Record<DialogId, MessageKey>>> = {
  'barcode-labels': 'products.barcodes.button',
};

function ComingDialog({ id, close }: { id: DialogId; close: () => void }) {
  const { t } = useI18n();
  const title = COMING_TITLES[id];
  return (
    <Dialog
      open
      enableBackHistory={false}
      onOpenChange={(open) => {
        if (!open) close();
      }}
    >
      <DialogContent data-coming={id} className="sm:max-w-md">
        <DialogTitle>{title ? t(title) : t('setup.comingSoon')}</DialogTitle>
        <DialogDescription>{t('setup.comingSoon')}</DialogDescription>
      </DialogContent>
    </Dialog>
  );
}

function registered(id: DialogId, fallback?: DialogRender): DialogRender {
  return (close, params) => <Registered id={id} close={close} params={params} fallback={fallback} />;
}

/** Without a ledger dialog plugged in, the parties' payments page, filtered on that party, takes the address. */
function ReplaceAddress({ to }: { to: string }) {
  const navigate = useNavigate();
  useEffect(() => {
    void navigate(to, { replace: true });
  }, [navigate, to]);
  return null;
}

function partyPayments(page: string, param: string): DialogRender {
  return (_close, params) => (
    <ReplaceAddress to={`${page}?${param}=${encodeURIComponent(getDialogParam(params, 'id') ?? '')}`} />
  );
}

/** A dialog this build never shows: the address is dropped at once. */
function CloseAtOnce({ close }: { close: () => void }) {
  useEffect(() => {
    close();
  }, [close]);
  return null;
}

type RouteEntry = Omit<DialogHostRoute, 'render' | 'params'> & {
  params?: Readonly<Record<string, DialogParamRule>>;
  render?: DialogRender;
};

const ID: Readonly<Record<string, DialogParamRule>> = { id: 'required' };
const OPTIONAL_ID: Readonly<Record<string, DialogParamRule>> = { id: 'optional' };

const ENTRIES: Readonly<Record<DialogId, RouteEntry>> = {
  'customer-add': { permission: 'manage_customers' },
  'customer-edit': { permission: 'manage_customers', params: ID },
  'customer-transactions': {
    permission: 'view_customers',
    params: ID,
    render: registered('customer-transactions', partyPayments('/payments/customers', 'customer')),
  },
  'region-add': { permission: 'manage_customers' },
  'region-edit': { permission: 'manage_customers', params: ID },
  'current-shift': { permission: 'view_shifts', capability: 'pos', fallbackPath: '/pos/shifts' },
  'supplier-transactions': {
    permission: 'view_suppliers',
    params: ID,
    render: registered('supplier-transactions', partyPayments('/payments/suppliers', 'supplier')),
  },
  'invoice-print': { permission: 'view_sales', capability: 'sales_invoices', params: ID },
  'invoice-return': { permission: 'manage_sales', capability: 'sales_invoices', fallbackPath: '/sales', params: OPTIONAL_ID },
  'purchase-detail': { permission: 'view_purchases', params: ID },
  'purchase-return': { permission: 'manage_purchases', fallbackPath: '/purchases', params: OPTIONAL_ID },
  'exchange-detail': { permission: 'view_exchanges', capability: 'exchanges', params: ID },
  'supplier-add': { permission: 'manage_suppliers' },
  'supplier-edit': { permission: 'manage_suppliers', params: ID },
  'user-add': { permission: 'manage_users' },
  'user-edit': { permission: 'manage_users', params: ID },
  'role-add': { permission: 'manage_roles' },
  'role-edit': { permission: 'manage_roles', params: ID },
  'variant-add': { permission: 'manage_products' },
  'variant-edit': { permission: 'manage_products', params: ID },
  'product-edit': { permission: 'manage_products', params: ID },
  'merge-products': { permission: 'manage_products', fallbackPath: '/catalog/variants' },
  'barcode-labels': { permission: 'print_barcodes' },
  'stock-adjust': { permission: 'adjust_stock', params: ID },
  'manage-batches': { permission: 'view_inventory', params: ID },
  'serial-units': { permission: 'view_inventory', params: { id: 'required', q: 'optional' } },
  'brand-add': { permission: 'manage_products' },
  'brand-edit': { permission: 'manage_products', params: ID },
  'category-add': { permission: 'manage_products' },
  'category-edit': { permission: 'manage_products', params: ID },
  'promotion-add': { permission: 'manage_promotions' },
  'promotion-edit': { permission: 'manage_promotions', params: ID },
  'order-detail': { permission: 'view_orders', capability: 'pos', params: ID },
  // The same order detail as "order-detail", so the same permission: a
  // receipt link must not show an order to a user who may not view orders.
  'order-receipt': { permission: 'view_orders', capability: 'pos', params: ID },
  'order-return': { permission: 'return_order', capability: 'pos' },
  'expense-add': { permission: 'manage_expenses' },
  'expense-edit': { permission: 'manage_expenses', params: ID },
  'salary-pay': { permission: 'manage_expenses', params: ID },
  'expense-category-add': { permission: 'manage_expenses' },
  'expense-category-edit': { permission: 'manage_expenses', params: ID },
  'account-add': { permission: 'manage_accounts', capability: 'accounts' },
  'account-edit': { permission: 'manage_accounts', capability: 'accounts', params: ID },
  'account-statement': { permission: 'view_accounts', capability: 'accounts', params: ID },
  'account-reconcile': { permission: 'post_voucher', capability: 'accounts', params: ID },
  'voucher-add': { permission: 'post_voucher', capability: 'accounts' },
  'collection-sheet': { permission: 'view_reports', fallbackPath: '/reports/customer-ledger' },
  settings: { permission: 'view_settings' },
  'dashboard-add-widget': { permission: 'view_dashboard', fallbackPath: '/dashboard' },
  // The phone's update prompt: this build has no mobile release to offer, so the address closes at once.
  'app-update': { render: (close) => <CloseAtOnce close={close} /> },
};

function buildRoutes(): Readonly<Record<DialogId, DialogHostRoute>> {
  const out = {} as Record<DialogId, DialogHostRoute>;
  for (const id of Object.values(DIALOG_IDS)) {
    const { params = {}, render = registered(id), ...rest } = ENTRIES[id];
    out[id] = { ...rest, params, render };
  }
  return out;
}

export const DIALOG_HOST_ROUTES: Readonly<Record<DialogId, DialogHostRoute>> = buildRoutes();

/** The dialogs whose content sits in the host's own frame, and that frame's width. */
export const DIALOG_SHELL_CONTENT: Partial<Readonly<Record<DialogId, string>>> = {
  'current-shift': 'sm:max-w-[64rem]',
};
