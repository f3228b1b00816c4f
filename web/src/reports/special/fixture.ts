/**
 * For the tests only (nothing in the app imports it): one small data set
 * and its settings that show the edge cases of the export files: a name of
 * 60 characters, an Urdu name, an address with a line break, customers with
 * and without a region and category, batch codes of 11 and 12 characters
 * and none, a record of free lines only, half-cent amounts, an expired and
 * an undated stock row, and a stocked variant that did not sell.
 */
import { DEFAULT_FEATURES } from '../../access/businessSettings';
import type { SpecialReportSettings } from './codes';
import type { SpecialCustomer, SpecialReportData, SpecialSalesLine, SpecialStockEntry } from './data';

export const LONG_NAME = 'Bismillah General Store And Wholesale Distributors Of Karach';
export const URDU_NAME = 'مدینہ میڈیکل';

export const FIXTURE_SETTINGS: SpecialReportSettings = {
  ...structuredClone(DEFAULT_FEATURES.specialReports),
  dstbid: 'DIST0001',
  codePrefix: 'D',
  distributor: 'ACME DISTRIBUTION',
  locationName: 'KARACHI',
  firstDocumentNo: '1000',
  defaultBatchNo: 'NOBATCH',
  defaultExpiryDate: '31/12/2099',
};

const customers: SpecialCustomer[] = [
  { id: 'c-1234', name: 'Al Noor Traders', category: 'pharmacy', address: 'Shop 4, Main Bazar', region_id: 'r-7', region_name: 'Saddar' },
  { id: 'c-2', name: LONG_NAME, category: null, address: null, region_id: null, region_name: null },
  { id: 'c-3', name: URDU_NAME, category: 'no-such-category', address: 'Line one\nLine\ttwo', region_id: 'r-7', region_name: 'Saddar' },
];

const [alNoor, long, urdu] = customers as [SpecialCustomer, SpecialCustomer, SpecialCustomer];

function line(
  customer: SpecialCustomer,
  date: string,
  variant: { id: string; product: string; sku: string | null },
  qtyUnits: number,
  priceCents: number,
  totalCents: number,
  batch = '',
): SpecialSalesLine {
  return {
    invoice_id: `inv-${date}-${customer.id}`,
    invoice_no: `INV-${date}`,
    invoice_date: date,
    customer_id: customer.id,
    customer_name: customer.name,
    customer_category: customer.category,
    region_id: customer.region_id,
    region_name: customer.region_name,
    product_id: `p-${variant.id}`,
    product_name: variant.product,
    variant_id: variant.id,
    variant_sku: variant.sku,
    base_unit: 'pcs',
    batch_no: batch,
    qty: qtyUnits / 10_000,
    qty_units: qtyUnits,
    price_cents: priceCents,
    total_cents: totalCents,
    is_bonus: priceCents === 0,
  };
}

const panadol = { id: 'v-10', product: 'Panadol', sku: '500mg' };
const brufen = { id: 'v-11', product: 'Brufen', sku: null };
const syrup = { id: 'v-12', product: 'Syrup', sku: 'S-100' };

/** In the data set's order: by date, then customer name. */
const salesLines: SpecialSalesLine[] = [
  line(long, '2024-06-02', brufen, 15_000, 3_333, 5_000, 'ABCDEFGHIJKL'),
  line(urdu, '2024-06-02', syrup, 20_000, 0, 0),
  line(alNoor, '2024-06-03', panadol, 20_000, 5_000, 10_000, 'ABCDEFGHIJK'),
  line(alNoor, '2024-06-04', panadol, 10_000, 0, 0),
  line(alNoor, '2024-06-05', panadol, 10_000, 5_000, 5_000, 'LATER'),
  line(urdu, '2024-06-06', brufen, 10_000, 50, 50),
];

function stockRow(variant: { id: string; product: string; sku: string | null }, batch: string, qtyUnits: number, priceCents: number, extra: Partial<SpecialStockEntry> = {}): SpecialStockEntry {
  return {
    variant_id: variant.id,
    product_id: `p-${variant.id}`,
    product_name: variant.product,
    variant_sku: variant.sku,
    base_unit: 'pcs',
    category_id: 'cat-tab',
    category_name: 'Tablets',
    batch_no: batch,
    qty: qtyUnits / 10_000,
    qty_units: qtyUnits,
    cost_cents: 1_000,
    price_cents: priceCents,
    expiry_date: null,
    mfg_date: null,
    ...extra,
  };
}

const stock: SpecialStockEntry[] = [
  stockRow(panadol, 'ABCDEFGHIJK', 50_000, 12_550, { expiry_date: '2024-06-14' }),
  stockRow(panadol, '', 0, 12_550),
  stockRow(brufen, 'B2', 100_000, 7_000, { expiry_date: '2025-01-31' }),
  stockRow({ id: 'v-13', product: 'Zinc', sku: null }, 'Z1', 25_000, 999, { category_id: null, category_name: 'Uncategorized' }),
];

/** A fresh copy of the fixture each call, so no test sees another's edits. */
export function fixtureData(): SpecialReportData {
  return structuredClone({
    range: { from: '2024-06-01', to: '2024-06-30' },
    brand_id: 'b1',
    brand_name: 'Acme',
    customers,
    salesLines,
    netSalesAdjustments: [],
    stock,
    generated_at: '2024-06-15 07:00:00',
  });
}

/** Today of the fixture's files: 15 June 2024, noon in Karachi. */
export const FIXTURE_NOW = new Date('2024-06-15T07:00:00Z');
