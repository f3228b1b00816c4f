/** The sidebar's icon for each screen, drawn when the sidebar is collapsed. */
import {
  ArrowLeftRightIcon,
  BoxesIcon,
  ChartColumnIcon,
  CircleIcon,
  CircleUserIcon,
  ClockIcon,
  FactoryIcon,
  FileTextIcon,
  HandCoinsIcon,
  HistoryIcon,
  LandmarkIcon,
  LayoutDashboardIcon,
  LibraryIcon,
  NetworkIcon,
  PackagePlusIcon,
  ReceiptTextIcon,
  ScrollTextIcon,
  ShoppingCartIcon,
  SparklesIcon,
  TruckIcon,
  UserCogIcon,
  UsersIcon,
  WalletIcon,
  type LucideIcon,
} from 'lucide-react';
import { createElement } from 'react';

const NAV_ICONS: ReadonlyMap<string, LucideIcon> = new Map<string, LucideIcon>([
  ['dashboard', LayoutDashboardIcon],
  ['pos', ShoppingCartIcon],
  ['posOrders', ReceiptTextIcon],
  ['sales', FileTextIcon],
  ['salesInvoices', FileTextIcon],
  ['customers', UsersIcon],
  ['catalog', LibraryIcon],
  ['stocks', BoxesIcon],
  ['purchases', PackagePlusIcon],
  ['suppliers', TruckIcon],
  ['exchanges', ArrowLeftRightIcon],
  ['recipes', ScrollTextIcon],
  ['productions', FactoryIcon],
  ['reports', ChartColumnIcon],
  ['payments', WalletIcon],
  ['expenses', HandCoinsIcon],
  ['accounts', LandmarkIcon],
  ['shifts', ClockIcon],
  ['users', UserCogIcon],
  ['network', NetworkIcon],
  ['audit', HistoryIcon],
  ['account', CircleUserIcon],
  ['ai', SparklesIcon],
]);

export function NavIcon({ id }: { id: string }) {
  return createElement(NAV_ICONS.get(id) ?? CircleIcon, { className: 'size-4 shrink-0', 'aria-hidden': true });
}
