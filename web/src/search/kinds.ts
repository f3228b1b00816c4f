/**
 * The kinds of record the global search finds: their labels, colours, where a
 * hit opens, and the gates a user must pass to see them. The order of
 * `SEARCH_KINDS` is the order result groups are shown in.
 */
import type { LucideIcon } from 'lucide-react';
import {
  BadgePercent,
  Barcode,
  BookOpen,
  Boxes,
  FileText,
  FolderTree,
  Landmark,
  Package,
  Receipt,
  Repeat,
  ScrollText,
  Tag,
  Truck,
  UserRound,
  Users,
  Wallet,
} from 'lucide-react';
import { isCapabilityEnabled, userHasPermission, type AccessUser } from '../access';
import type { SearchKind } from '../data/search';
import type { DialogId } from '../dialogs/ids';
import type { Hue } from '../lib/colors';
import type { MessageKey } from '../messages/types';

export type { SearchKind } from '../data/search';

export interface SearchKindInfo {
  kind: SearchKind;
  labelKey: MessageKey;
  hue: Hue;
  icon: LucideIcon;
  /** The URL dialog a hit opens with its id, when the kind has one. */
  dialog?: DialogId;
  /** The page of the kind; "{id}" stands for the record id, URL-encoded. */
  page: string;
  permission: string;
  capability?: string;
  weight: number;
}

export const SEARCH_KINDS: readonly SearchKindInfo[] = [
  { kind: 'variant', labelKey: 'search.kindVariant', hue: 'blue', icon: Boxes, dialog: 'variant-edit', page: '/catalog', permission: 'view_products', weight: 1.25 },
  { kind: 'product', labelKey: 'search.kindProduct', hue: 'sky', icon: Package, dialog: 'product-edit', page: '/catalog', permission: 'view_products', weight: 1.15 },
  { kind: 'customer', labelKey: 'search.kindCustomer', hue: 'teal', icon: Users, dialog: 'customer-transactions', page: '/payments/customers?customer={id}', permission: 'view_customers', weight: 1.25 },
  { kind: 'supplier', labelKey: 'search.kindSupplier', hue: 'orange', icon: Truck, dialog: 'supplier-transactions', page: '/payments/suppliers?supplier={id}', permission: 'view_suppliers', weight: 1.1 },
  { kind: 'invoice', labelKey: 'search.kindInvoice', hue: 'purple', icon: FileText, dialog: 'invoice-print', page: '/sales', permission: 'view_sales', capability: 'sales_invoices', weight: 1.1 },
  { kind: 'order', labelKey: 'search.kindOrder', hue: 'emerald', icon: Receipt, dialog: 'order-detail', page: '/pos/orders', permission: 'view_orders', capability: 'pos', weight: 1 },
  { kind: 'purchase', labelKey: 'search.kindPurchase', hue: 'amber', icon: ScrollText, dialog: 'purchase-detail', page: '/purchases', permission: 'view_purchases', weight: 1 },
  { kind: 'exchange', labelKey: 'search.kindExchange', hue: 'blue', icon: Repeat, dialog: 'exchange-detail', page: '/exchanges', permission: 'view_exchanges', capability: 'exchanges', weight: 1 },
  { kind: 'serial', labelKey: 'search.kindSerial', hue: 'purple', icon: Barcode, page: '/stocks/serial?unit={id}', permission: 'view_inventory', weight: 1 },
  { kind: 'ledger', labelKey: 'search.kindLedger', hue: 'sky', icon: BookOpen, page: '/payments', permission: 'view_customers', weight: 0.8 },
  { kind: 'account', labelKey: 'search.kindAccount', hue: 'emerald', icon: Landmark, dialog: 'account-statement', page: '/accounts', permission: 'view_accounts', capability: 'accounts', weight: 0.9 },
  { kind: 'expense', labelKey: 'search.kindExpense', hue: 'rose', icon: Wallet, dialog: 'expense-edit', page: '/expenses', permission: 'view_expenses', weight: 0.9 },
  { kind: 'brand', labelKey: 'search.kindBrand', hue: 'orange', icon: Tag, dialog: 'brand-edit', page: '/catalog/brands', permission: 'view_products', weight: 0.9 },
  { kind: 'category', labelKey: 'search.kindCategory', hue: 'amber', icon: FolderTree, dialog: 'category-edit', page: '/catalog/categories', permission: 'view_products', weight: 0.9 },
  { kind: 'promotion', labelKey: 'search.kindPromotion', hue: 'rose', icon: BadgePercent, dialog: 'promotion-edit', page: '/catalog/promotions', permission: 'view_promotions', weight: 0.9 },
  { kind: 'user', labelKey: 'search.kindUser', hue: 'teal', icon: UserRound, dialog: 'user-edit', page: '/users', permission: 'view_users', weight: 0.8 },
];

const BY_KIND = new Map<string, SearchKindInfo>(SEARCH_KINDS.map((k) => [k.kind, k]));

export function searchKindInfo(kind: string): SearchKindInfo | undefined {
  return BY_KIND.get(kind);
}

/** The kind's page for one record, its id URL-encoded in place of "{id}". */
export function kindPage(kind: SearchKind, id: string): string {
  return (BY_KIND.get(kind)?.page ?? '/').replace('{id}', encodeURIComponent(id));
}

export interface AllowedSearchKinds {
  kinds: SearchKind[];
  weights: Partial<Record<SearchKind, number>>;
  /**
   * Supplier-side ledger entries name a supplier and its balance: they need
   * view_suppliers besides the ledger kind's own view_customers.
   */
  supplierLedger: boolean;
}

/** The kinds this user may search, in display order, with their weights. */
export function allowedSearchKinds(user: AccessUser | null, capabilityOn: (c: string) => boolean = isCapabilityEnabled): AllowedSearchKinds {
  const kinds: SearchKind[] = [];
  const weights: Partial<Record<SearchKind, number>> = {};
  for (const info of SEARCH_KINDS) {
    if (info.capability && !capabilityOn(info.capability)) continue;
    if (!userHasPermission(user, info.permission)) continue;
    kinds.push(info.kind);
    weights[info.kind] = info.weight;
  }
  return { kinds, weights, supplierLedger: userHasPermission(user, 'view_suppliers') };
}

/** The party dialog of a ledger hit, or none without a party. */
export function partyDialog(side: string | undefined, partyId: string | null | undefined): { dialog: DialogId; id: string } | null {
  if (!partyId) return null;
  return { dialog: side === 'supplier' ? 'supplier-transactions' : 'customer-transactions', id: partyId };
}
