/** The drawn icon of an expense category by its stored name; unknown or empty names draw the default. */
import {
  Banknote,
  Briefcase,
  Building2,
  Car,
  Cloud,
  Droplet,
  Fuel,
  Landmark,
  Lightbulb,
  Megaphone,
  MoreHorizontal,
  Package,
  Phone,
  Plane,
  Receipt,
  ShieldCheck,
  Sparkles,
  Users,
  UtensilsCrossed,
  Wifi,
  Wrench,
  Zap,
  type LucideIcon,
} from 'lucide-react';
import { categoryIcon, type ExpenseCategoryIcon } from '../categories';

const ICONS: Readonly<Record<ExpenseCategoryIcon, LucideIcon>> = {
  Building2,
  Zap,
  Lightbulb,
  Droplet,
  Wifi,
  Phone,
  Users,
  Fuel,
  Car,
  Wrench,
  Package,
  Megaphone,
  Landmark,
  Receipt,
  ShieldCheck,
  Cloud,
  Sparkles,
  UtensilsCrossed,
  Plane,
  Briefcase,
  MoreHorizontal,
  Banknote,
};

export function CategoryIcon({ icon, className = 'size-4' }: { icon: string | null | undefined; className?: string }) {
  const name = categoryIcon(icon);
  const Icon = ICONS[name];
  return <Icon className={className} aria-hidden data-category-icon={name} />;
}
