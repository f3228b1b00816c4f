/**
 * What the global search may query. The search owns no storage: it reads the
 * real tables through indexes that exist for other reasons, with the SQL
 * fragments defined here. The runtime (query normalisation, arms, scoring)
 * lives with the shell; this module only states the sources and the few
 * operations over them, plus the objects an earlier search index left behind.
 */
import { foldArabicTextSql } from '../lib/arabicLetters';

export type EntitySearchKind =
  | 'variant'
  | 'product'
  | 'customer'
  | 'supplier'
  | 'brand'
  | 'category'
  | 'promotion'
  | 'user'
  | 'account'
  | 'expense'
  | 'serial';

export type DocumentSearchKind = 'invoice' | 'order' | 'purchase' | 'exchange' | 'ledger';

export type SearchKind = EntitySearchKind | DocumentSearchKind;

/** One column matched against the typed text. */
export interface SearchTextMatch {
  /** An SQL expression over the source's alias. */
  readonly col: string;
  /** An index on that expression usable in INDEXED BY, or null. */
  readonly index: string | null;
  /** Characters removed from `col` before matching, in order. */
  readonly squash: readonly string[];
  /** True when `index` is partial on `col` IS NOT NULL: the query must state that test itself. */
  readonly partial?: boolean;
}

export interface SearchSource {
  readonly kind: SearchKind;
  /** Table and alias, e.g. "variants v". */
  readonly from: string;
  readonly alias: string;
  /** JOIN clauses that follow `from` (and its INDEXED BY, when a hint is used). */
  readonly join?: string;
  /** Exactly nine columns: kind, entity_id, title, subtitle, code, amount_cents, ts, status, extra. */
  readonly select: string;
  /** The base condition: one parameter, the business id; soft-deleted rows never match. */
  readonly where: string;
  readonly text: readonly SearchTextMatch[];
  /** Document sources only: the document number column and its hint index. */
  readonly numberCol?: string;
  readonly numberIndex?: string | null;
  /** Lower-case number prefixes that mark a query as a number search. */
  readonly numberPrefixes?: readonly string[];
  /** Document sources only: the column naming the party, whose source finds parties by name. */
  readonly partyCol?: string;
  readonly partyKind?: 'customer' | 'supplier';
  readonly partyIndex?: string;
}

/** Squash sets: what is stripped from a column before it is matched. */
export const SQUASH = {
  /** Barcodes and serial numbers are stored already stripped. */
  none: [],
  /** Search-token names. */
  blank: [' '],
  /** SKUs and promotion codes. */
  code: [' ', '-', '_'],
  /** Raw names, e-mail addresses, account names. */
  name: [' ', '-', '_', '.', ',', "'", '@'],
  /** Phone numbers and buyer keys. */
  phone: [' ', '-', '(', ')', '+', '.', '/'],
  /** Document numbers, references, account codes. */
  number: ['-', ' ', '/', '_', '#'],
} as const satisfies Record<string, readonly string[]>;

function sqlText(value: string): string {
  return `'${value.replaceAll("'", "''")}'`;
}

/** Wraps `expression` in one replace() per character of `set`, in order. */
export function squashSql(expression: string, set: readonly string[]): string {
  return set.reduce((inner, char) => `replace(${inner}, ${sqlText(char)}, '')`, expression);
}

export const INVOICE_PAYMENT_STATUS_SQL =
  "CASE WHEN i.status = 'cancelled' THEN 'cancelled' WHEN i.type = 'credit_note' THEN 'credit_note' " +
  "WHEN i.paid_cents + i.advance_cents >= i.total_cents THEN 'paid' " +
  "WHEN i.paid_cents + i.advance_cents > 0 THEN 'partial' ELSE 'unpaid' END";

export const PURCHASE_PAYMENT_STATUS_SQL =
  "CASE WHEN pu.status = 'cancelled' THEN 'cancelled' WHEN pu.type = 'credit_note' THEN 'credit_note' " +
  "WHEN pu.paid_cents + pu.advance_cents >= pu.total_cents THEN 'paid' " +
  "WHEN pu.paid_cents + pu.advance_cents > 0 THEN 'partial' ELSE 'unpaid' END";

/**
 * A name kept only as typed, in the form typed search compares: lower case,
 * and Arabic script folded as the typed text is.
 */
function savedName(column: string): string {
  return foldArabicTextSql(`lower(${column})`);
}

/** A joined name as a subtitle: NULL when missing or blank. */
function nameOrNull(column: string): string {
  return `NULLIF(TRIM(COALESCE(${column}, '')), '')`;
}

/** `extra` as a JSON object whose keys are the columns of the same name. */
function extraOf(alias: string, keys: readonly string[]): string {
  return `json_object(${keys.map((key) => `'${key}', ${alias}.${key}`).join(', ')})`;
}

interface Columns {
  title: string;
  subtitle: string;
  code: string;
  amount: string;
  ts: string;
  status: string;
  extra: string;
}

/** The nine result columns, always in the same order. */
function selectList(kind: SearchKind, alias: string, c: Columns): string {
  return [
    `'${kind}' AS kind`,
    `${alias}.id AS entity_id`,
    `${c.title} AS title`,
    `${c.subtitle} AS subtitle`,
    `${c.code} AS code`,
    `${c.amount} AS amount_cents`,
    `${c.ts} AS ts`,
    `${c.status} AS status`,
    `${c.extra} AS extra`,
  ].join(', ');
}

function baseWhere(alias: string, extra?: string): string {
  const base = `${alias}.business_id = ? AND ${alias}.deleted_at IS NULL`;
  return extra ? `${base} AND ${extra}` : base;
}

function inactive(alias: string, label = 'inactive'): string {
  return `CASE WHEN ${alias}.active = 0 THEN '${label}' ELSE NULL END`;
}

const brandName = nameOrNull('b.name');
const categoryName = nameOrNull('c.name');
const vendorName = nameOrNull('e.vendor_name');
const expenseCategoryName = nameOrNull('ec.name');

/** Entity sources, in the order the search runs them. */
export const SEARCH_SOURCES: readonly SearchSource[] = [
  {
    kind: 'variant',
    from: 'variants v',
    alias: 'v',
    join: 'JOIN products p ON p.id = v.product_id LEFT JOIN brands b ON b.id = p.brand_id',
    select: selectList('variant', 'v', {
      title: 'p.name',
      subtitle: brandName,
      code: 'v.sku',
      amount: 'v.price_cents',
      ts: 'v.created_at',
      status: "CASE WHEN v.active = 0 THEN 'inactive' WHEN v.is_sellable = 0 THEN 'not_sellable' ELSE NULL END",
      extra: extraOf('v', ['product_id', 'track_batches', 'is_serialized', 'wholesale_price_cents']),
    }),
    where: baseWhere('v'),
    text: [
      { col: 'v.search_name', index: 'idx_variants_search_name', squash: SQUASH.blank },
      { col: 'v.search_sku', index: 'idx_variants_search_sku', squash: SQUASH.code },
      { col: 'v.search_barcode', index: 'idx_variants_search_barcode', squash: SQUASH.none },
      { col: 'v.search_barcodes', index: 'idx_variants_search_barcodes', squash: SQUASH.none },
    ],
  },
  {
    kind: 'product',
    from: 'products p',
    alias: 'p',
    join: 'LEFT JOIN brands b ON b.id = p.brand_id LEFT JOIN product_categories c ON c.id = p.category_id',
    select: selectList('product', 'p', {
      title: 'p.name',
      subtitle: `CASE WHEN ${brandName} IS NOT NULL AND ${categoryName} IS NOT NULL THEN ${brandName} || ' • ' || ${categoryName} ELSE COALESCE(${brandName}, ${categoryName}) END`,
      code: 'NULL',
      amount: 'NULL',
      ts: 'p.created_at',
      status: inactive('p'),
      extra: 'NULL',
    }),
    where: baseWhere('p'),
    text: [{ col: 'p.search_name', index: 'idx_products_search_name', squash: SQUASH.blank }],
  },
  {
    kind: 'customer',
    from: 'customers cu',
    alias: 'cu',
    join: 'LEFT JOIN regions r ON r.id = cu.region_id',
    select: selectList('customer', 'cu', {
      title: 'cu.name',
      subtitle: nameOrNull('r.name'),
      code: 'cu.phone',
      amount: 'NULL',
      ts: 'cu.created_at',
      status: inactive('cu'),
      extra: 'NULL',
    }),
    where: baseWhere('cu'),
    text: [
      { col: 'cu.search_name', index: 'idx_customers_search_name', squash: SQUASH.blank },
      { col: 'cu.phone', index: null, squash: SQUASH.phone },
    ],
  },
  {
    kind: 'supplier',
    from: 'suppliers s',
    alias: 's',
    join: 'LEFT JOIN regions r ON r.id = s.region_id',
    select: selectList('supplier', 's', {
      title: 's.name',
      subtitle: nameOrNull('r.name'),
      code: 's.phone',
      amount: 'NULL',
      ts: 's.created_at',
      status: inactive('s'),
      extra: 'NULL',
    }),
    where: baseWhere('s'),
    text: [
      { col: 's.search_name', index: 'idx_suppliers_search_name', squash: SQUASH.blank },
      { col: 's.phone', index: null, squash: SQUASH.phone },
    ],
  },
  {
    kind: 'brand',
    from: 'brands b',
    alias: 'b',
    select: selectList('brand', 'b', {
      title: 'b.name',
      subtitle: 'NULL',
      code: 'NULL',
      amount: 'NULL',
      ts: 'b.created_at',
      status: inactive('b'),
      extra: 'NULL',
    }),
    where: baseWhere('b'),
    text: [{ col: 'b.search_name', index: 'idx_brands_search_name', squash: SQUASH.blank }],
  },
  {
    kind: 'category',
    from: 'product_categories c',
    alias: 'c',
    select: selectList('category', 'c', {
      title: 'c.name',
      subtitle: 'NULL',
      code: 'NULL',
      amount: 'NULL',
      ts: 'c.created_at',
      status: inactive('c'),
      extra: 'NULL',
    }),
    where: baseWhere('c'),
    text: [{ col: 'c.search_name', index: 'idx_pcat_search_name', squash: SQUASH.blank }],
  },
  {
    kind: 'promotion',
    from: 'promotions pm',
    alias: 'pm',
    select: selectList('promotion', 'pm', {
      title: 'pm.name',
      subtitle: nameOrNull('pm.description'),
      code: 'pm.code',
      amount: 'NULL',
      ts: 'pm.created_at',
      status: inactive('pm', 'paused'),
      extra: 'NULL',
    }),
    where: baseWhere('pm'),
    text: [
      { col: savedName('pm.name'), index: null, squash: SQUASH.name },
      { col: "lower(COALESCE(pm.code, ''))", index: null, squash: SQUASH.code },
    ],
  },
  {
    kind: 'user',
    from: 'users u',
    alias: 'u',
    select: selectList('user', 'u', {
      title: 'u.name',
      subtitle: 'u.role',
      code: 'NULL',
      amount: 'NULL',
      ts: 'u.created_at',
      status: inactive('u'),
      extra: 'NULL',
    }),
    where: baseWhere('u'),
    text: [
      { col: savedName('u.name'), index: null, squash: SQUASH.name },
      { col: "lower(COALESCE(u.email, ''))", index: null, squash: SQUASH.name },
    ],
  },
  {
    kind: 'account',
    from: 'ledger_accounts a',
    alias: 'a',
    select: selectList('account', 'a', {
      title: 'a.name',
      subtitle: 'a.bank_name',
      code: 'a.code',
      amount: 'NULL',
      ts: 'a.created_at',
      status: 'a.nature',
      extra: extraOf('a', ['nature', 'payment_kind']),
    }),
    where: baseWhere('a', 'a.active = 1'),
    text: [
      { col: 'a.search_name', index: 'idx_ledgeracc_search_name', squash: SQUASH.name },
      { col: "lower(COALESCE(a.code, ''))", index: null, squash: SQUASH.number },
    ],
  },
  {
    kind: 'expense',
    from: 'expenses e',
    alias: 'e',
    join: 'LEFT JOIN expense_categories ec ON ec.id = e.category_id',
    select: selectList('expense', 'e', {
      title: `COALESCE(${vendorName}, ${expenseCategoryName}, 'Expense')`,
      subtitle: `CASE WHEN ${vendorName} IS NOT NULL THEN ${expenseCategoryName} ELSE NULL END`,
      code: 'e.reference',
      amount: 'e.amount_cents',
      ts: 'COALESCE(e.paid_at, e.created_at)',
      status: 'NULL',
      extra: extraOf('e', ['category_id']),
    }),
    where: baseWhere('e'),
    text: [
      { col: savedName("COALESCE(e.vendor_name, '')"), index: null, squash: SQUASH.name },
      { col: "lower(COALESCE(e.reference, ''))", index: null, squash: SQUASH.number },
    ],
  },
  {
    kind: 'serial',
    from: 'serial_units su',
    alias: 'su',
    join: 'LEFT JOIN variants v ON v.id = su.variant_id LEFT JOIN products p ON p.id = v.product_id',
    select: selectList('serial', 'su', {
      title: "COALESCE(NULLIF(su.serial_no, ''), 'Unit ' || substr(su.id, 1, 8))",
      subtitle: nameOrNull('p.name'),
      code: 'su.serial_no',
      amount: 'su.cost_cents',
      ts: 'su.created_at',
      status: 'su.status',
      extra: "json_object('variant_id', su.variant_id, 'sku', v.sku)",
    }),
    where: baseWhere('su'),
    text: [{ col: 'su.search_serial', index: 'idx_sunit_search', squash: SQUASH.none }],
  },
];

const exchangeStatus = "CASE WHEN x.status = 'cancelled' THEN 'cancelled' ELSE NULL END";

/** Document sources, searched after the entity sources. */
export const DOCUMENT_SEARCH_SOURCES: readonly SearchSource[] = [
  {
    kind: 'invoice',
    from: 'sales_invoices i',
    alias: 'i',
    join: 'LEFT JOIN customers cu ON cu.id = i.customer_id',
    select: selectList('invoice', 'i', {
      title: 'i.invoice_no',
      subtitle: nameOrNull('cu.name'),
      code: 'i.invoice_no',
      amount: 'i.total_cents',
      ts: 'i.created_at',
      status: INVOICE_PAYMENT_STATUS_SQL,
      extra: extraOf('i', ['customer_id', 'type']),
    }),
    where: baseWhere('i'),
    text: [],
    numberCol: 'i.invoice_no',
    numberIndex: 'idx_sinv_business_invoice_no',
    numberPrefixes: ['inv', 'cr', 'sinv'],
    partyCol: 'i.customer_id',
    partyKind: 'customer',
    partyIndex: 'idx_sinv_customer',
  },
  {
    kind: 'order',
    from: 'orders o',
    alias: 'o',
    join: 'LEFT JOIN customers cu ON cu.id = o.customer_id',
    select: selectList('order', 'o', {
      title: 'o.order_no',
      subtitle: `COALESCE(${nameOrNull('cu.name')}, ${nameOrNull('o.buyer_name')})`,
      code: 'o.order_no',
      amount: 'o.total_cents',
      ts: 'o.created_at',
      status:
        "CASE WHEN o.type = 'return' AND o.status = 'voided' THEN 'voided' WHEN o.type = 'return' THEN 'return' " +
        "WHEN o.status <> 'paid' THEN o.status WHEN o.paid_cents < o.total_cents THEN 'credit' ELSE NULL END",
      extra: extraOf('o', ['customer_id', 'buyer_phone']),
    }),
    where: baseWhere('o'),
    text: [{ col: 'o.search_buyer', index: 'idx_orders_search_buyer', squash: SQUASH.phone, partial: true }],
    numberCol: 'o.order_no',
    numberIndex: 'idx_orders_business_order_no',
    numberPrefixes: ['rec', 'ord', 'rtn'],
    partyCol: 'o.customer_id',
    partyKind: 'customer',
    partyIndex: 'idx_orders_customer',
  },
  {
    kind: 'purchase',
    from: 'purchases pu',
    alias: 'pu',
    join: 'LEFT JOIN suppliers s ON s.id = pu.supplier_id',
    select: selectList('purchase', 'pu', {
      title: "COALESCE(NULLIF(TRIM(COALESCE(pu.invoice_no, '')), ''), 'PUR ' || substr(pu.id, 1, 8))",
      subtitle: nameOrNull('s.name'),
      code: 'pu.invoice_no',
      amount: 'pu.total_cents',
      ts: 'COALESCE(pu.received_at, pu.purchase_date, pu.created_at)',
      status: PURCHASE_PAYMENT_STATUS_SQL,
      extra: extraOf('pu', ['supplier_id']),
    }),
    where: baseWhere('pu'),
    text: [],
    numberCol: 'pu.invoice_no',
    numberIndex: null,
    numberPrefixes: ['pur', 'po', 'dn'],
    partyCol: 'pu.supplier_id',
    partyKind: 'supplier',
    partyIndex: 'idx_purchases_supplier',
  },
  {
    kind: 'exchange',
    from: 'exchanges x',
    alias: 'x',
    join: 'LEFT JOIN customers cu ON cu.id = x.customer_id',
    select: selectList('exchange', 'x', {
      title: 'x.exchange_no',
      subtitle: nameOrNull('cu.name'),
      code: 'x.exchange_no',
      amount: 'x.give_total_cents',
      ts: 'x.created_at',
      status: exchangeStatus,
      extra: extraOf('x', ['customer_id']),
    }),
    where: baseWhere('x', 'x.customer_id IS NOT NULL'),
    text: [],
    numberCol: 'x.exchange_no',
    numberIndex: 'idx_exch_business_no',
    numberPrefixes: ['exc'],
    partyCol: 'x.customer_id',
    partyKind: 'customer',
    partyIndex: 'idx_exch_customer',
  },
  {
    kind: 'exchange',
    from: 'exchanges x',
    alias: 'x',
    join: 'LEFT JOIN suppliers s ON s.id = x.supplier_id',
    select: selectList('exchange', 'x', {
      title: 'x.exchange_no',
      subtitle: nameOrNull('s.name'),
      code: 'x.exchange_no',
      amount: 'x.give_total_cents',
      ts: 'x.created_at',
      status: exchangeStatus,
      extra: extraOf('x', ['supplier_id']),
    }),
    where: baseWhere('x', 'x.supplier_id IS NOT NULL'),
    text: [],
    numberCol: 'x.exchange_no',
    numberIndex: 'idx_exch_business_no',
    numberPrefixes: ['exc'],
    partyCol: 'x.supplier_id',
    partyKind: 'supplier',
    partyIndex: 'idx_exch_supplier',
  },
  {
    kind: 'ledger',
    from: 'customer_transactions t',
    alias: 't',
    join: 'LEFT JOIN customers cu ON cu.id = t.customer_id',
    select: selectList('ledger', 't', {
      title: "COALESCE(t.txn_no, upper(t.type) || ' ' || substr(t.id, 1, 8))",
      subtitle: nameOrNull('cu.name'),
      code: 't.txn_no',
      amount: 't.amount_cents',
      ts: 't.created_at',
      status: 't.type',
      extra: "json_object('customer_id', t.customer_id, 'side', 'customer')",
    }),
    where: baseWhere('t'),
    text: [],
    numberCol: 't.txn_no',
    numberIndex: 'idx_ctxn_business_txn_no',
    numberPrefixes: ['ctx'],
    partyCol: 't.customer_id',
    partyKind: 'customer',
    partyIndex: 'idx_ctxn_customer',
  },
  {
    kind: 'ledger',
    from: 'supplier_transactions t',
    alias: 't',
    join: 'LEFT JOIN suppliers s ON s.id = t.supplier_id',
    select: selectList('ledger', 't', {
      title: "COALESCE(t.txn_no, upper(t.type) || ' ' || substr(t.id, 1, 8))",
      subtitle: nameOrNull('s.name'),
      code: 't.txn_no',
      amount: 't.amount_cents',
      ts: 't.created_at',
      status: 't.type',
      extra: "json_object('supplier_id', t.supplier_id, 'side', 'supplier')",
    }),
    where: baseWhere('t'),
    text: [],
    numberCol: 't.txn_no',
    numberIndex: 'idx_stxn_business_txn_no',
    numberPrefixes: ['stx'],
    partyCol: 't.supplier_id',
    partyKind: 'supplier',
    partyIndex: 'idx_stxn_supplier',
  },
];

/** Entity sources first, then documents: the order the search runs them in. */
export const ALL_SEARCH_SOURCES: readonly SearchSource[] = [...SEARCH_SOURCES, ...DOCUMENT_SEARCH_SOURCES];

export const DOCUMENT_SEARCH_KINDS: ReadonlySet<SearchKind> = new Set<DocumentSearchKind>([
  'invoice',
  'order',
  'purchase',
  'exchange',
  'ledger',
]);

/** The entity source of a kind; the party arm finds customers and suppliers through it. */
export function searchSourceByKind(kind: EntitySearchKind): SearchSource | undefined {
  return SEARCH_SOURCES.find((source) => source.kind === kind);
}

/**
 * Every index a source names for INDEXED BY, each once. Hints are used only
 * when all of them exist: SQLite rejects a whole statement that names a
 * missing index.
 */
export function searchHintIndexes(): string[] {
  const names = new Set<string>();
  for (const source of ALL_SEARCH_SOURCES) {
    for (const match of source.text) if (match.index) names.add(match.index);
    if (source.numberIndex) names.add(source.numberIndex);
    if (source.partyIndex) names.add(source.partyIndex);
  }
  return [...names];
}
