/**
 * The dashboard's card kinds and the pure rules over them: who may place a
 * kind, how big a card may be, how many grid columns it spans, and each
 * user's first layout. Nothing here reads storage or the database; the
 * permission and capability tests are passed in through `PlaceContext` so
 * that the page, the dialog and the tests give the same answers.
 */
import {
  BadgePercent,
  BarChart3,
  Boxes,
  CalendarDays,
  CircleDollarSign,
  Coins,
  CreditCard,
  HandCoins,
  Landmark,
  LineChart,
  MapPin,
  Medal,
  Package,
  PackageX,
  PieChart,
  Receipt,
  ShoppingBag,
  Tags,
  TimerReset,
  TrendingUp,
  Trophy,
  UserRound,
  Users,
  Wallet,
  type LucideIcon,
} from 'lucide-react';
import type { MessageKey } from '../messages/types';

export type WidgetGroup = 'stats' | 'sales' | 'money' | 'inventory' | 'staff';
export type WidgetAccent = 'blue' | 'sky' | 'amber' | 'emerald' | 'cyan' | 'violet' | 'rose' | 'teal';

/** The six data sources the cards read; each is one report query over the dashboard's range. */
export const DASHBOARD_SOURCES = [
  'sales.summary',
  'sales.summaryPrev',
  'receivables.ledger',
  'inventory.stock',
  'profit.loss',
  'staff.performance',
] as const;
export type DashboardSource = (typeof DASHBOARD_SOURCES)[number];

export interface WidgetSize {
  w: number;
  h: number;
}

export interface WidgetDef {
  type: string;
  title: MessageKey;
  description: MessageKey;
  icon: LucideIcon;
  group: WidgetGroup;
  accent: WidgetAccent;
  sources: readonly DashboardSource[];
  permission?: string;
  capabilities?: readonly string[];
  requiresBatchTracking?: boolean;
  defaultSize: WidgetSize;
  minSize: WidgetSize;
  maxSize: WidgetSize;
}

export interface DashboardWidget {
  id: string;
  type: string;
  w: number;
  h: number;
}

export interface DashboardLayout {
  version: 1;
  widgets: DashboardWidget[];
}

export const DASHBOARD_CARD_LIMIT = 12;
export const GRID_COLUMNS_MAX = 12;

export const WIDGET_GROUPS: readonly { group: WidgetGroup; heading: MessageKey }[] = [
  { group: 'stats', heading: 'dashboard.groups.stats' },
  { group: 'sales', heading: 'dashboard.groups.sales' },
  { group: 'money', heading: 'dashboard.groups.money' },
  { group: 'inventory', heading: 'dashboard.groups.inventory' },
  { group: 'staff', heading: 'dashboard.groups.staff' },
];

const S = 'sales.summary';
const P = 'sales.summaryPrev';
const R = 'receivables.ledger';
const I = 'inventory.stock';
const L = 'profit.loss';
const T = 'staff.performance';

const size = (w: number, h: number): WidgetSize => ({ w, h });
const STAT = { defaultSize: size(3, 2), minSize: size(2, 2), maxSize: size(6, 3) };
const CHART = (defaultSize: WidgetSize, minSize: WidgetSize, maxSize: WidgetSize) => ({ defaultSize, minSize, maxSize });
const WIDE = CHART(size(6, 4), size(3, 3), size(12, 8));
const ROUND = CHART(size(4, 4), size(3, 3), size(8, 6));

function def(
  type: string,
  stem: string,
  group: WidgetGroup,
  accent: WidgetAccent,
  icon: LucideIcon,
  sources: readonly DashboardSource[],
  sizes: Pick<WidgetDef, 'defaultSize' | 'minSize' | 'maxSize'>,
  extra: Pick<WidgetDef, 'permission' | 'capabilities' | 'requiresBatchTracking'> = {},
): WidgetDef {
  return Object.freeze({
    type,
    title: `dashboard.widgets.${stem}.title` as MessageKey,
    description: `dashboard.widgets.${stem}.description` as MessageKey,
    icon,
    group,
    accent,
    sources,
    ...sizes,
    ...extra,
  });
}

/** Every card kind, in the order the add-card dialog lists them within a group. */
export const DASHBOARD_WIDGETS: readonly WidgetDef[] = Object.freeze([
  def('revenue_total', 'revenue', 'stats', 'blue', CircleDollarSign, [S, P], STAT),
  def('orders_count', 'orders', 'stats', 'sky', Receipt, [S, P], STAT),
  def('receivables_total', 'receivablesTotal', 'stats', 'amber', HandCoins, [R], STAT, { permission: 'view_customers' }),
  def('gross_margin', 'grossMargin', 'stats', 'emerald', BadgePercent, [L], STAT, { permission: 'view_reports' }),
  def('avg_sale', 'avgSale', 'stats', 'cyan', ShoppingBag, [S], STAT, { capabilities: ['pos'] }),
  def('gross_profit', 'grossProfit', 'stats', 'emerald', TrendingUp, [L], STAT, { permission: 'view_reports' }),
  def('tax_collected', 'taxCollected', 'stats', 'violet', Landmark, [S], STAT),
  def('discounts_given', 'discountsGiven', 'stats', 'rose', Tags, [S], STAT),
  def('collections', 'collections', 'stats', 'teal', Wallet, [R], STAT, { permission: 'view_customers' }),
  def('collection_rate', 'collectionRate', 'stats', 'teal', Coins, [R], STAT, { permission: 'view_customers' }),
  def('stock_value', 'stockValue', 'stats', 'amber', Boxes, [I], STAT, { permission: 'view_inventory' }),
  def('revenue_trend', 'revenueTrend', 'sales', 'blue', BarChart3, [S], CHART(size(8, 4), size(4, 3), size(12, 8))),
  def('top_products', 'topProducts', 'sales', 'violet', Trophy, [S], CHART(size(4, 4), size(3, 3), size(12, 8)), { permission: 'view_products' }),
  def('top_debtors', 'topDebtors', 'money', 'amber', Users, [R], WIDE, { permission: 'view_customers' }),
  def('low_stock', 'lowStock', 'inventory', 'rose', PackageX, [I], WIDE, { permission: 'view_inventory' }),
  def('orders_trend', 'ordersTrend', 'sales', 'sky', LineChart, [S], WIDE),
  def('tender_split', 'tenderSplit', 'sales', 'emerald', CreditCard, [S], ROUND, { capabilities: ['pos'] }),
  def('receivables_by_region', 'receivablesByRegion', 'money', 'cyan', MapPin, [R], WIDE, { permission: 'view_customers' }),
  def('profit_products', 'profitProducts', 'money', 'emerald', Medal, [L], WIDE, { permission: 'view_reports' }),
  def('stock_status', 'stockStatus', 'inventory', 'amber', PieChart, [I], ROUND, { permission: 'view_inventory' }),
  def('expiring_batches', 'expiringBatches', 'inventory', 'rose', TimerReset, [I], WIDE, {
    permission: 'view_inventory',
    requiresBatchTracking: true,
  }),
  def('sales_mix', 'salesMix', 'sales', 'blue', PieChart, [S], ROUND, { capabilities: ['pos', 'sales_invoices'] }),
  def('weekday_sales', 'weekdaySales', 'sales', 'sky', CalendarDays, [S], WIDE),
  def('top_customers', 'topCustomers', 'money', 'cyan', UserRound, [R], WIDE, { permission: 'view_customers' }),
  def('channel_margin', 'channelMargin', 'money', 'emerald', BarChart3, [L], CHART(size(6, 4), size(4, 3), size(12, 8)), {
    permission: 'view_reports',
    capabilities: ['pos', 'sales_invoices'],
  }),
  def('stock_by_category', 'stockByCategory', 'inventory', 'amber', Package, [I], WIDE, { permission: 'view_inventory' }),
  def('staff_leaderboard', 'staffLeaderboard', 'staff', 'emerald', Trophy, [T], WIDE, { permission: 'view_reports' }),
  def('my_performance', 'myPerformance', 'staff', 'violet', UserRound, [T], STAT),
]);

const BY_TYPE: ReadonlyMap<string, WidgetDef> = new Map(DASHBOARD_WIDGETS.map((d) => [d.type, d]));

/** The first cards of every user, before their permissions filter them. */
export const DEFAULT_DASHBOARD_LAYOUT: readonly string[] = [
  'revenue_total',
  'orders_count',
  'receivables_total',
  'gross_margin',
  'revenue_trend',
  'top_products',
  'top_debtors',
  'low_stock',
];

/** The definition of a type; undefined for a type this build does not know. */
export function getWidgetDef(type: string): WidgetDef | undefined {
  return BY_TYPE.get(type);
}

/** What deciding on a kind needs to know about the user and the business. */
export interface PlaceContext {
  hasPermission: (permission: string) => boolean;
  isCapabilityEnabled: (capability: string) => boolean;
}

/** The kinds the user may place, in catalogue order; batch tracking is taken as on unless told otherwise. */
export function placeableWidgets(context: PlaceContext, batchTracking = true): WidgetDef[] {
  return DASHBOARD_WIDGETS.filter(
    (d) =>
      (!d.permission || context.hasPermission(d.permission)) &&
      (d.capabilities ?? []).every((c) => context.isCapabilityEnabled(c)) &&
      (!d.requiresBatchTracking || batchTracking),
  );
}

/** The size brought within the kind's limits (and the 12 columns); an unknown kind keeps the size as given. */
export function clampWidgetSize(type: string, requested: WidgetSize): WidgetSize {
  const d = getWidgetDef(type);
  if (!d) return requested;
  return {
    w: Math.max(d.minSize.w, Math.min(d.maxSize.w, Math.min(GRID_COLUMNS_MAX, requested.w))),
    h: Math.max(d.minSize.h, Math.min(d.maxSize.h, requested.h)),
  };
}

export type Breakpoint = 'mobile' | 'tablet' | 'desktop';

export function gridColumnsFor(breakpoint: Breakpoint): number {
  if (breakpoint === 'mobile') return 2;
  if (breakpoint === 'tablet') return 6;
  return 12;
}

/** Columns a card of width w spans; the stored w never changes with the screen. */
export function widgetColumnSpan(w: number, columns: number): number {
  if (columns === GRID_COLUMNS_MAX) return Math.min(w, GRID_COLUMNS_MAX);
  if (columns === 2) return w <= 3 ? 1 : 2;
  return Math.max(1, Math.min(columns, Math.round((w / GRID_COLUMNS_MAX) * columns)));
}

/** A fresh layout of the default kinds the user may place, each with a new id and its default size. */
export function buildDefaultLayout(context: PlaceContext, makeId: () => string): DashboardLayout {
  const allowed = new Set(placeableWidgets(context, true).map((d) => d.type));
  const widgets = DEFAULT_DASHBOARD_LAYOUT.flatMap((type) => {
    const d = BY_TYPE.get(type);
    return d && allowed.has(type) ? [{ id: makeId(), type, ...d.defaultSize }] : [];
  });
  return { version: 1, widgets };
}

/** The widths the card options offer, each with its label. */
export const WIDTH_CHOICES: readonly { w: number; label: MessageKey }[] = [
  { w: 3, label: 'dashboard.widthSmall' },
  { w: 4, label: 'dashboard.widthMedium' },
  { w: 6, label: 'dashboard.widthLarge' },
  { w: 12, label: 'dashboard.widthFull' },
];

/** The widths within the kind's limits. */
export function widthChoicesFor(type: string): typeof WIDTH_CHOICES {
  const d = getWidgetDef(type);
  if (!d) return [];
  return WIDTH_CHOICES.filter((c) => c.w >= d.minSize.w && c.w <= d.maxSize.w);
}
