/**
 * One click fills a business with a week of a believable shop: regions,
 * the demo catalogue with price lists and promotions, customers and
 * suppliers, opening and restock purchases, repack production, B2B
 * invoices with a few returns, counter orders in daily shifts, expenses,
 * and the stock that is left, with every ledger row and stock movement.
 * Everything is built in memory and saved in one transaction (all or
 * nothing). Document numbers carry a run tag, so a second run adds a second
 * set beside the first.
 */
import { eq } from 'drizzle-orm';
import { dbTransaction, type Db } from '../../data/database';
import { nextTransactionNumbers } from '../../data/numbers';
import { getActiveLocationId } from '../../data/identity';
import * as schema from '../../data/schema';
import { newId, writeScope } from '../../catalogue/context';
import { resolvePartyAccount } from '../../ledger/partyLedger';
import { dice, insertInGroups, localTimeDaysBack, utcDateFrom, type GeneratorOptions } from './common';
import { DEMO_CATALOGUE, DEMO_CITIES, DEMO_EXPENSE_CATEGORIES, DEMO_SHOPS, DEMO_SUPPLIERS, type DemoProduct } from './fullSystemData';

export interface SeedPreset {
  customers: number;
  suppliers: number;
  ordersPerDay: number;
  invoicesPerDay: number;
  restockPurchases: number;
  productCap: number;
}

export const SEED_PRESETS = {
  light: { customers: 8, suppliers: 6, ordersPerDay: 8, invoicesPerDay: 5, restockPurchases: 8, productCap: 30 },
  standard: { customers: 15, suppliers: 12, ordersPerDay: 18, invoicesPerDay: 12, restockPurchases: 22, productCap: 999 },
  heavy: { customers: 22, suppliers: 16, ordersPerDay: 60, invoicesPerDay: 40, restockPurchases: 70, productCap: 999 },
} as const satisfies Record<string, SeedPreset>;

export type SeedPresetName = keyof typeof SEED_PRESETS;

export interface FullSystemCounts {
  brands: number;
  products: number;
  variants: number;
  customers: number;
  suppliers: number;
  purchases: number;
  invoices: number;
  orders: number;
  expenses: number;
  productions: number;
  supplierTxns: number;
  customerTxns: number;
  movements: number;
}

export const SEED_PROGRESS = [
  'Building regions…', 'Building catalog…', 'Building promotions…', 'Building customers…', 'Building recipes…',
  'Receiving opening stock…', 'Opening shifts…', 'Running production…', 'Writing B2B invoices…', 'Recording returns…',
  'Ringing up POS orders…', 'Booking expenses…', 'Settling inventory…', 'Saving to database…',
] as const;

const DAYS = 7;
const MAX_AUDIT = 400;
const Q = 10_000;
type Method = 'cash' | 'card' | 'e-wallet';
const METHODS: readonly Method[] = ['cash', 'card', 'e-wallet'];

const slug = (text: string) => text.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
const searchName = (text: string) => text.toLowerCase().trim();

type Row<T extends keyof typeof schema> = (typeof schema)[T] extends { $inferInsert: infer R } ? R : never;

interface Item {
  product: DemoProduct;
  variantId: string;
  productId: string;
  categoryId: string;
  supplierId: string;
  price: number;
  wholesale: number;
  cost: number;
  unit: string;
}

interface Batch {
  batch_no: string;
  qty: number;
  cost: number;
  expiry: string | null;
  mfg: string | null;
}

/** Pieces on the shelf per item, by batch, while the week is played out. */
class BatchPool {
  private readonly pool = new Map<string, Batch[]>();

  add(variantId: string, batch: Batch): void {
    const list = this.pool.get(variantId) ?? [];
    const same = list.find((b) => b.batch_no === batch.batch_no);
    if (same) {
      same.qty += batch.qty;
      if (batch.cost) same.cost = batch.cost;
    } else list.push({ ...batch });
    this.pool.set(variantId, list);
  }

  /** Up to `pieces` in whole steps of `step` from the first batch (earliest expiry) that holds a step; answers what was taken. */
  take(variantId: string, pieces: number, step: number): { batch: Batch; qty: number } | null {
    const list = [...(this.pool.get(variantId) ?? [])].sort((a, b) => ((a.expiry ?? '~') < (b.expiry ?? '~') ? -1 : (a.expiry ?? '~') > (b.expiry ?? '~') ? 1 : 0));
    for (const batch of list) {
      if (batch.qty < step) continue;
      const qty = Math.min(pieces, Math.floor(batch.qty / step) * step);
      if (qty <= 0) continue;
      batch.qty -= qty;
      return { batch, qty };
    }
    return null;
  }

  batches(variantId: string): Batch[] {
    return this.pool.get(variantId) ?? [];
  }
}

/** Builds a complete demo business over the last 7 days on top of what is there; answers what it made. */
export async function seedFullSystem(
  preset: SeedPresetName = 'standard',
  onProgress?: (text: string) => void,
  options: GeneratorOptions = {},
): Promise<FullSystemCounts> {
  const d = dice(options);
  const now = d.now();
  const size = SEED_PRESETS[preset];
  const { businessId: scopeBusiness, deviceId } = await writeScope();
  const businessId = scopeBusiness || 'local';
  const scope = { business_id: businessId, device_id: deviceId };
  const locationId = getActiveLocationId();
  const tag = now.getTime().toString(36);
  const numbers = new Map<string, number>();
  const docNo = (prefix: string) => {
    const n = numbers.get(prefix) ?? 0;
    numbers.set(prefix, n + 1);
    return { no: `${prefix}${tag}-${n}`, n };
  };
  const at = (daysBack: number, hour = d.int(9, 20), minute = d.int(0, 59)) => localTimeDaysBack(now, daysBack, hour, minute, d.int(0, 59));
  const step = (text: (typeof SEED_PROGRESS)[number]) => onProgress?.(text);

  const rows = {
    regions: [] as Row<'regions'>[],
    categories: [] as Row<'product_categories'>[],
    brands: [] as Row<'brands'>[],
    products: [] as Row<'products'>[],
    variants: [] as Row<'variants'>[],
    stocks: [] as Row<'stocks'>[],
    priceLists: [] as Row<'price_lists'>[],
    priceListItems: [] as Row<'price_list_items'>[],
    promotions: [] as Row<'promotions'>[],
    suppliers: [] as Row<'suppliers'>[],
    customers: [] as Row<'customers'>[],
    expenseCategories: [] as Row<'expense_categories'>[],
    shifts: [] as Row<'shifts'>[],
    purchases: [] as Row<'purchases'>[],
    purchaseItems: [] as Row<'purchase_items'>[],
    supplierTxns: [] as Omit<Row<'supplier_transactions'>, 'txn_no' | 'account_id'>[],
    invoices: [] as Row<'sales_invoices'>[],
    invoiceItems: [] as Row<'sales_invoice_items'>[],
    orders: [] as Row<'orders'>[],
    orderItems: [] as Row<'order_items'>[],
    payments: [] as Row<'payments'>[],
    customerTxns: [] as Omit<Row<'customer_transactions'>, 'txn_no' | 'account_id'>[],
    recipes: [] as Row<'recipes'>[],
    recipeItems: [] as Row<'recipe_items'>[],
    productions: [] as Row<'productions'>[],
    expenses: [] as Row<'expenses'>[],
    movements: [] as Row<'stock_movements'>[],
    audit: [] as Row<'audit_logs'>[],
  };

  return dbTransaction(async (tx) => {
    const users = (await tx.select({ id: schema.users.id }).from(schema.users).where(eq(schema.users.business_id, businessId))).map((u) => u.id);
    const someUser = () => (users.length ? d.pick(users) : null);
    const audit = (action: string, entity: string, entityId: string, createdAt: string) => {
      rows.audit.push({ id: newId(), ...scope, user_id: someUser(), action, entity, entity_id: entityId, payload: '{}', created_at: createdAt });
    };
    const move = (variantId: string, batchNo: string, type: Row<'stock_movements'>['type'], qty: number, refId: string, refType: Row<'stock_movements'>['ref_type'], createdAt: string, reason?: string) => {
      rows.movements.push({ id: newId(), ...scope, variant_id: variantId, batch_no: batchNo, location_id: locationId, type, qty_delta: qty, reason: reason ?? null, user_id: someUser(), ref_id: refId, ref_type: refType, created_at: createdAt });
    };

    step('Building regions…');
    const day6 = (h: number, m = 0) => localTimeDaysBack(now, DAYS - 1, h, m);
    const regionIds = DEMO_CITIES.map((name) => {
      const id = newId();
      rows.regions.push({ id, ...scope, name, created_at: day6(8) });
      return id;
    });
    const supplierNames = [...new Set([...DEMO_CATALOGUE.map((e) => e.supplier), ...DEMO_SUPPLIERS])].slice(
      0,
      Math.max(size.suppliers, new Set(DEMO_CATALOGUE.map((e) => e.supplier)).size),
    );
    const supplierIds = new Map<string, string>();
    for (const name of supplierNames) {
      const id = newId();
      supplierIds.set(name, id);
      rows.suppliers.push({
        id, ...scope, name, search_name: searchName(name), phone: `03${String(d.int(0, 4))}${d.digits(8)}`,
        address: `${d.pick(DEMO_CITIES)}, Pakistan`, region_id: d.pick(regionIds), created_at: day6(8),
      });
    }
    const retailList = newId();
    const wholesaleList = newId();
    rows.priceLists.push(
      { id: retailList, ...scope, name: 'Retail', customer_group: 'retail', priority: 0, is_default: true, created_at: day6(8) },
      { id: wholesaleList, ...scope, name: 'Wholesale', customer_group: 'wholesale', priority: 10, is_default: false, created_at: day6(8) },
    );

    step('Building catalog…');
    const categoryIds = new Map<string, string>();
    const items: Item[] = [];
    let ordinary = 0;
    for (const entry of DEMO_CATALOGUE) {
      let categoryId = categoryIds.get(entry.category);
      if (!categoryId) {
        categoryId = newId();
        categoryIds.set(entry.category, categoryId);
        rows.categories.push({ id: categoryId, ...scope, name: entry.category, slug: slug(entry.category), search_name: searchName(entry.category), created_at: day6(8) });
      }
      const brandId = newId();
      rows.brands.push({ id: brandId, ...scope, name: entry.brand, slug: slug(entry.brand), search_name: searchName(entry.brand), created_at: day6(8) });
      for (const product of entry.products) {
        const special = product.ingredient === true || product.produced === true;
        if (!special) {
          if (ordinary >= size.productCap) continue;
          ordinary += 1;
        }
        const productId = newId();
        const variantId = newId();
        const price = product.retail * 100;
        const unit = product.ingredient ? 'kg' : 'pcs';
        const item: Item = {
          product, variantId, productId, categoryId, supplierId: supplierIds.get(entry.supplier) ?? '',
          price, wholesale: Math.round(price * 0.94), cost: Math.round(price * (0.82 + d.random() * 0.06)), unit,
        };
        items.push(item);
        rows.products.push({ id: productId, ...scope, category_id: categoryId, brand_id: brandId, name: product.name, slug: slug(product.name), search_name: searchName(product.name), created_at: day6(8) });
        const sku = `${slug(entry.brand).replace(/-/g, '').slice(0, 4).toUpperCase()}-${d.digits(4)}`;
        const barcode = d.digits(13);
        rows.variants.push({
          id: variantId, ...scope, product_id: productId, price_cents: price, wholesale_price_cents: item.wholesale, cost_price_cents: item.cost,
          sku, barcode, unit, base_unit: unit, search_name: searchName(`${product.name} ${sku}`), search_sku: searchName(sku), search_barcode: barcode,
          is_sellable: !product.ingredient, track_quantity: true, track_batches: Boolean(product.perishable), track_expiry: Boolean(product.perishable),
          is_fractional: unit === 'kg', alt_units: product.carton > 1 ? JSON.stringify([{ unit: 'carton', factor: product.carton }]) : null, created_at: day6(8),
        });
        rows.priceListItems.push(
          { id: newId(), ...scope, price_list_id: retailList, variant_id: variantId, price_cents: price, created_at: day6(8) },
          { id: newId(), ...scope, price_list_id: wholesaleList, variant_id: variantId, price_cents: item.wholesale, created_at: day6(8) },
        );
      }
    }
    const sellable = items.filter((i) => !i.product.ingredient);

    step('Building promotions…');
    const promo = (name: string, type: 'percent' | 'fixed', value: number, category: string | null, channel: 'pos' | 'b2b' | 'all', daysAhead: number) => {
      const categoryId = category ? categoryIds.get(category) : undefined;
      rows.promotions.push({
        id: newId(), ...scope, name, type, value, scope: categoryId ? 'category' : 'all', scope_id: categoryId ?? null, channel,
        valid_from: utcDateFrom(now, -(DAYS - 1)), valid_until: utcDateFrom(now, daysAhead), active: true, created_at: day6(8),
      });
    };
    promo('Weekend Special 5% Off', 'percent', 500, null, 'all', 14);
    promo('Beverages Carton Deal', 'fixed', 5_000, 'Beverages', 'b2b', 10);
    promo('Bakery 10% Off', 'percent', 1_000, 'Biscuits & Bakery', 'pos', 7);

    step('Building customers…');
    const wholesaleCustomer = new Set<string>();
    const customerIds: string[] = [];
    for (let i = 0; i < size.customers; i += 1) {
      const round = Math.floor(i / DEMO_SHOPS.length);
      const name = `${DEMO_SHOPS[i % DEMO_SHOPS.length] ?? 'Shop'}${round ? ` #${String(round + 1)}` : ''}`;
      const id = newId();
      const wholesale = d.chance(0.55);
      const filer = wholesale && d.chance(0.5);
      if (wholesale) wholesaleCustomer.add(id);
      customerIds.push(id);
      rows.customers.push({
        id, ...scope, name, search_name: searchName(name), phone: `03${String(d.int(0, 4))}${d.digits(8)}`, region_id: d.pick(regionIds),
        credit_limit_cents: (wholesale ? d.int(50, 300) : d.int(5, 30)) * 1_000 * 100, price_list_id: wholesale ? wholesaleList : retailList,
        customer_group: wholesale ? 'wholesale' : 'retail', created_at: day6(8, 30),
        ...(filer ? { tax_number: `${d.digits(7)}-${d.digits(1)}`, sales_tax_number: d.digits(13), filer_status: 'filer' as const } : {}),
      });
      audit('create_customer', 'customer', id, day6(8, 30));
    }
    const expenseCategoryIds = new Map<string, string>();
    for (const [name, icon] of DEMO_EXPENSE_CATEGORIES) {
      const id = newId();
      expenseCategoryIds.set(name, id);
      rows.expenseCategories.push({ id, ...scope, name, icon, created_at: day6(8) });
    }

    step('Building recipes…');
    const recipes: { recipeId: string; output: Item; ingredient: Item }[] = [];
    for (const output of items.filter((i) => i.product.produced)) {
      const word = /sugar|rice/i.exec(output.product.name)?.[0]?.toLowerCase();
      const ingredient = items.find((i) => i.product.ingredient && word && i.product.name.toLowerCase().includes(word));
      if (!ingredient) continue;
      const recipeId = newId();
      recipes.push({ recipeId, output, ingredient });
      rows.recipes.push({ id: recipeId, ...scope, variant_id: output.variantId, name: `${output.product.name} — Repack`, yield_qty: Q, yield_unit: 'pcs', created_at: day6(8) });
      rows.recipeItems.push({ id: newId(), ...scope, recipe_id: recipeId, ingredient_variant_id: ingredient.variantId, qty: 5 * Q, unit: 'kg', created_at: day6(8) });
    }

    step('Receiving opening stock…');
    const pool = new BatchPool();
    const bySupplier = new Map<string, Item[]>();
    for (const item of items.filter((i) => !i.product.produced)) bySupplier.set(item.supplierId, [...(bySupplier.get(item.supplierId) ?? []), item]);
    const purchase = (supplierId: string, lines: Item[], daysBack: number, createdAt: string, opening: boolean) => {
      const purchaseId = newId();
      const { no, n } = docNo('PINV-');
      let total = 0;
      for (const item of lines) {
        const cartons = !item.product.ingredient && item.product.carton > 1;
        const units = item.product.ingredient ? (opening ? d.int(300, 800) : d.int(100, 300)) : opening ? d.int(8, 40) : d.int(4, 20);
        const pieces = cartons ? units * item.product.carton : units;
        const lineTotal = pieces * item.cost;
        total += lineTotal;
        const perishable = Boolean(item.product.perishable);
        const batch = perishable ? `B${tag}-${String(n)}-${item.variantId.slice(0, 4)}` : '';
        const expiry = perishable ? utcDateFrom(now, d.int(20, 120)) : null;
        const mfg = perishable ? utcDateFrom(now, -d.int(1, 20)) : null;
        rows.purchaseItems.push({
          id: newId(), ...scope, purchase_id: purchaseId, variant_id: item.variantId, batch_no: batch, expiry_date: expiry, mfg_date: mfg,
          qty: units * Q, unit: cartons ? 'carton' : item.unit, unit_factor: (cartons ? item.product.carton : 1) * Q, cost_cents: item.cost * (cartons ? item.product.carton : 1),
          total_cents: lineTotal, created_at: createdAt,
        });
        move(item.variantId, batch, 'restock', pieces * Q, purchaseId, 'purchase', createdAt);
        pool.add(item.variantId, { batch_no: batch, qty: pieces, cost: item.cost, expiry, mfg });
      }
      const r = d.random();
      const paid = r < 0.4 ? total : r < 0.75 ? Math.round(total * (0.3 + d.random() * 0.5)) : 0;
      rows.purchases.push({
        id: purchaseId, ...scope, supplier_id: supplierId, invoice_no: no, purchase_date: createdAt.slice(0, 10), record_type: 'full', type: 'invoice', status: 'received',
        total_cents: total, paid_cents: paid, location_id: locationId, user_id: someUser(), received_at: createdAt, created_at: createdAt,
      });
      rows.supplierTxns.push({ id: newId(), ...scope, supplier_id: supplierId, type: 'invoice', amount_cents: total, purchase_id: purchaseId, reference: no, created_at: createdAt });
      if (paid > 0) {
        rows.supplierTxns.push({
          id: newId(), ...scope, supplier_id: supplierId, type: 'payment', amount_cents: paid, purchase_id: purchaseId, method: d.pick(METHODS),
          reference: `PAY-${tag}-${String(n)}`, created_at: localTimeDaysBack(now, daysBack, Math.max(12, Number(createdAt.slice(11, 13))), d.int(0, 59)),
        });
      }
      audit('create_purchase', 'purchase', purchaseId, createdAt);
    };
    for (const [supplierId, lines] of bySupplier) purchase(supplierId, lines, DAYS - 1, at(DAYS - 1, 9), true);
    const stocked = [...bySupplier.entries()];
    for (let i = 0; i < size.restockPurchases && stocked.length; i += 1) {
      const [supplierId, lines] = d.pick(stocked);
      const chosen = lines.filter(() => d.chance(0.5));
      const daysBack = d.int(1, 5);
      purchase(supplierId, chosen.length ? chosen : lines.slice(0, 3), daysBack, at(daysBack, d.int(10, 17)), false);
    }

    step('Opening shifts…');
    const shiftOf = new Map<number, string>();
    const firstUser = users[0];
    if (firstUser) {
      for (let back = DAYS - 1; back >= 0; back -= 1) {
        const id = newId();
        shiftOf.set(back, id);
        const opened = localTimeDaysBack(now, back, 8, d.int(30, 59));
        const open = back === 0;
        rows.shifts.push({
          id, ...scope, user_id: someUser() ?? firstUser, location_id: locationId, status: open ? 'open' : 'closed', opening_cash_cents: d.int(3_000, 10_000) * 100,
          closing_cash_cents: open ? null : d.int(15_000, 60_000) * 100, opened_at: opened, closed_at: open ? null : localTimeDaysBack(now, back, 21, d.int(0, 30)), created_at: opened,
        });
      }
    }

    step('Running production…');
    for (const { recipeId, output, ingredient } of recipes) {
      for (let run = d.int(2, 4); run > 0; run -= 1) {
        const createdAt = at(DAYS - 1, d.int(10, 12));
        const got = pool.take(ingredient.variantId, d.int(10, 30) * 5, 1);
        if (!got) continue;
        const made = Math.floor(got.qty / 5);
        const used = made * 5;
        if (made <= 0) {
          got.batch.qty += got.qty;
          continue;
        }
        got.batch.qty += got.qty - used;
        const cost = ingredient.cost * used + d.int(50, 200) * 100;
        const perUnit = Math.round(cost / made);
        const productionId = newId();
        pool.add(output.variantId, { batch_no: '', qty: made, cost: perUnit, expiry: null, mfg: null });
        rows.productions.push({
          id: productionId, ...scope, recipe_id: recipeId, variant_id: output.variantId, qty_produced: made * Q, unit: 'pcs', location_id: locationId, user_id: someUser(),
          overhead_cents: cost - ingredient.cost * used, total_cost_cents: cost, cost_per_unit_cents: perUnit,
          recipe_snapshot_json: JSON.stringify({ yield_qty: 1, yield_unit: 'pcs', yield_base_units: Q, items: [{ variant_id: ingredient.variantId, qty: 5 }], overhead_cents: cost - ingredient.cost * used, total_cost_cents: cost, cost_per_unit_cents: perUnit }),
          created_at: createdAt,
        });
        move(ingredient.variantId, got.batch.batch_no, 'produce_out', -used * Q, productionId, 'production', createdAt);
        move(output.variantId, '', 'produce_in', made * Q, productionId, 'production', createdAt);
        audit('create_production', 'production', productionId, createdAt);
      }
    }

    step('Writing B2B invoices…');
    const invoiceDays: { id: string; daysBack: number; customerId: string; lines: { item: Item; batch: string; qty: number; price: number; stepPieces: number }[] }[] = [];
    for (let back = DAYS - 1; back >= 0; back -= 1) {
      for (let k = 0; k < size.invoicesPerDay && customerIds.length; k += 1) {
        const customerId = d.pick(customerIds);
        const wholesale = wholesaleCustomer.has(customerId);
        const createdAt = at(back, d.int(10, 19));
        const invoiceId = newId();
        const lines: (typeof invoiceDays)[number]['lines'] = [];
        let subtotal = 0;
        for (let l = d.int(2, 7); l > 0; l -= 1) {
          const item = d.pick(sellable);
          const byCarton = wholesale && item.product.carton > 1;
          const stepPieces = byCarton ? item.product.carton : 1;
          const got = pool.take(item.variantId, (byCarton ? d.int(1, 4) : d.int(1, 6)) * stepPieces, stepPieces);
          if (!got) continue;
          const price = wholesale ? item.wholesale : item.price;
          const gross = price * got.qty;
          subtotal += gross;
          lines.push({ item, batch: got.batch.batch_no, qty: got.qty, price, stepPieces });
          rows.invoiceItems.push({
            id: newId(), ...scope, invoice_id: invoiceId, variant_id: item.variantId, batch_no: got.batch.batch_no, qty: (got.qty / stepPieces) * Q,
            unit: byCarton ? 'carton' : item.unit, unit_factor: stepPieces * Q, price_cents: price * stepPieces, total_cents: gross, cost_cents: item.cost * stepPieces, created_at: createdAt,
          });
          move(item.variantId, got.batch.batch_no, 'sale', -got.qty * Q, invoiceId, 'sales_invoice', createdAt);
        }
        if (!lines.length) continue;
        const discount = d.chance(0.25) ? Math.round(subtotal * d.int(1, 5) / 100) : 0;
        const total = subtotal - discount;
        const r = d.random();
        const paid = r < 0.45 ? total : r < 0.75 ? Math.round(total * (0.3 + d.random() * 0.5)) : 0;
        const { no, n } = docNo('INV-');
        rows.invoices.push({
          id: invoiceId, ...scope, customer_id: customerId, invoice_no: no, type: 'invoice', status: d.chance(0.3) ? 'delivered' : 'confirmed', subtotal_cents: subtotal,
          discount_cents: discount, total_cents: total, paid_cents: paid, due_date: utcDateFrom(now, d.int(7, 30) - back), location_id: locationId, user_id: someUser(),
          price_list_id: wholesale ? wholesaleList : retailList, created_at: createdAt,
        });
        rows.customerTxns.push({ id: newId(), ...scope, customer_id: customerId, type: 'invoice', amount_cents: total, invoice_id: invoiceId, reference: no, created_at: createdAt });
        if (paid > 0) {
          rows.customerTxns.push({
            id: newId(), ...scope, customer_id: customerId, type: 'payment', amount_cents: paid, invoice_id: invoiceId, method: d.pick(METHODS),
            reference: `RCPT-${tag}-${String(n)}`, created_at: localTimeDaysBack(now, back, Math.max(12, Number(createdAt.slice(11, 13))), d.int(0, 59)),
          });
        }
        if (rows.invoices.length % 6 === 1) audit('create_invoice', 'sales_invoice', invoiceId, createdAt);
        invoiceDays.push({ id: invoiceId, daysBack: back, customerId, lines });
      }
    }

    step('Recording returns…');
    const earlier = invoiceDays.filter((i) => i.daysBack > 0);
    for (let tries = Math.max(2, Math.round(invoiceDays.length * 0.04)); tries > 0 && earlier.length; tries -= 1) {
      const invoice = d.pick(earlier);
      const line = d.pick(invoice.lines);
      const back = Math.max(0, invoice.daysBack - d.int(1, 2));
      const createdAt = at(back, d.int(11, 18));
      const noteId = newId();
      const { no } = docNo('CN-');
      const amount = line.price * line.stepPieces;
      rows.invoices.push({
        id: noteId, ...scope, customer_id: invoice.customerId, invoice_no: no, type: 'credit_note', ref_invoice_id: invoice.id, status: 'confirmed',
        subtotal_cents: amount, total_cents: amount, location_id: locationId, user_id: someUser(), created_at: createdAt,
      });
      rows.invoiceItems.push({
        id: newId(), ...scope, invoice_id: noteId, variant_id: line.item.variantId, batch_no: line.batch, qty: Q, unit: line.stepPieces > 1 ? 'carton' : line.item.unit,
        unit_factor: line.stepPieces * Q, price_cents: amount, total_cents: amount, cost_cents: line.item.cost * line.stepPieces, created_at: createdAt,
      });
      pool.add(line.item.variantId, { batch_no: line.batch, qty: line.stepPieces, cost: 0, expiry: null, mfg: null });
      move(line.item.variantId, line.batch, 'refund', line.stepPieces * Q, noteId, 'sales_return', createdAt, 'customer return');
      rows.customerTxns.push({ id: newId(), ...scope, customer_id: invoice.customerId, type: 'credit_note', amount_cents: amount, invoice_id: noteId, reference: no, created_at: createdAt });
    }

    step('Ringing up POS orders…');
    for (let back = DAYS - 1; back >= 0; back -= 1) {
      for (let k = 0; k < size.ordersPerDay; k += 1) {
        const createdAt = at(back, d.int(9, 21));
        const orderId = newId();
        let subtotal = 0;
        for (let l = d.int(1, 5); l > 0; l -= 1) {
          const item = d.pick(sellable);
          const got = pool.take(item.variantId, d.int(1, 3), 1);
          if (!got) continue;
          const gross = item.price * got.qty;
          subtotal += gross;
          rows.orderItems.push({
            id: newId(), ...scope, order_id: orderId, variant_id: item.variantId, batch_no: got.batch.batch_no, qty: got.qty * Q, unit_factor: Q,
            price_cents: item.price, total_cents: gross, cost_cents: got.batch.cost || item.cost, created_at: createdAt,
          });
          move(item.variantId, got.batch.batch_no, 'sale', -got.qty * Q, orderId, 'order', createdAt);
        }
        if (subtotal === 0) continue;
        const discount = d.chance(0.15) ? Math.round(subtotal * 0.03) : 0;
        const total = subtotal - discount;
        let method: Method | 'mixed' = d.random() < 0.6 ? 'cash' : d.random() < 0.625 ? 'card' : 'e-wallet';
        let paid = total;
        let customerId: string | null = null;
        if (d.chance(0.12) && total > 20_000 && customerIds.length) {
          customerId = d.pick(customerIds);
          paid = d.chance(0.5) ? 0 : Math.round(total * (0.3 + d.random() * 0.4));
          method = 'mixed';
        }
        const { no } = docNo('ORD-');
        rows.orders.push({
          id: orderId, ...scope, order_no: no, subtotal_cents: subtotal, discount_cents: discount, total_cents: total, paid_cents: paid, payment_type: method,
          status: 'paid', type: 'sale', customer_id: customerId, shift_id: shiftOf.get(back) ?? null, user_id: someUser(), location_id: locationId, created_at: createdAt,
        });
        if (paid > 0) rows.payments.push({ id: newId(), ...scope, order_id: orderId, method: method === 'mixed' ? 'cash' : method, amount_cents: paid, created_at: createdAt });
        if (customerId && total > paid) {
          rows.customerTxns.push({ id: newId(), ...scope, customer_id: customerId, type: 'order', amount_cents: total - paid, order_id: orderId, reference: no, created_at: createdAt });
        }
      }
    }

    step('Booking expenses…');
    const expense = (category: string, lo: number, hi: number, back: number, method: Row<'expenses'>['payment_method'], vendor: string) => {
      const paidAt = at(back, d.int(10, 18));
      const id = newId();
      rows.expenses.push({
        id, ...scope, category_id: expenseCategoryIds.get(category) ?? null, amount_cents: d.int(lo, hi) * 100, payment_method: method, paid_at: paidAt, vendor_name: vendor,
        user_id: someUser(), shift_id: method === 'cash' ? (shiftOf.get(back) ?? null) : null, location_id: locationId, created_at: paidAt,
      });
      audit('create_expense', 'expense', id, paidAt);
    };
    expense('Rent', 60_000, 120_000, DAYS - 1, 'bank_transfer', 'Shop Landlord');
    expense('Salaries', 80_000, 200_000, DAYS - 1, 'bank_transfer', 'Staff Payroll');
    expense('Utilities', 15_000, 40_000, d.int(2, 5), 'cash', 'Electricity Bill');
    expense('Utilities', 3_000, 8_000, d.int(2, 5), 'cash', 'Gas Bill');
    for (let back = DAYS - 1; back >= 0; back -= 1) {
      if (d.chance(0.8)) expense('Fuel & Transport', 1_000, 4_000, back, 'cash', 'Delivery Van Fuel');
      if (d.chance(0.3)) expense('Packaging & Supplies', 1_000, 5_000, back, 'cash', 'Packaging');
      if (d.chance(0.2)) expense('Miscellaneous', 1_000, 3_000, back, 'cash', 'Sundries');
    }
    expense('Marketing', 5_000, 20_000, d.int(0, DAYS - 1), 'card', 'Banner Printing');
    expense('Bank Charges', 1_000, 3_000, d.int(0, DAYS - 1), 'bank_transfer', 'Bank');

    step('Settling inventory…');
    const stamped = localTimeDaysBack(now, 0, 21, 0);
    for (const item of items) {
      const batches = pool.batches(item.variantId);
      const cartons = Math.max(1, item.product.carton);
      if (item.product.perishable) {
        rows.stocks.push({ id: newId(), ...scope, variant_id: item.variantId, location_id: locationId, batch_no: 'MAIN', qty: 0, min_qty: 2 * cartons * Q, cost_cents: item.cost, last_updated: stamped, created_at: stamped });
        for (const b of batches.filter((x) => x.batch_no)) {
          rows.stocks.push({
            id: newId(), ...scope, variant_id: item.variantId, location_id: locationId, batch_no: b.batch_no, qty: Math.max(0, b.qty) * Q, cost_cents: b.cost || item.cost,
            expiry_date: b.expiry, mfg_date: b.mfg, last_updated: stamped, created_at: stamped,
          });
        }
      } else {
        const left = batches.reduce((sum, b) => sum + Math.max(0, b.qty), 0);
        rows.stocks.push({
          id: newId(), ...scope, variant_id: item.variantId, location_id: locationId, batch_no: '', qty: left * Q,
          min_qty: (item.product.ingredient ? cartons : 3 * cartons) * Q, cost_cents: item.cost, last_updated: stamped, created_at: stamped,
        });
      }
    }

    step('Saving to database…');
    const supplierTxns = await numbered(tx, 'supplier_txn', rows.supplierTxns);
    const customerTxns = await numbered(tx, 'customer_txn', rows.customerTxns);
    await insertInGroups(tx, schema.regions, rows.regions);
    await insertInGroups(tx, schema.product_categories, rows.categories);
    await insertInGroups(tx, schema.brands, rows.brands);
    await insertInGroups(tx, schema.products, rows.products);
    await insertInGroups(tx, schema.variants, rows.variants);
    await insertInGroups(tx, schema.stocks, rows.stocks);
    await insertInGroups(tx, schema.price_lists, rows.priceLists);
    await insertInGroups(tx, schema.price_list_items, rows.priceListItems);
    await insertInGroups(tx, schema.promotions, rows.promotions);
    await insertInGroups(tx, schema.suppliers, rows.suppliers);
    await insertInGroups(tx, schema.customers, rows.customers);
    await insertInGroups(tx, schema.expense_categories, rows.expenseCategories);
    await insertInGroups(tx, schema.shifts, rows.shifts);
    await insertInGroups(tx, schema.purchases, rows.purchases);
    await insertInGroups(tx, schema.purchase_items, rows.purchaseItems);
    await insertInGroups(tx, schema.supplier_transactions, supplierTxns);
    await insertInGroups(tx, schema.sales_invoices, rows.invoices);
    await insertInGroups(tx, schema.sales_invoice_items, rows.invoiceItems);
    await insertInGroups(tx, schema.orders, rows.orders);
    await insertInGroups(tx, schema.order_items, rows.orderItems);
    await insertInGroups(tx, schema.payments, rows.payments);
    await insertInGroups(tx, schema.customer_transactions, customerTxns);
    await insertInGroups(tx, schema.recipes, rows.recipes);
    await insertInGroups(tx, schema.recipe_items, rows.recipeItems);
    await insertInGroups(tx, schema.productions, rows.productions);
    await insertInGroups(tx, schema.expenses, rows.expenses);
    await insertInGroups(tx, schema.stock_movements, rows.movements);
    await insertInGroups(tx, schema.audit_logs, rows.audit.slice(0, MAX_AUDIT));
    const counts: FullSystemCounts = {
      brands: rows.brands.length,
      products: rows.products.length,
      variants: rows.variants.length,
      customers: rows.customers.length,
      suppliers: rows.suppliers.length,
      purchases: rows.purchases.length,
      invoices: rows.invoices.filter((i) => i.type === 'invoice').length,
      orders: rows.orders.length,
      expenses: rows.expenses.length,
      productions: rows.productions.length,
      supplierTxns: supplierTxns.length,
      customerTxns: customerTxns.length,
      movements: rows.movements.length,
    };
    console.log('[seedFullSystem] done', counts);
    return counts;
  });
}

/** Party ledger rows get their numbers and accounts by the ledger's own rules. */
async function numbered<R extends { type: string; method?: Method | null }>(tx: Db, kind: 'supplier_txn' | 'customer_txn', rows: readonly R[]): Promise<(R & { txn_no: string | null; account_id: string | null })[]> {
  const numbers = await nextTransactionNumbers(kind, rows.length, tx);
  const accountOf = new Map<string, string | null>();
  const out: (R & { txn_no: string | null; account_id: string | null })[] = [];
  for (const [i, row] of rows.entries()) {
    const key = `${row.type}|${row.method ?? ''}`;
    if (!accountOf.has(key)) accountOf.set(key, await resolvePartyAccount({ type: row.type, method: row.method ?? null }, tx));
    out.push({ ...row, txn_no: numbers[i] ?? null, account_id: accountOf.get(key) ?? null });
  }
  return out;
}

