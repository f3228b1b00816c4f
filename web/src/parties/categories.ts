/**
 * The 22 customer categories. `id` is the two-digit code the distributor
 * exports print; `value` is what `customers.category` stores; `label` is
 * the message key of the name.
 */
import type { MessageKey } from '../messages';

export interface CustomerCategory {
  id: string;
  value: string;
  label: MessageKey;
  icon: string;
}

export const CUSTOMER_CATEGORIES: readonly CustomerCategory[] = [
  { id: '01', value: 'general-store', label: 'customerCategories.generalStore', icon: 'Store' },
  { id: '02', value: 'lmt-mini', label: 'customerCategories.lmtMini', icon: 'ShoppingBasket' },
  { id: '03', value: 'lmt-super', label: 'customerCategories.lmtSuper', icon: 'ShoppingCart' },
  { id: '04', value: 'attached-pharmacy', label: 'customerCategories.attachedPharmacy', icon: 'Hospital' },
  { id: '05', value: 'pharmacy', label: 'customerCategories.pharmacy', icon: 'Pill' },
  { id: '06', value: 'wholesalers', label: 'customerCategories.wholesalers', icon: 'Warehouse' },
  { id: '07', value: 'ecommerce', label: 'customerCategories.ecommerce', icon: 'Globe' },
  { id: '08', value: 'bakery-sweets', label: 'customerCategories.bakerySweets', icon: 'Cake' },
  { id: '09', value: 'restaurant-hotel', label: 'customerCategories.restaurantHotel', icon: 'UtensilsCrossed' },
  { id: '10', value: 'cafe-tea-stall', label: 'customerCategories.cafeTeaStall', icon: 'Coffee' },
  { id: '11', value: 'sub-distributor', label: 'customerCategories.subDistributor', icon: 'Truck' },
  { id: '12', value: 'school-canteen', label: 'customerCategories.schoolCanteen', icon: 'School' },
  { id: '13', value: 'hospital-clinic', label: 'customerCategories.hospitalClinic', icon: 'Stethoscope' },
  { id: '14', value: 'cosmetics-beauty', label: 'customerCategories.cosmeticsBeauty', icon: 'Sparkles' },
  { id: '15', value: 'mobile-shop', label: 'customerCategories.mobileShop', icon: 'Smartphone' },
  { id: '16', value: 'electronics', label: 'customerCategories.electronics', icon: 'Tv' },
  { id: '17', value: 'garments', label: 'customerCategories.garments', icon: 'Shirt' },
  { id: '18', value: 'hardware-paint', label: 'customerCategories.hardwarePaint', icon: 'Hammer' },
  { id: '19', value: 'fruit-vegetable', label: 'customerCategories.fruitVegetable', icon: 'Apple' },
  { id: '20', value: 'dairy-shop', label: 'customerCategories.dairyShop', icon: 'Milk' },
  { id: '21', value: 'petrol-mart', label: 'customerCategories.petrolMart', icon: 'Fuel' },
  { id: '22', value: 'other', label: 'customerCategories.other', icon: 'CircleEllipsis' },
];

export function customerCategoryByValue(value: string | null | undefined): CustomerCategory | undefined {
  if (!value) return undefined;
  return CUSTOMER_CATEGORIES.find((c) => c.value === value);
}

/** The category's two-digit code; "00" for an unknown or empty one. */
export function customerCategoryCode(value: string | null | undefined): string {
  return customerCategoryByValue(value)?.id ?? '00';
}

export type FilerStatus = 'filer' | 'non_filer';

/** The stored status, else worked out: either registration number makes a filer. */
export function effectiveFilerStatus(customer: {
  filer_status?: string | null;
  tax_number?: string | null;
  sales_tax_number?: string | null;
}): FilerStatus {
  if (customer.filer_status === 'filer' || customer.filer_status === 'non_filer') return customer.filer_status;
  return (customer.tax_number ?? '').trim() || (customer.sales_tax_number ?? '').trim() ? 'filer' : 'non_filer';
}
