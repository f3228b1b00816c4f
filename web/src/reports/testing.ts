/**
 * For the report tests only (nothing in the app imports it): writes the
 * rows the reports read (products and stock, parties, counter orders with
 * lines and payments, invoices and credit notes, purchases and their
 * returns, exchanges, ledger rows, serial units) with plain SQL, so no
 * report test waits for the services that will write them. Every row
 * belongs to the test business and this device; ids are fresh unless
 * given; times are UTC database texts. Rows go in through the raw
 * connection (test/sql.ts), outside change capture.
 */
import { execute } from '../../test/sql';
import { freshCatalogueDatabase, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../catalogue/testing';

export { TEST_BUSINESS_ID, TEST_DEVICE_ID };

/**
 * A new migrated database with the test business, the migration's own
 * progress lines kept out of the test output.
 */
export async function freshReportDatabase(switchToFreshDatabase: () => string | Promise<string>): Promise<void> {
  const log = console.log;
  console.log = () => undefined;
  try {
    await freshCatalogueDatabase(switchToFreshDatabase);
  } finally {
    console.log = log;
  }
}

type Value = string | number | null;
type Row = Record<string, Value | undefined>;

const id = (): string => crypto.randomUUID();
const DEFAULT_TIME = '2024-03-01 06:00:00';

/** Inserts one row; undefined values are left to the column defaults. */
export async function writeRow(table: string, row: Row): Promise<void> {
  const entries = Object.entries(row).filter((e): e is [string, Value] => e[1] !== undefined);
  await execute(
    `INSERT INTO ${table} (${entries.map(([k]) => k).join(', ')}) VALUES (${entries.map(() => '?').join(', ')})`,
    entries.map(([, v]) => v),
  );
}

const scoped = (row: Row): Row => ({ business_id: TEST_BUSINESS_ID, device_id: TEST_DEVICE_ID, created_at: DEFAULT_TIME, ...row });

export interface ItemFixture {
  productId?: string;
  variantId?: string;
  name?: string;
  sku?: string | null;
  brandId?: string | null;
  categoryId?: string | null;
  costPriceCents?: number;
  priceCents?: number;
  trackQuantity?: boolean;
  trackBatches?: boolean;
  baseUnit?: string;
  tags?: string | null;
  active?: boolean;
}

/** A product with one variant; answers both ids. */
export async function writeItem(item: ItemFixture = {}): Promise<{ productId: string; variantId: string }> {
  const productId = item.productId ?? id();
  const variantId = item.variantId ?? id();
  const name = item.name ?? 'Item';
  await writeRow('products', scoped({ id: productId, name, brand_id: item.brandId ?? null, category_id: item.categoryId ?? null, active: item.active === false ? 0 : 1 }));
  await writeRow(
    'variants',
    scoped({
      id: variantId,
      product_id: productId,
      sku: item.sku ?? null,
      price_cents: item.priceCents ?? 0,
      cost_price_cents: item.costPriceCents ?? 0,
      track_quantity: item.trackQuantity === false ? 0 : 1,
      track_batches: item.trackBatches ? 1 : 0,
      base_unit: item.baseUnit ?? 'pcs',
      tags: item.tags ?? null,
      search_name: name.toLowerCase(),
      search_sku: item.sku ? item.sku.toLowerCase().replace(/[-_ ]/g, '') : null,
      active: item.active === false ? 0 : 1,
    }),
  );
  return { productId, variantId };
}

export async function writeStock(variantId: string, batchNo: string, costCents: number, qty = 0, extra: Row = {}): Promise<void> {
  await writeRow('stocks', scoped({ id: id(), variant_id: variantId, batch_no: batchNo, cost_cents: costCents, qty, ...extra }));
}

export async function writeRegion(name: string, extra: Row = {}): Promise<string> {
  const regionId = (extra.id as string | undefined) ?? id();
  await writeRow('regions', scoped({ id: regionId, name, ...extra }));
  return regionId;
}

export async function writeCustomer(name: string, extra: Row = {}): Promise<string> {
  const customerId = (extra.id as string | undefined) ?? id();
  await writeRow('customers', scoped({ id: customerId, name, ...extra }));
  return customerId;
}

export async function writeSupplier(name: string, extra: Row = {}): Promise<string> {
  const supplierId = (extra.id as string | undefined) ?? id();
  await writeRow('suppliers', scoped({ id: supplierId, name, ...extra }));
  return supplierId;
}

/** One line of an order, invoice, purchase or exchange; quantities scaled by 10,000. */
export interface LineFixture {
  variantId: string;
  qty?: number;
  unitFactor?: number;
  unit?: string | null;
  priceCents?: number;
  totalCents?: number;
  discountCents?: number;
  taxCents?: number;
  costCents?: number;
  batchNo?: string;
  promotionId?: string | null;
  promoDiscountCents?: number;
  deletedAt?: string | null;
}

function lineRow(docColumn: string, docId: string, line: LineFixture, createdAt: string): Row {
  return {
    id: id(),
    [docColumn]: docId,
    variant_id: line.variantId,
    batch_no: line.batchNo ?? '',
    qty: line.qty ?? 10_000,
    unit: line.unit ?? null,
    unit_factor: line.unitFactor ?? 10_000,
    price_cents: line.priceCents ?? 0,
    total_cents: line.totalCents ?? line.priceCents ?? 0,
    discount_cents: line.discountCents ?? 0,
    tax_cents: line.taxCents ?? 0,
    cost_cents: line.costCents ?? 0,
    promotion_id: line.promotionId ?? null,
    promo_discount_cents: line.promoDiscountCents ?? 0,
    created_at: createdAt,
    deleted_at: line.deletedAt ?? null,
  };
}

export interface OrderFixture {
  id?: string;
  orderNo?: string;
  createdAt?: string;
  status?: string;
  type?: 'sale' | 'return';
  refOrderId?: string | null;
  customerId?: string | null;
  userId?: string | null;
  totalCents?: number;
  discountCents?: number;
  promoDiscountCents?: number;
  deletedAt?: string | null;
  lines?: LineFixture[];
  payments?: { method: string; amountCents: number; deletedAt?: string | null }[];
  extra?: Row;
}

let serial = 0;
const nextNo = (prefix: string) => `${prefix}-${String((serial += 1)).padStart(5, '0')}`;

/** A counter order (a sale unless `type` says return) with its lines and payments; answers its id. */
export async function writeOrder(order: OrderFixture = {}): Promise<string> {
  const orderId = order.id ?? id();
  const createdAt = order.createdAt ?? DEFAULT_TIME;
  const lines = order.lines ?? [];
  const total = order.totalCents ?? lines.reduce((s, l) => s + (l.totalCents ?? l.priceCents ?? 0), 0);
  await writeRow(
    'orders',
    scoped({
      id: orderId,
      order_no: order.orderNo ?? nextNo(order.type === 'return' ? 'R' : 'S'),
      created_at: createdAt,
      status: order.status ?? 'paid',
      type: order.type ?? 'sale',
      ref_order_id: order.refOrderId ?? null,
      customer_id: order.customerId ?? null,
      user_id: order.userId ?? null,
      subtotal_cents: total,
      discount_cents: order.discountCents ?? 0,
      promo_discount_cents: order.promoDiscountCents ?? 0,
      total_cents: total,
      deleted_at: order.deletedAt ?? null,
      ...order.extra,
    }),
  );
  for (const line of lines) await writeRow('order_items', scoped(lineRow('order_id', orderId, line, createdAt)));
  for (const p of order.payments ?? []) {
    await writeRow('payments', scoped({ id: id(), order_id: orderId, method: p.method, amount_cents: p.amountCents, created_at: createdAt, deleted_at: p.deletedAt ?? null }));
  }
  return orderId;
}

export interface InvoiceFixture {
  id?: string;
  customerId: string;
  createdAt?: string;
  type?: 'invoice' | 'credit_note';
  refInvoiceId?: string | null;
  status?: string;
  totalCents?: number;
  paidCents?: number;
  discountCents?: number;
  promoDiscountCents?: number;
  userId?: string | null;
  salesmanId?: string | null;
  deletedAt?: string | null;
  lines?: LineFixture[];
  extra?: Row;
}

/** A sales invoice, or with `type` "credit_note" a credit note, with its lines; answers its id. */
export async function writeInvoice(invoice: InvoiceFixture): Promise<string> {
  const invoiceId = invoice.id ?? id();
  const createdAt = invoice.createdAt ?? DEFAULT_TIME;
  const lines = invoice.lines ?? [];
  const total = invoice.totalCents ?? lines.reduce((s, l) => s + (l.totalCents ?? l.priceCents ?? 0), 0);
  // Cancelling an invoice also deletes it softly, in the same step.
  const deletedAt = invoice.deletedAt ?? (invoice.status === 'cancelled' ? createdAt : null);
  await writeRow(
    'sales_invoices',
    scoped({
      id: invoiceId,
      invoice_no: nextNo(invoice.type === 'credit_note' ? 'CN' : 'INV'),
      customer_id: invoice.customerId,
      type: invoice.type ?? 'invoice',
      ref_invoice_id: invoice.refInvoiceId ?? null,
      status: invoice.status ?? 'confirmed',
      created_at: createdAt,
      subtotal_cents: total,
      discount_cents: invoice.discountCents ?? 0,
      promo_discount_cents: invoice.promoDiscountCents ?? 0,
      total_cents: total,
      paid_cents: invoice.paidCents ?? 0,
      user_id: invoice.userId ?? null,
      salesman_id: invoice.salesmanId ?? null,
      deleted_at: deletedAt,
      ...invoice.extra,
    }),
  );
  for (const line of lines) await writeRow('sales_invoice_items', scoped(lineRow('invoice_id', invoiceId, line, createdAt)));
  return invoiceId;
}

export interface PurchaseFixture {
  id?: string;
  supplierId: string;
  createdAt?: string;
  type?: 'invoice' | 'credit_note';
  refPurchaseId?: string | null;
  status?: string;
  totalCents?: number;
  paidCents?: number;
  /** Purchase line quantities are stored in base units. */
  lines?: LineFixture[];
  extra?: Row;
}

/** A purchase, or with `type` "credit_note" a purchase return, with its lines; answers its id. */
export async function writePurchase(purchase: PurchaseFixture): Promise<string> {
  const purchaseId = purchase.id ?? id();
  const createdAt = purchase.createdAt ?? DEFAULT_TIME;
  const lines = purchase.lines ?? [];
  const status = purchase.status ?? 'received';
  await writeRow(
    'purchases',
    scoped({
      id: purchaseId,
      invoice_no: nextNo(purchase.type === 'credit_note' ? 'PR' : 'P'),
      supplier_id: purchase.supplierId,
      type: purchase.type ?? 'invoice',
      ref_purchase_id: purchase.refPurchaseId ?? null,
      status,
      created_at: createdAt,
      received_at: status === 'received' ? createdAt : null,
      purchase_date: createdAt.slice(0, 10),
      total_cents: purchase.totalCents ?? lines.reduce((s, l) => s + (l.totalCents ?? 0), 0),
      paid_cents: purchase.paidCents ?? 0,
      deleted_at: status === 'cancelled' ? createdAt : null,
      ...purchase.extra,
    }),
  );
  for (const l of lines) {
    await writeRow(
      'purchase_items',
      scoped({
        id: id(),
        purchase_id: purchaseId,
        variant_id: l.variantId,
        batch_no: l.batchNo ?? '',
        qty: l.qty ?? 10_000,
        unit_factor: l.unitFactor ?? 10_000,
        cost_cents: l.costCents ?? 0,
        total_cents: l.totalCents ?? 0,
        created_at: createdAt,
        deleted_at: l.deletedAt ?? null,
      }),
    );
  }
  return purchaseId;
}

export interface ExchangeFixture {
  id?: string;
  partyType: 'customer' | 'supplier';
  customerId?: string | null;
  supplierId?: string | null;
  createdAt?: string;
  status?: 'completed' | 'cancelled';
  giveTotalCents?: number;
  getTotalCents?: number;
  settledCents?: number;
  items?: (LineFixture & { direction: 'out' | 'in' })[];
}

export async function writeExchange(exchange: ExchangeFixture): Promise<string> {
  const exchangeId = exchange.id ?? id();
  const createdAt = exchange.createdAt ?? DEFAULT_TIME;
  const status = exchange.status ?? 'completed';
  await writeRow(
    'exchanges',
    scoped({
      id: exchangeId,
      exchange_no: nextNo('EX'),
      party_type: exchange.partyType,
      customer_id: exchange.customerId ?? null,
      supplier_id: exchange.supplierId ?? null,
      status,
      cancelled_at: status === 'cancelled' ? createdAt : null,
      give_total_cents: exchange.giveTotalCents ?? 0,
      get_total_cents: exchange.getTotalCents ?? 0,
      settled_cents: exchange.settledCents ?? 0,
      created_at: createdAt,
    }),
  );
  for (const item of exchange.items ?? []) {
    await writeRow(
      'exchange_items',
      scoped({
        id: id(),
        exchange_id: exchangeId,
        direction: item.direction,
        variant_id: item.variantId,
        batch_no: item.batchNo ?? '',
        qty: item.qty ?? 10_000,
        unit_factor: item.unitFactor ?? 10_000,
        price_cents: item.priceCents ?? 0,
        cost_cents: item.costCents ?? 0,
        total_cents: item.totalCents ?? 0,
        created_at: createdAt,
      }),
    );
  }
  return exchangeId;
}

/** A customer ledger row: a positive amount whose sign follows its type. */
export async function writeCustomerTxn(customerId: string, type: string, amountCents: number, extra: Row = {}): Promise<string> {
  const txnId = (extra.id as string | undefined) ?? id();
  await writeRow('customer_transactions', scoped({ id: txnId, txn_no: nextNo('CT'), customer_id: customerId, type, amount_cents: amountCents, ...extra }));
  return txnId;
}

export async function writeSupplierTxn(supplierId: string, type: string, amountCents: number, extra: Row = {}): Promise<string> {
  const txnId = (extra.id as string | undefined) ?? id();
  await writeRow('supplier_transactions', scoped({ id: txnId, supplier_id: supplierId, type, amount_cents: amountCents, ...extra }));
  return txnId;
}

export async function writeSerialUnit(variantId: string, serialNo: string, extra: Row = {}): Promise<string> {
  const unitId = (extra.id as string | undefined) ?? id();
  await writeRow('serial_units', scoped({ id: unitId, variant_id: variantId, serial_no: serialNo, search_serial: serialNo.toLowerCase().replace(/[^a-z0-9]/g, ''), ...extra }));
  return unitId;
}

/** The size of `seedSalesYear`: a busy shop's year. */
export const SALES_YEAR = {
  from: '2025-01-01',
  to: '2025-12-31',
  orders: 25_000,
  linesPerOrder: 4,
  returns: 2_000,
  invoices: 3_000,
  linesPerInvoice: 4,
  creditNotes: 300,
  variants: 200,
  customers: 300,
} as const;

/**
 * A year of trade written straight into the tables, set-wise: counter sales
 * spread evenly over 2025 (lines, one payment each, cash, card and e-wallet
 * in turn), returns against every twelfth sale a day later (every tenth of
 * them naming no sale), invoices (every fifth a draft) with credit notes on
 * every tenth. For the report benchmark and the query-plan test.
 */
export async function seedSalesYear(): Promise<void> {
  const y = SALES_YEAR;
  const B = TEST_BUSINESS_ID;
  const D = TEST_DEVICE_ID;
  const n = (count: number) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${count - 1})`;
  // Karachi's 2025 starts at 19:00 UTC on 31 December 2024; sales run from 09:00 local.
  const start = '2025-01-01 04:00:00';
  const step = Math.floor((365 * 86_400 - 86_400) / y.orders);
  const at = (index: string, offset = 0) => `datetime('${start}', '+' || (${index} * ${step} + ${offset}) || ' seconds')`;
  await execute(`${n(y.variants)} INSERT INTO products (id, business_id, device_id, name, created_at) SELECT 'yp' || i, ?, ?, 'Product ' || i, ? FROM n`, [B, D, start]);
  await execute(
    `${n(y.variants)} INSERT INTO variants (id, business_id, device_id, product_id, sku, price_cents, cost_price_cents, track_quantity, created_at)
     SELECT 'yv' || i, ?, ?, 'yp' || i, 'SKU-' || i, 250, 150, 1, ? FROM n`,
    [B, D, start],
  );
  await execute(`${n(y.customers)} INSERT INTO customers (id, business_id, device_id, name, created_at) SELECT 'yc' || i, ?, ?, 'Customer ' || i, ? FROM n`, [B, D, start]);
  const orderTotal = 500 * y.linesPerOrder;
  await execute(
    `${n(y.orders)} INSERT INTO orders (id, business_id, device_id, order_no, status, type, subtotal_cents, discount_cents, tax_cents, total_cents, created_at)
     SELECT 'yo' || i, ?, ?, 'S-' || i, 'paid', 'sale', ${orderTotal}, 0, 0, ${orderTotal}, ${at('i')} FROM n`,
    [B, D],
  );
  for (let k = 0; k < y.linesPerOrder; k += 1) {
    await execute(
      `${n(y.orders)} INSERT INTO order_items (id, business_id, device_id, order_id, variant_id, batch_no, qty, unit_factor, price_cents, total_cents, cost_cents, created_at)
       SELECT 'yoi' || i || '-' || ${k}, ?, ?, 'yo' || i, 'yv' || ((i * ${y.linesPerOrder} + ${k}) % ${y.variants}), 'MAIN', 20000, 10000, 250, 500, 150, ${at('i')} FROM n`,
      [B, D],
    );
  }
  await execute(
    `${n(y.orders)} INSERT INTO payments (id, business_id, device_id, order_id, method, amount_cents, created_at)
     SELECT 'ypay' || i, ?, ?, 'yo' || i, CASE i % 3 WHEN 0 THEN 'cash' WHEN 1 THEN 'card' ELSE 'e-wallet' END, ${orderTotal}, ${at('i')} FROM n`,
    [B, D],
  );
  await execute(
    `${n(y.returns)} INSERT INTO orders (id, business_id, device_id, order_no, status, type, ref_order_id, subtotal_cents, total_cents, created_at)
     SELECT 'yr' || i, ?, ?, 'R-' || i, 'paid', 'return', CASE WHEN i % 10 = 9 THEN NULL ELSE 'yo' || (i * 12) END, 500, 500, ${at('i * 12', 86_400)} FROM n`,
    [B, D],
  );
  await execute(
    `${n(y.returns)} INSERT INTO order_items (id, business_id, device_id, order_id, variant_id, batch_no, qty, unit_factor, price_cents, total_cents, cost_cents, created_at)
     SELECT 'yri' || i, ?, ?, 'yr' || i, 'yv' || ((i * 12 * ${y.linesPerOrder}) % ${y.variants}), 'MAIN', 20000, 10000, 250, 500, 150, ${at('i * 12', 86_400)} FROM n`,
    [B, D],
  );
  await execute(
    `${n(y.returns)} INSERT INTO payments (id, business_id, device_id, order_id, method, amount_cents, created_at)
     SELECT 'yrp' || i, ?, ?, 'yr' || i, 'cash', 500, ${at('i * 12', 86_400)} FROM n`,
    [B, D],
  );
  const invoiceStep = Math.floor((y.orders * step) / y.invoices);
  const invoiceAt = (index: string, offset = 0) => `datetime('${start}', '+' || (${index} * ${invoiceStep} + ${offset}) || ' seconds')`;
  const invoiceTotal = 1_000 * y.linesPerInvoice;
  await execute(
    `${n(y.invoices)} INSERT INTO sales_invoices (id, business_id, device_id, invoice_no, customer_id, type, status, subtotal_cents, total_cents, paid_cents, created_at)
     SELECT 'yi' || i, ?, ?, 'INV-' || i, 'yc' || (i % ${y.customers}), 'invoice', CASE WHEN i % 5 = 4 THEN 'draft' ELSE 'confirmed' END,
       ${invoiceTotal}, ${invoiceTotal}, 1000, ${invoiceAt('i')} FROM n`,
    [B, D],
  );
  for (let k = 0; k < y.linesPerInvoice; k += 1) {
    await execute(
      `${n(y.invoices)} INSERT INTO sales_invoice_items (id, business_id, device_id, invoice_id, variant_id, batch_no, qty, unit_factor, price_cents, total_cents, cost_cents, created_at)
       SELECT 'yii' || i || '-' || ${k}, ?, ?, 'yi' || i, 'yv' || ((i + ${k}) % ${y.variants}), 'MAIN', 40000, 10000, 250, 1000, 150, ${invoiceAt('i')} FROM n`,
      [B, D],
    );
  }
  await execute(
    `${n(y.creditNotes)} INSERT INTO sales_invoices (id, business_id, device_id, invoice_no, customer_id, type, ref_invoice_id, status, subtotal_cents, total_cents, created_at)
     SELECT 'ycn' || i, ?, ?, 'CN-' || i, 'yc' || ((i * 10) % ${y.customers}), 'credit_note', 'yi' || (i * 10), 'confirmed', 1000, 1000, ${invoiceAt('i * 10', 86_400)} FROM n`,
    [B, D],
  );
  await execute(
    `${n(y.creditNotes)} INSERT INTO sales_invoice_items (id, business_id, device_id, invoice_id, variant_id, batch_no, qty, unit_factor, price_cents, total_cents, cost_cents, created_at)
     SELECT 'ycni' || i, ?, ?, 'ycn' || i, 'yv' || ((i * 10) % ${y.variants}), 'MAIN', 40000, 10000, 250, 1000, 150, ${invoiceAt('i * 10', 86_400)} FROM n`,
    [B, D],
  );
}
