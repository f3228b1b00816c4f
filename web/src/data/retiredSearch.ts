/**
 * What earlier builds kept of the search index in the database, which the
 * migrations remove: named apart from the search itself, so that the page's
 * entry can look for them without loading it.
 */
const RETIRED_TRIGGERS = ['search_docs_ai', 'search_docs_ad', 'search_docs_au'];
const RETIRED_FTS_TABLE = 'search_fts';
const RETIRED_FTS_SHADOWS = ['search_fts_data', 'search_fts_idx', 'search_fts_docsize', 'search_fts_config'];
const RETIRED_DOCS_TABLE = 'search_docs';
const RETIRED_DOCS_INDEXES = ['idx_search_docs_scope', 'idx_search_docs_code'];
const RETIRED_GS_INDEXES = ['sales_invoices', 'orders', 'purchases', 'customer_transactions', 'supplier_transactions'].flatMap(
  (table) => ['no', 'tail', 'party', 'amount'].map((suffix) => `idx_gs_${table}_${suffix}`),
);

/**
 * The objects of the search index that earlier builds kept in the database:
 * three triggers, the full-text table and its shadows, `search_docs` with its
 * indexes, and 20 `idx_gs_*` indexes. The migration runner looks for them at
 * every start.
 */
export const retiredSearchObjectNames: readonly string[] = [
  ...RETIRED_TRIGGERS,
  RETIRED_FTS_TABLE,
  ...RETIRED_FTS_SHADOWS,
  RETIRED_DOCS_TABLE,
  ...RETIRED_DOCS_INDEXES,
  ...RETIRED_GS_INDEXES,
];

/**
 * The statements that remove those objects, all IF EXISTS so they succeed on
 * any database. The triggers go first so no write fires them mid-way; the
 * full-text table before its shadows, which dropping it normally removes.
 */
export const retiredSearchDropSql: readonly string[] = [
  ...RETIRED_TRIGGERS.map((name) => `DROP TRIGGER IF EXISTS ${name}`),
  `DROP TABLE IF EXISTS ${RETIRED_FTS_TABLE}`,
  ...RETIRED_FTS_SHADOWS.map((name) => `DROP TABLE IF EXISTS ${name}`),
  ...RETIRED_DOCS_INDEXES.map((name) => `DROP INDEX IF EXISTS ${name}`),
  `DROP TABLE IF EXISTS ${RETIRED_DOCS_TABLE}`,
  ...RETIRED_GS_INDEXES.map((name) => `DROP INDEX IF EXISTS ${name}`),
];
