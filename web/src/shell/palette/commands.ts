/**
 * What the command palette can run: create a record, go to a page, open a
 * settings section or a report, reopen the latest document. Each command
 * names one target (a path, a URL dialog or an action) and the gates it needs.
 */
import type { LucideIcon } from 'lucide-react';
import { ClipboardList, History } from 'lucide-react';
import { canAccessRoute, isCapabilityEnabled, userHasPermission, type AccessUser } from '../../access';
import type { BusinessFeatures } from '../../access/businessSettings';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { REPORT_CATALOG } from '../../reports/catalog';
import { hasDialogRender } from '../../dialogs/routes';
import type { DialogId } from '../../dialogs/ids';
import type { MessageKey } from '../../messages/types';
import { prepareQuery, scoreFields, MATCH_FLOOR } from '../../ui/match/textMatch';

export type CommandGroup = 'action' | 'settings' | 'report';

export interface PaletteCommand {
  id: string;
  labelKey?: MessageKey;
  label?: string;
  keywords: readonly string[];
  path?: string;
  dialog?: DialogId;
  /** Opened instead of the path on desktop. */
  desktopDialog?: DialogId;
  permission?: string;
  capability?: string;
  group: CommandGroup;
  icon?: LucideIcon;
  accent?: string;
  /** Enabled only while the business's feature switches pass it. */
  feature?: (features: BusinessFeatures) => boolean;
  /** Enabled only while this holds. */
  available?: () => boolean;
  /** An action run instead of opening a path or a dialog. */
  run?: (ctx: CommandContext) => void | Promise<void>;
}

/** What an action command may do. */
export interface CommandContext {
  navigate: (path: string) => void;
  openDialog: (dialog: DialogId, params?: Record<string, string>) => void;
  /** Opens a record as a search hit of that kind would be opened. */
  openEntity: (kind: 'invoice' | 'order' | 'customer' | 'supplier', id: string) => void;
  /** A short message in the screen's corner. */
  notify: (messageKey: MessageKey, kind: 'info' | 'error') => void;
}

type LatestKind = 'invoice' | 'order' | 'customer' | 'supplier';

/** The newest record of a kind; loaded when first asked, so the first script stays small. */
async function latestId(kind: LatestKind): Promise<string | null> {
  if (kind === 'invoice') return (await import('../../invoicing/queries')).getLatestInvoiceId();
  if (kind === 'order') return (await import('../../pos/receipts/orderQueries')).getLatestOrderId();
  return (await import('../../parties/partyTransactions')).getLatestTransactionPartyId(kind);
}

const LATEST: [LatestKind, string, string, string, string, string][] = [
  ['invoice', 'search.cmdLatestInvoice', 'search.latestEmptyInvoice', 'view_sales', 'sales_invoices', 'invoice, bill, b2b, reprint, sale'],
  ['order', 'search.cmdLatestOrder', 'search.latestEmptyOrder', 'view_orders', 'pos', 'receipt, order, bill, pos, counter, reprint, sale'],
  ['customer', 'search.cmdLatestCustomerTxn', 'search.latestEmptyCustomerTxn', 'view_customers', '', 'customer, transaction, payment, entry, ledger, khata, udhaar, katah, received'],
  ['supplier', 'search.cmdLatestSupplierTxn', 'search.latestEmptySupplierTxn', 'view_suppliers', '', 'supplier, vendor, transaction, payment, entry, ledger, khata, paid'],
];

function latestCommand([kind, labelKey, emptyKey, permission, capability, keywords]: (typeof LATEST)[number]): PaletteCommand {
  return {
    id: `latest-${kind}`,
    labelKey: labelKey as MessageKey,
    keywords: [...keywords.split(',').map((w) => w.trim()), 'latest', 'last', 'recent', 'previous'],
    permission,
    ...(capability ? { capability } : {}),
    group: 'action',
    icon: History,
    run: async (ctx) => {
      let id: string | null;
      try {
        id = await latestId(kind);
      } catch (err) {
        console.error('[search] latest', kind, 'lookup failed', err);
        ctx.notify('common.somethingWentWrong', 'error');
        return;
      }
      if (id) ctx.openEntity(kind, id);
      else ctx.notify(emptyKey as MessageKey, 'info');
    },
  };
}

const TOOLS: PaletteCommand[] = [
  {
    id: 'collection-sheet',
    labelKey: 'search.cmdCollectionSheet',
    keywords: ['collection', 'sheet', 'collect', 'recovery', 'vasooli', 'round', 'outstanding', 'owing', 'owes', 'dues', 'receivable', 'udhaar', 'katah', 'print'],
    dialog: 'collection-sheet',
    permission: 'view_reports',
    group: 'report',
    icon: ClipboardList,
    accent: 'bg-emerald-500/15 text-emerald-700 dark:text-emerald-400',
  },
  ...LATEST.map(latestCommand),
];

const CREATE_WORDS = ['new', 'add', 'create', 'make'];

type Row = [id: string, labelKey: string, target: string, permission: string, capability: string, keywords: string];

function fromRow([id, labelKey, target, permission, capability, keywords]: Row, extra: readonly string[]): PaletteCommand {
  const words = keywords.split(',').map((w) => w.trim()).filter(Boolean);
  return {
    id,
    labelKey: labelKey as MessageKey,
    keywords: [...words, ...extra],
    ...(target.startsWith('/') ? { path: target } : { dialog: target as DialogId }),
    ...(permission ? { permission } : {}),
    ...(capability ? { capability } : {}),
    group: 'action',
  };
}

const CREATE: Row[] = [
  ['new-invoice', 'search.cmdNewInvoice', '/sales/new', '', '', 'invoice, bill, sale, b2b'],
  ['new-customer', 'search.cmdNewCustomer', 'customer-add', 'manage_customers', '', 'customer, client, party'],
  ['new-region', 'search.cmdNewRegion', 'region-add', 'manage_customers', '', 'region, area, territory, route, zone, city'],
  ['new-product', 'search.cmdNewProduct', 'variant-add', 'manage_products', '', 'product, item, sku, variant'],
  ['new-brand', 'search.cmdNewBrand', 'brand-add', 'manage_products', '', 'brand, company, manufacturer'],
  ['new-category', 'search.cmdNewCategory', 'category-add', 'manage_products', '', 'category, group, type, class'],
  ['new-promotion', 'search.cmdNewPromotion', 'promotion-add', 'manage_promotions', '', 'scheme, schemes, promotion, promo, offer, deal, discount, free goods, bogo, coupon'],
  ['new-purchase', 'search.cmdNewPurchase', '/purchases/new', '', '', 'purchase, buy, stock in, supplier bill'],
  ['new-exchange', 'search.cmdNewExchange', '/exchanges/new', '', '', 'exchange, swap, barter, adla badli, badla, trade in, goods for goods'],
  ['new-supplier', 'search.cmdNewSupplier', 'supplier-add', 'manage_suppliers', '', 'supplier, vendor'],
  ['new-expense', 'search.cmdNewExpense', 'expense-add', 'manage_expenses', '', 'expense, spend, cost, bill'],
  ['new-voucher', 'search.cmdNewVoucher', 'voucher-add', 'post_voucher', 'accounts', 'voucher, journal, receipt, payment, transfer, capital, drawings, deposit'],
  ['new-account', 'search.cmdNewAccount', 'account-add', 'manage_accounts', 'accounts', 'account, ledger, cash, bank, khata, chart of accounts'],
  ['new-expense-category', 'search.cmdNewExpenseCategory', 'expense-category-add', 'manage_expenses', '', 'expense category, expense type, spending category, head'],
  ['new-user', 'search.cmdNewUser', 'user-add', 'manage_users', '', 'user, staff, employee, worker, cashier, salesman, loader, driver, salary, payroll, hire'],
  ['new-role', 'search.cmdNewRole', 'role-add', 'manage_roles', '', 'role, permission, permissions, access, rights'],
  ['print-barcodes', 'search.cmdPrintBarcodes', 'barcode-labels', 'print_barcodes', '', 'barcode, label, print, sticker, tag'],
  ['merge-duplicates', 'search.cmdMergeDuplicates', 'merge-products', 'manage_products', '', 'merge, duplicates, duplicate, combine, same product, same sku, cleanup, clean up'],
  ['current-shift', 'search.cmdCurrentShift', 'current-shift', 'view_shifts', 'pos', 'shift, drawer, cash drawer, till, open shift, close shift, session, cash count'],
  ['return-items', 'search.cmdReturnItems', 'order-return', 'return_order', 'pos', 'return, returns, refund, back, wapsi, wapas, exchange, give back'],
  ['return-invoice-items', 'search.cmdReturnInvoiceItems', 'invoice-return', 'manage_sales', 'sales_invoices', 'return, returns, credit note, refund, wapsi, wapas, invoice, b2b, give back'],
  ['return-purchase-items', 'search.cmdReturnPurchaseItems', 'purchase-return', 'manage_purchases', '', 'return, returns, supplier, vendor, debit note, send back, wapsi, wapas, purchase, faulty'],
];

const NAVIGATE: Row[] = [
  ['go-dashboard', 'search.navDashboard', '/dashboard', '', '', 'dashboard, home, overview, charts, graphs, summary, stats'],
  ['go-pos', 'search.navPos', '/pos', '', '', 'pos, till, counter, sell, cash'],
  ['go-sales', 'search.navSales', '/sales', '', '', 'sales, invoices, bills, b2b'],
  ['go-sales-returns', 'search.navSalesReturns', '/sales/returns', '', '', 'returns, credit notes, returned, wapsi, wapas'],
  ['go-catalog', 'search.navCatalog', '/catalog', '', '', 'catalog, products, items, sku'],
  ['go-brands', 'search.navBrands', '/catalog/brands', '', '', 'brands, companies, manufacturers, makes'],
  ['go-categories', 'search.navCategories', '/catalog/categories', '', '', 'categories, groups, classes, product types'],
  ['go-promotions', 'search.navPromotions', '/catalog/promotions', '', '', 'schemes, promotions, promos, offers, deals, discounts, free goods, bogo, coupons'],
  ['go-stocks', 'search.navStocks', '/stocks', '', '', 'stock, inventory, quantity, batches, godown'],
  ['go-serial', 'search.navSerial', '/stocks/serial', '', '', 'serial, serial number, imei, service tag, laptop, computer, handset, device, warranty, lookup'],
  ['go-exchanges', 'search.navExchanges', '/exchanges', '', '', 'exchanges, swaps, barter, adla badli, badla, trade in'],
  ['go-customers', 'search.navCustomers', '/customers', '', '', 'customers, clients, parties'],
  ['go-regions', 'search.navRegions', '/customers/regions', '', '', 'regions, areas, territories, routes, zones, cities'],
  ['go-payments', 'search.navPayments', '/payments', '', '', 'payments, receivables, ledger, katah, udhaar, owes, due, recovery, collection'],
  ['go-supplier-payments', 'search.navSupplierPayments', '/payments/suppliers', 'view_suppliers', '', 'supplier payments, payables, supplier ledger, pay supplier, vendor ledger, owe'],
  ['go-purchases', 'search.navPurchases', '/purchases', '', '', 'purchases, buying, stock in, grn'],
  ['go-purchase-returns', 'search.navPurchaseReturns', '/purchases/returns', 'view_purchases', '', 'purchase returns, supplier returns, debit notes, sent back, wapsi, wapas'],
  ['go-suppliers', 'search.navSuppliers', '/suppliers', '', '', 'suppliers, vendors, payables'],
  ['go-expenses', 'search.navExpenses', '/expenses', '', '', 'expenses, costs, spending, overheads'],
  ['go-accounts', 'search.navAccounts', '/accounts', '', '', 'accounts, ledger, general ledger, cash book, bank, khata, chart of accounts'],
  ['go-expense-categories', 'search.navExpenseCategories', '/expenses/categories', '', '', 'expense categories, expense heads, spending categories, cost types'],
  ['go-recipes', 'search.navRecipes', '/manufacturing/recipes', '', '', 'recipes, formula, bom, ingredients, manufacturing, assembly'],
  ['go-productions', 'search.navProductions', '/manufacturing/productions', '', '', 'productions, production history, runs, manufactured, batches made'],
  ['go-reports', 'search.navReports', '/reports', '', '', 'reports, analytics, profit, summary, statement'],
  ['go-orders', 'search.navOrders', '/pos/orders', '', '', 'orders, receipts, pos history, sales history'],
  ['go-shifts', 'search.navShifts', '/pos/shifts', '', '', 'shifts, cash drawer, open, close, till, past shifts'],
  ['go-users', 'search.navUsers', '/users', '', '', 'users, staff, employees, roles, permissions, salary, payroll, wages, team'],
  ['go-network', 'search.navNetwork', '/network', '', '', 'network, lan, wifi, server, host, client, ip, port, connect, sync'],
  ['go-audit', 'search.navAudit', '/audit', '', '', 'audit, log, logs, activity, trail, who did, history, changes'],
  ['go-recycle-bin', 'search.navRecycleBin', '/recycle-bin', '', '', 'recycle bin, bin, trash, deleted, restore, recover, undo delete, undelete, lost, missing, gone, removed, by mistake, accidentally'],
  ['go-import', 'search.navImport', '/import', '', '', 'import, excel, csv, spreadsheet, bulk, upload, template, migrate'],
  ['go-account', 'search.navAccount', '/account', '', '', 'account, my account, my profile, me, pin, change pin, password, logout, sign out'],
  ['go-settings', 'search.navSettings', '/settings', '', '', 'settings, preferences, config, options, setup'],
];

const SETTINGS: Row[] = [
  ['settings-appearance', 'settings.tabs.looks', '/settings/appearance', '', '', 'look, looks, appearance, theme, dark mode, light mode, colour, color, font, text size, language, urdu, display'],
  ['settings-features', 'settings.tabs.features', '/settings/features', 'manage_settings', '', 'features, modules, toggles, enable, disable, sales behaviour, scale, weight, last price, customer price, last cost, supplier cost'],
  ['settings-notifications', 'settings.tabs.notifications', '/settings/notifications', 'manage_settings', '', 'notifications, alerts, reminders, low stock alert, expiry alert, dues alert'],
  ['settings-printing', 'settings.tabs.print', '/settings/printing', '', '', 'printing, printer, receipt, thermal, paper, 58mm, 80mm, header, footer, faint, darker, lines, toner'],
  ['settings-profile', 'settings.tabs.profile', '/settings/profile', 'manage_settings', '', 'business profile, business details, shop name, company, logo, address, phone number, ntn, strn, tax number, edit business'],
  ['settings-business-model', 'settings.tabs.businessModel', '/settings/business-model', 'manage_settings', '', 'business model, business type, capabilities, screens, retail, wholesale, distribution, manufacturing, services, industry'],
  ['settings-special-reports', 'settings.tabs.specialReports', '/settings/special-reports', 'manage_settings', 'distributor_exports', 'special reports, distributor exports, ssr, traceability, principal, export files'],
  ['settings-backup', 'settings.tabs.backup', '/settings/backup', 'manage_settings', '', 'backup, restore, save data, export data, copy, safety, database file'],
  ['settings-cloud-sync', 'settings.tabs.cloudSync', '/settings/cloud-sync', 'manage_settings', '', 'cloud, sync, cloud sync, online, realtime, live, upgrade, multiple devices, second device, internet, upload'],
  ['settings-devices', 'settings.tabs.devices', '/settings/devices', 'manage_settings', '', 'devices, linked devices, phones, primary device'],
  ['settings-organization', 'settings.tabs.organization', '/settings/organization', 'manage_settings', '', 'organization, organisation, head office, headquarters, branches, branch, group, shop, shops, switch shop, workspace, multi shop, multiple shops, chain, franchise, invite code'],
];

export const PALETTE_COMMANDS: readonly PaletteCommand[] = [
  ...CREATE.map((row) => fromRow(row, CREATE_WORDS)),
  ...NAVIGATE.map((row) => ({
    ...fromRow(row, []),
    ...(row[0] === 'go-settings' ? { desktopDialog: 'settings' as const } : {}),
  })),
  ...TOOLS,
  ...SETTINGS.map((row) => ({
    ...fromRow(row, ['settings', 'setting']),
    desktopDialog: 'settings' as const,
    group: 'settings' as const,
  })),
  {
    id: 'settings-whats-new',
    label: "What's New",
    keywords: ['whats new', "what's new", 'changelog', 'release notes', 'updates', 'version', 'new features', 'settings', 'setting'],
    path: '/settings/whats-new',
    desktopDialog: 'settings',
    group: 'settings',
  },
  ...REPORT_CATALOG.map(
    (r): PaletteCommand => ({
      id: `report-${r.slug}`,
      labelKey: r.title,
      keywords: [...r.slug.split('-'), ...(r.keywords ?? []), 'report', 'reports'],
      path: r.url,
      icon: r.icon,
      accent: r.accent,
      ...(r.permission ? { permission: r.permission } : {}),
      ...(r.capability ? { capability: r.capability } : {}),
      ...(r.feature ? { feature: r.feature } : {}),
      ...(r.available ? { available: r.available } : {}),
      group: 'report',
    }),
  ),
];

/**
 * The commands this user may use now. A command whose dialog no screen can
 * draw yet is left out rather than offered to open nothing.
 */
export function allowedCommands(
  user: AccessUser | null,
  commands: readonly PaletteCommand[] = PALETTE_COMMANDS,
  features: BusinessFeatures = useBusinessSettingsStore.getState().features,
): PaletteCommand[] {
  return commands.filter((c) => {
    if (c.feature && !c.feature(features)) return false;
    if (c.available && !c.available()) return false;
    if (c.capability && !isCapabilityEnabled(c.capability)) return false;
    if (c.permission && !userHasPermission(user, c.permission)) return false;
    if (c.path && !canAccessRoute(user, c.path)) return false;
    if (c.dialog && !hasDialogRender(c.dialog)) return false;
    return true;
  });
}

export function commandLabel(command: PaletteCommand, t: (key: MessageKey) => string): string {
  if (command.label) return command.label;
  if (command.labelKey) return t(command.labelKey);
  return command.id;
}

const PER_GROUP = 5;

/** The commands matching the query, best first, at most five of each group. */
export function filterCommands(
  commands: readonly PaletteCommand[],
  query: string,
  labelOf: (command: PaletteCommand) => string,
): PaletteCommand[] {
  const prepared = prepareQuery(query);
  if (prepared.empty) return [];
  const scored = commands
    .map((command) => ({
      command,
      score: scoreFields(
        [{ value: labelOf(command), weight: 1 }, ...command.keywords.map((k) => ({ value: k, weight: 0.9 }))],
        prepared,
      ),
    }))
    .filter((s) => s.score >= MATCH_FLOOR)
    .sort((a, b) => b.score - a.score);
  const taken = new Map<CommandGroup, number>();
  const out: PaletteCommand[] = [];
  for (const { command } of scored) {
    const n = taken.get(command.group) ?? 0;
    if (n >= PER_GROUP) continue;
    taken.set(command.group, n + 1);
    out.push(command);
  }
  return out;
}
