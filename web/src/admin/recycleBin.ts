/**
 * The recycle bin: soft-deleted records of 16 kinds, listed, restored or
 * purged for good, and the count of the records that still use one (the
 * delete dialogs of other screens ask it before they offer a delete).
 *
 * Rules every export keeps:
 * - Everything happens within the active business ("local" while none).
 * - Table names and conditions are fixed text of this module; only ids and
 *   the business id are bound as parameters.
 * - Restoring needs `restore_deleted`, purging `purge_deleted`, checked here
 *   against the signed-in user and not only by the page.
 * - A purge counts the references and deletes inside one transaction, and
 *   deletes only a row that is still soft-deleted: a record restored on
 *   another device, or referenced meanwhile, stays.
 */
import { sql, type SQL } from 'drizzle-orm';
import { assertNotCounter, getSignedInUser, loadRoleRegistry, logAuditAction, nowDbTime, userHasPermission } from '../access';
import { businessOrLocal } from '../access/scope';
import { db, dbSelectRaw, dbTransaction, type Db } from '../data/database';
import { clearDefaultAccountCache } from '../ledger/defaults';

export const RECYCLE_KINDS = [
  'customer',
  'supplier',
  'product',
  'variant',
  'brand',
  'category',
  'region',
  'expense',
  'expense_category',
  'promotion',
  'recipe',
  'ledger_account',
  'user',
  'role',
  'sales_invoice',
  'purchase',
] as const;

export type RecycleKind = (typeof RECYCLE_KINDS)[number];

export function isRecycleKind(value: unknown): value is RecycleKind {
  return typeof value === 'string' && (RECYCLE_KINDS as readonly string[]).includes(value);
}

/** The refusals the services throw as error messages; screens map each to its catalogue text. */
export const RECYCLE_BIN_ERRORS = {
  document: 'DOCUMENT',
  parentDeleted: 'PARENT_DELETED',
  codeTaken: 'CODE_TAKEN',
  recipeActive: 'RECIPE_ACTIVE',
  inUse: 'IN_USE',
  /** The row is not in the bin any more (restored elsewhere) or never was. */
  notDeleted: 'NOT_DELETED',
  /** The signed-in user lacks `restore_deleted` or `purge_deleted`. */
  forbidden: 'FORBIDDEN',
} as const;

export interface RecycleBinItem {
  kind: RecycleKind;
  id: string;
  label: string | null;
  detail: string | null;
  amount_cents: number | null;
  deleted_at: string;
  /** Items deleted together with it (products only). */
  children: number;
  restorable: boolean;
}

export const KIND_TABLES: Readonly<Record<RecycleKind, string>> = {
  customer: 'customers',
  supplier: 'suppliers',
  product: 'products',
  variant: 'variants',
  brand: 'brands',
  category: 'product_categories',
  region: 'regions',
  expense: 'expenses',
  expense_category: 'expense_categories',
  promotion: 'promotions',
  recipe: 'recipes',
  ledger_account: 'ledger_accounts',
  user: 'users',
  role: 'roles',
  sales_invoice: 'sales_invoices',
  purchase: 'purchases',
};

/** A place that may still point at a record: a table and a condition where every "?" is the record's id. */
export interface RecycleReference {
  table: string;
  condition: string;
}

const ref = (table: string, condition: string): RecycleReference => ({ table, condition });
const VARIANT_REFERENCES: readonly [string, string][] = [
  ['order_items', 'variant_id'],
  ['purchase_items', 'variant_id'],
  ['sales_invoice_items', 'variant_id'],
  ['stock_transfer_items', 'variant_id'],
  ['stock_movements', 'variant_id'],
  ['serial_units', 'variant_id'],
  ['productions', 'variant_id'],
  ['exchange_items', 'variant_id'],
  ['recipe_items', 'ingredient_variant_id'],
  ['recipes', 'variant_id'],
];

/** The role kind is counted apart: the users holding the role's key. */
export const RECYCLE_BIN_REFERENCES: Readonly<Record<Exclude<RecycleKind, 'role'>, readonly RecycleReference[]>> = {
  customer: [
    ref('orders', 'customer_id = ?'),
    ref('sales_invoices', 'customer_id = ?'),
    ref('customer_transactions', 'customer_id = ?'),
    ref('serial_units', 'sold_customer_id = ?'),
    ref('exchanges', 'customer_id = ?'),
  ],
  supplier: [ref('purchases', 'supplier_id = ?'), ref('supplier_transactions', 'supplier_id = ?'), ref('exchanges', 'supplier_id = ?')],
  variant: VARIANT_REFERENCES.map(([table, column]) => ref(table, `${column} = ?`)),
  product: VARIANT_REFERENCES.map(([table, column]) => ref(table, `${column} IN (SELECT id FROM variants WHERE product_id = ?)`)),
  brand: [ref('products', 'brand_id = ?')],
  category: [ref('products', 'category_id = ?')],
  region: [ref('customers', 'region_id = ?'), ref('suppliers', 'region_id = ?')],
  expense: [],
  expense_category: [ref('expenses', 'category_id = ?')],
  promotion: ['orders', 'order_items', 'sales_invoices', 'sales_invoice_items'].map((table) => ref(table, 'promotion_id = ?')),
  recipe: [ref('productions', 'recipe_id = ?')],
  ledger_account: [
    ...['journal_lines', 'payments', 'expenses', 'customer_transactions', 'supplier_transactions'].map((table) => ref(table, 'account_id = ?')),
    ref('exchanges', 'settle_account_id = ?'),
  ],
  user: [
    ...['orders', 'shifts', 'purchases', 'stock_movements', 'journal_entries', 'customer_transactions', 'supplier_transactions', 'productions'].map(
      (table) => ref(table, 'user_id = ?'),
    ),
    ref('sales_invoices', 'user_id = ? OR salesman_id = ?'),
    ref('expenses', 'user_id = ? OR staff_user_id = ?'),
    ref('regions', 'salesman_id = ?'),
  ],
  sales_invoice: [
    ref('customer_transactions', 'invoice_id = ?'),
    ref('stock_movements', 'ref_id = ?'),
    ref('sales_invoices', 'ref_invoice_id = ?'),
    ref('serial_units', 'sold_invoice_id = ?'),
  ],
  purchase: [
    ref('supplier_transactions', 'purchase_id = ?'),
    ref('stock_movements', 'ref_id = ?'),
    ref('purchases', 'ref_purchase_id = ?'),
    ref('serial_units', 'purchase_id = ?'),
  ],
};

/** A fixed condition with the id bound at each "?". */
function boundCondition(condition: string, id: string): SQL {
  const pieces = condition.split('?');
  const chunks: SQL[] = [];
  pieces.forEach((piece, i) => {
    chunks.push(sql.raw(piece));
    if (i < pieces.length - 1) chunks.push(sql`${id}`);
  });
  return sql.join(chunks);
}

/** One statement that sums every reference count of the record; all rows count, soft-deleted ones too. */
function usageQuery(kind: RecycleKind, id: string, businessId: string): SQL {
  if (kind === 'role') {
    return sql`SELECT COUNT(*) AS n FROM users WHERE business_id = ${businessId}
      AND role = (SELECT key FROM roles WHERE id = ${id} AND business_id = ${businessId})`;
  }
  const refs = RECYCLE_BIN_REFERENCES[kind];
  if (refs.length === 0) return sql`SELECT 0 AS n`;
  const parts = refs.map(
    (r) => sql`(SELECT COUNT(*) FROM ${sql.raw(r.table)} WHERE business_id = ${businessId} AND (${boundCondition(r.condition, id)}))`,
  );
  return sql`SELECT ${sql.join(parts, sql` + `)} AS n`;
}

async function firstNumber(conn: Db, query: SQL): Promise<number> {
  const rows = await conn.all<unknown[]>(query);
  return Number(rows[0]?.[0] ?? 0);
}

/** The number of records that still use this one (0 when the role row is not found). */
export async function countRecordUsage(kind: RecycleKind, id: string, conn: Db = db): Promise<number> {
  return firstNumber(conn, usageQuery(kind, id, await businessOrLocal()));
}

function requirePermission(key: 'restore_deleted' | 'purge_deleted'): void {
  if (!userHasPermission(getSignedInUser(), key)) throw new Error(RECYCLE_BIN_ERRORS.forbidden);
}

// ---- listing

type Row = Record<string, unknown>;
const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

const LIST_LIMIT = 200;
const VARIANT_LIMIT = 800;

// Every read names its columns: a counter's server answers bare value lists.
function deletedRows(table: string, columns: string, businessId: string, limit = LIST_LIMIT): Promise<Row[]> {
  return dbSelectRaw(
    `SELECT id, deleted_at, ${columns} FROM ${table} WHERE business_id = ? AND deleted_at IS NOT NULL ORDER BY deleted_at DESC LIMIT ${limit}`,
    [businessId],
    ['id', 'deleted_at', ...columns.split(',').map((c) => c.trim())],
  );
}

const placeholders = (n: number) => Array.from({ length: n }, () => '?').join(', ');

async function namesById(table: string, ids: readonly string[], columns: readonly string[] = ['name']): Promise<Map<string, Row>> {
  if (ids.length === 0) return new Map();
  const names = ['id', ...columns];
  const rows = await dbSelectRaw(`SELECT ${names.join(', ')} FROM ${table} WHERE id IN (${placeholders(ids.length)})`, [...ids], names);
  return new Map(rows.map((r) => [String(r.id), r]));
}

/** Ledger balances: the added types count up, every other type down; deleted rows count too. */
async function balances(table: 'customer_transactions' | 'supplier_transactions', column: string, added: readonly string[], ids: readonly string[]) {
  if (ids.length === 0) return new Map<string, number>();
  const rows = await dbSelectRaw<{ id: string; balance: number }>(
    `SELECT ${column} AS id, SUM(CASE WHEN type IN (${placeholders(added.length)}) THEN amount_cents ELSE -amount_cents END) AS balance
       FROM ${table} WHERE ${column} IN (${placeholders(ids.length)}) GROUP BY ${column}`,
    [...added, ...ids],
    ['id', 'balance'],
  );
  return new Map(rows.map((r) => [r.id, r.balance]));
}

function item(kind: RecycleKind, row: Row, label: unknown, detail: unknown = null, amount: unknown = null): RecycleBinItem {
  return {
    kind,
    id: String(row.id),
    label: text(label),
    detail: text(detail),
    amount_cents: num(amount),
    deleted_at: text(row.deleted_at) ?? '',
    children: 0,
    restorable: kind !== 'sales_invoice' && kind !== 'purchase',
  };
}

/** Every deleted record of the business, newest deletion first. */
export async function listDeletedRecords(): Promise<RecycleBinItem[]> {
  const b = await businessOrLocal();
  const [customers, suppliers, products, variants, brands, categories, regions, expenses, expenseCategories, promotions, recipes, accounts, users, roles, invoices, purchases] =
    await Promise.all([
      deletedRows('customers', 'name, phone', b),
      deletedRows('suppliers', 'name, phone', b),
      deletedRows('products', 'name', b),
      deletedRows('variants', 'product_id, sku, unit', b, VARIANT_LIMIT),
      deletedRows('brands', 'name', b),
      deletedRows('product_categories', 'name', b),
      deletedRows('regions', 'name', b),
      deletedRows('expenses', 'vendor_name, reference, amount_cents', b),
      deletedRows('expense_categories', 'name', b),
      deletedRows('promotions', 'name, code', b),
      deletedRows('recipes', 'name, variant_id', b),
      deletedRows('ledger_accounts', 'name, code', b),
      deletedRows('users', 'name, role', b),
      deletedRows('roles', 'name, key', b),
      deletedRows('sales_invoices', 'invoice_no, customer_id, total_cents', b),
      deletedRows('purchases', 'invoice_no, supplier_id, total_cents', b),
    ]);

  // Variants deleted at the very moment as their deleted product come back with it: listed under the product.
  const productById = new Map(products.map((p) => [String(p.id), p]));
  const children = new Map<string, number>();
  const ownVariants = variants.filter((v) => {
    const product = productById.get(String(v.product_id));
    if (product && product.deleted_at === v.deleted_at) {
      children.set(String(product.id), (children.get(String(product.id)) ?? 0) + 1);
      return false;
    }
    return true;
  });
  const missingProducts = [...new Set(ownVariants.map((v) => String(v.product_id)).filter((id) => !productById.has(id)))];
  const recipeVariantIds = [...new Set(recipes.map((r) => String(r.variant_id)))];
  const [otherProducts, recipeVariants, invoiceCustomers, purchaseSuppliers, customerBalances, supplierBalances] = await Promise.all([
    namesById('products', missingProducts),
    namesById('variants', recipeVariantIds, ['product_id', 'sku']),
    namesById('customers', [...new Set(invoices.map((i) => String(i.customer_id)))]),
    namesById('suppliers', [...new Set(purchases.flatMap((p) => (typeof p.supplier_id === 'string' ? [p.supplier_id] : [])))]),
    balances('customer_transactions', 'customer_id', ['invoice', 'debit_adjustment', 'order'], customers.map((c) => String(c.id))),
    balances('supplier_transactions', 'supplier_id', ['invoice', 'debit_adjustment'], suppliers.map((s) => String(s.id))),
  ]);
  const recipeProducts = await namesById(
    'products',
    [...new Set([...recipeVariants.values()].map((v) => String(v.product_id)))].filter((id) => !productById.has(id)),
  );
  const productName = (id: unknown) => productById.get(String(id))?.name ?? otherProducts.get(String(id))?.name ?? recipeProducts.get(String(id))?.name;
  const nonZero = (n: number | undefined) => (n === undefined || n === 0 ? null : n);

  const items: RecycleBinItem[] = [
    ...customers.map((r) => item('customer', r, r.name, r.phone, nonZero(customerBalances.get(String(r.id))))),
    ...suppliers.map((r) => item('supplier', r, r.name, r.phone, nonZero(supplierBalances.get(String(r.id))))),
    ...products.map((r) => ({ ...item('product', r, r.name), children: children.get(String(r.id)) ?? 0 })),
    ...ownVariants.map((r) => item('variant', r, productName(r.product_id), text(r.sku) ?? r.unit)),
    ...brands.map((r) => item('brand', r, r.name)),
    ...categories.map((r) => item('category', r, r.name)),
    ...regions.map((r) => item('region', r, r.name)),
    ...expenses.map((r) => item('expense', r, text(r.vendor_name) ?? r.reference, null, r.amount_cents)),
    ...expenseCategories.map((r) => item('expense_category', r, r.name)),
    ...promotions.map((r) => item('promotion', r, r.name, r.code)),
    ...recipes.map((r) => {
      const output = recipeVariants.get(String(r.variant_id));
      return item('recipe', r, text(r.name) ?? productName(output?.product_id), output?.sku);
    }),
    ...accounts.map((r) => item('ledger_account', r, r.name, r.code)),
    ...users.map((r) => item('user', r, r.name, r.role)),
    ...roles.map((r) => item('role', r, r.name, r.key)),
    ...invoices.map((r) => item('sales_invoice', r, r.invoice_no, invoiceCustomers.get(String(r.customer_id))?.name, r.total_cents)),
    ...purchases.map((r) => item('purchase', r, r.invoice_no, purchaseSuppliers.get(String(r.supplier_id))?.name, r.total_cents)),
  ];
  return items.sort((a, b) => (a.deleted_at < b.deleted_at ? 1 : a.deleted_at > b.deleted_at ? -1 : 0));
}

// ---- restoring

async function readOne(conn: Db, query: SQL): Promise<unknown[] | undefined> {
  return (await conn.all<unknown[]>(query))[0];
}

/** Puts a record back; throws one of the block codes when it may not come back. */
export async function restoreDeletedRecord(kind: RecycleKind, id: string): Promise<void> {
  requirePermission('restore_deleted');
  if (kind === 'user' || kind === 'role') assertNotCounter();
  if (kind === 'sales_invoice' || kind === 'purchase') throw new Error(RECYCLE_BIN_ERRORS.document);
  const b = await businessOrLocal();
  const now = nowDbTime();
  const table = sql.raw(KIND_TABLES[kind]);
  const inBusiness = sql`id = ${id} AND business_id = ${b}`;
  await dbTransaction(async (tx) => {
    switch (kind) {
      case 'product': {
        const row = await readOne(tx, sql`SELECT deleted_at FROM products WHERE ${inBusiness}`);
        const deletedAt = row?.[0];
        await tx.run(sql`UPDATE products SET deleted_at = NULL, active = 1, updated_at = ${now} WHERE ${inBusiness}`);
        // Only the items deleted with it come back; items deleted earlier on their own stay in the bin.
        if (typeof deletedAt === 'string' && deletedAt) {
          await tx.run(
            sql`UPDATE variants SET deleted_at = NULL, active = 1, updated_at = ${now}
                WHERE product_id = ${id} AND business_id = ${b} AND deleted_at = ${deletedAt}`,
          );
        }
        return;
      }
      case 'variant': {
        const parent = await readOne(tx, sql`SELECT p.deleted_at FROM variants v JOIN products p ON p.id = v.product_id WHERE v.id = ${id} AND v.business_id = ${b}`);
        if (parent?.[0]) throw new Error(RECYCLE_BIN_ERRORS.parentDeleted);
        await tx.run(sql`UPDATE variants SET deleted_at = NULL, active = 1, updated_at = ${now} WHERE ${inBusiness}`);
        return;
      }
      case 'promotion': {
        const clash = await readOne(
          tx,
          sql`SELECT 1 FROM promotions o JOIN promotions p ON p.id = ${id} AND p.business_id = ${b}
              WHERE o.business_id = ${b} AND o.id <> p.id AND o.deleted_at IS NULL AND p.code IS NOT NULL AND p.code <> '' AND o.code = p.code LIMIT 1`,
        );
        if (clash) throw new Error(RECYCLE_BIN_ERRORS.codeTaken);
        await tx.run(sql`UPDATE promotions SET deleted_at = NULL, updated_at = ${now} WHERE ${inBusiness}`);
        return;
      }
      case 'recipe': {
        const active = await readOne(
          tx,
          sql`SELECT 1 FROM recipes o JOIN recipes r ON r.id = ${id} AND r.business_id = ${b}
              WHERE o.business_id = ${b} AND o.id <> r.id AND o.variant_id = r.variant_id AND o.active = 1 AND o.deleted_at IS NULL LIMIT 1`,
        );
        if (active) throw new Error(RECYCLE_BIN_ERRORS.recipeActive);
        await tx.run(sql`UPDATE recipes SET deleted_at = NULL, active = 1, updated_at = ${now} WHERE ${inBusiness}`);
        return;
      }
      case 'user':
      case 'role':
        await tx.run(sql`UPDATE ${table} SET deleted_at = NULL, active = 1, updated_at = ${now} WHERE ${inBusiness}`);
        return;
      default:
        await tx.run(sql`UPDATE ${table} SET deleted_at = NULL, updated_at = ${now} WHERE ${inBusiness}`);
    }
  });
  if (kind === 'ledger_account') clearDefaultAccountCache();
  if (kind === 'role') await loadRoleRegistry();
  await logAuditAction('restore_deleted', kind, { entityId: id });
}

// ---- purging

/** The statements that remove the record and what belongs to it only, in order. */
function purgeStatements(kind: RecycleKind, id: string, b: string): SQL[] {
  const own = sql`business_id = ${b}`;
  switch (kind) {
    case 'product':
      return [
        sql`DELETE FROM stocks WHERE ${own} AND variant_id IN (SELECT id FROM variants WHERE product_id = ${id})`,
        sql`DELETE FROM price_list_items WHERE ${own} AND variant_id IN (SELECT id FROM variants WHERE product_id = ${id})`,
        sql`DELETE FROM variants WHERE ${own} AND product_id = ${id}`,
        sql`DELETE FROM products WHERE ${own} AND id = ${id}`,
      ];
    case 'variant':
      return [
        sql`DELETE FROM stocks WHERE ${own} AND variant_id = ${id}`,
        sql`DELETE FROM price_list_items WHERE ${own} AND variant_id = ${id}`,
        sql`DELETE FROM variants WHERE ${own} AND id = ${id}`,
      ];
    case 'recipe':
      return [sql`DELETE FROM recipe_items WHERE ${own} AND recipe_id = ${id}`, sql`DELETE FROM recipes WHERE ${own} AND id = ${id}`];
    case 'sales_invoice':
      return [sql`DELETE FROM sales_invoice_items WHERE ${own} AND invoice_id = ${id}`, sql`DELETE FROM sales_invoices WHERE ${own} AND id = ${id}`];
    case 'purchase':
      return [sql`DELETE FROM purchase_items WHERE ${own} AND purchase_id = ${id}`, sql`DELETE FROM purchases WHERE ${own} AND id = ${id}`];
    default:
      return [sql`DELETE FROM ${sql.raw(KIND_TABLES[kind])} WHERE ${own} AND id = ${id}`];
  }
}

/** Removes a soft-deleted record for good; throws "IN_USE" while anything refers to it. */
export async function purgeDeletedRecord(kind: RecycleKind, id: string): Promise<void> {
  requirePermission('purge_deleted');
  if (kind === 'user' || kind === 'role') assertNotCounter();
  const b = await businessOrLocal();
  await dbTransaction(async (tx) => {
    // Checked inside the transaction, so a restore or a new reference synchronised in between is seen.
    const row = await readOne(tx, sql`SELECT deleted_at FROM ${sql.raw(KIND_TABLES[kind])} WHERE id = ${id} AND business_id = ${b}`);
    if (!row?.[0]) throw new Error(RECYCLE_BIN_ERRORS.notDeleted);
    if ((await countRecordUsage(kind, id, tx)) > 0) throw new Error(RECYCLE_BIN_ERRORS.inUse);
    for (const statement of purgeStatements(kind, id, b)) await tx.run(statement);
  });
  if (kind === 'role') await loadRoleRegistry();
  if (kind === 'ledger_account') clearDefaultAccountCache();
  await logAuditAction('purge_deleted', kind, { entityId: id });
}
