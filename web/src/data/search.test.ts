/**
 * The search definitions against a database built by the real migration
 * list: every source's fragments run in the statements the search runtime
 * builds from them (with their INDEXED BY hints), the result columns say what
 * they should, and the objects of the retired search index are removed.
 */
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { getRawDbConnection, resetDbConnection, type PlainHandle } from './database';
import { runMigrationsWithReport } from './migrate';
import { MIGRATIONS } from './migrations';
import { retiredSearchDropSql, retiredSearchObjectNames } from './retiredSearch';
import {
  ALL_SEARCH_SOURCES,
  DOCUMENT_SEARCH_KINDS,
  DOCUMENT_SEARCH_SOURCES,
  SEARCH_SOURCES,
  searchHintIndexes,
  searchSourceByKind,
  SQUASH,
  squashSql,
  type SearchSource,
} from './search';

startFileNativeServer();

const BIZ = 'biz-1';
const S = { business_id: BIZ, device_id: 'dev-1' };
type Row = Record<string, unknown>;

let db: PlainHandle;

async function insert(table: string, row: Row): Promise<void> {
  const names = Object.keys(row);
  await db.execute(
    `INSERT INTO ${table} (${names.join(', ')}) VALUES (${names.map(() => '?').join(', ')})`,
    Object.values(row),
  );
}

/** One arm as the runtime builds it: the source's select, a hint, its where and the arm's condition. */
function arm(source: SearchSource, condition: string, hint: string | null, order = ''): string {
  const from = hint ? `${source.from} INDEXED BY ${hint}` : source.from;
  return `SELECT ${source.select} FROM ${from} ${source.join ?? ''} WHERE ${source.where} AND (${condition}) ${order} LIMIT 60`;
}

function textCondition(match: SearchSource['text'][number]): string {
  const like = `${squashSql(match.col, match.squash)} LIKE ?`;
  return match.partial ? `${match.col} IS NOT NULL AND ${like}` : like;
}

const run = (statement: string, values: unknown[]) => db.select(statement, values);
const titles = async (statement: string, values: unknown[]) => (await run(statement, values)).map((r) => r.title);

beforeAll(async () => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  switchToFreshDatabase();
  resetDbConnection();
  db = await getRawDbConnection();
  await runMigrationsWithReport(MIGRATIONS);
  await insert('businesses', { id: BIZ, name: 'Shop' });
  await insert('brands', { id: 'br-1', ...S, name: 'Tapal', search_name: 'tapal' });
  await insert('product_categories', { id: 'cat-1', ...S, name: 'Tea', search_name: 'tea' });
  await insert('products', { id: 'p-both', ...S, name: 'Danedar', search_name: 'danedar', brand_id: 'br-1', category_id: 'cat-1' });
  await insert('products', { id: 'p-brand', ...S, name: 'Family', search_name: 'family', brand_id: 'br-1' });
  await insert('products', { id: 'p-none', ...S, name: 'Loose', search_name: 'loose' });
  await insert('variants', { id: 'v-1', ...S, product_id: 'p-both', sku: 'TP-1', search_name: 'danedar tp1', search_sku: 'tp-1', search_barcode: '8901', search_barcodes: '|91234|' });
  await insert('customers', { id: 'cu-1', ...S, name: 'Bilal Traders', search_name: 'bilal traders', phone: '0300-1234567' });
  await insert('suppliers', { id: 's-1', ...S, name: 'Mills', search_name: 'mills' });
  await insert('expense_categories', { id: 'ec-1', ...S, name: 'Rent' });
  await insert('expenses', { id: 'e-vendor', ...S, amount_cents: 10, vendor_name: 'Landlord', category_id: 'ec-1' });
  await insert('expenses', { id: 'e-category', ...S, amount_cents: 10, vendor_name: '  ', category_id: 'ec-1' });
  await insert('expenses', { id: 'e-bare', ...S, amount_cents: 10 });
  await insert('sales_invoices', { id: 'i-cancel', ...S, customer_id: 'cu-1', invoice_no: 'INV-1', status: 'cancelled', total_cents: 100 });
  await insert('sales_invoices', { id: 'i-credit', ...S, customer_id: 'cu-1', invoice_no: 'CR-1', type: 'credit_note', total_cents: 100 });
  await insert('sales_invoices', { id: 'i-paid', ...S, customer_id: 'cu-1', invoice_no: 'INV-2', total_cents: 100, paid_cents: 60, advance_cents: 40 });
  await insert('sales_invoices', { id: 'i-part', ...S, customer_id: 'cu-1', invoice_no: 'INV-3', total_cents: 100, advance_cents: 1 });
  await insert('sales_invoices', { id: 'i-unpaid', ...S, customer_id: 'cu-1', invoice_no: 'INV-4', total_cents: 100 });
  await insert('orders', { id: 'o-paid', ...S, order_no: 'REC-12', total_cents: 100, paid_cents: 100 });
  await insert('orders', { id: 'o-credit', ...S, order_no: 'REC-13', total_cents: 100, paid_cents: 40, customer_id: 'cu-1' });
  await insert('orders', { id: 'o-void', ...S, order_no: 'REC-14', status: 'voided' });
  await insert('orders', { id: 'o-rtn', ...S, order_no: 'RTN-1', type: 'return', ref_order_id: 'o-paid' });
  await insert('orders', { id: 'o-rtn-void', ...S, order_no: 'RTN-2', type: 'return', status: 'voided' });
  await insert('orders', { id: 'o-buyer', ...S, order_no: 'REC-15', buyer_name: 'Walk In', search_buyer: 'walk in|03001234567|923001234567' });
  await insert('purchases', { id: 'pu-numbered', ...S, supplier_id: 's-1', invoice_no: 'PUR-7' });
  await insert('purchases', { id: 'pu-bare-0001', ...S, supplier_id: 's-1', invoice_no: ' ' });
  await insert('customer_transactions', { id: 'ct-plain-0001', ...S, customer_id: 'cu-1', type: 'payment', amount_cents: 5 });
  await insert('customer_transactions', { id: 'ct-numbered', ...S, customer_id: 'cu-1', type: 'payment', amount_cents: 5, txn_no: 'CTX-1' });
}, 60_000);

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('squash sets', () => {
  it('nests one replace() per character, the apostrophe doubled in its literal', () => {
    const name = squashSql('x', SQUASH.name);
    expect(name.match(/replace\(/g)).toHaveLength(7);
    expect(name).toContain("''''");
  });

  it.each([
    ['blank', SQUASH.blank, 'tea  leaf', 'tealeaf'],
    ['code', SQUASH.code, 'tp-1_ a', 'tp1a'],
    ['name', SQUASH.name, "o'brien-ali_x.y, z@shop", 'obrienalixyzshop'],
    ['phone', SQUASH.phone, '+92 (300) 123-4567./', '923001234567'],
    ['number', SQUASH.number, 'INV-12 /3_4#', 'INV1234'],
    ['none', SQUASH.none, '|89-01 |', '|89-01 |'],
  ])('the %s set strips what it names and nothing else', async (_name, set, input, output) => {
    await expect(run(`SELECT ${squashSql('?', set)} AS s`, [input])).resolves.toEqual([{ s: output }]);
  });
});

describe('sources', () => {
  it('name every hint index once, and each exists in a migrated database', async () => {
    const hints = searchHintIndexes();
    expect(new Set(hints).size).toBe(hints.length);
    const rows = await run(
      `SELECT name FROM sqlite_master WHERE type = 'index' AND name IN (${hints.map(() => '?').join(', ')})`,
      hints,
    );
    expect(rows.map((r) => r.name).sort()).toEqual([...hints].sort());
  });

  it('search entities first, then documents, and find every party kind a document names', () => {
    expect(ALL_SEARCH_SOURCES).toEqual([...SEARCH_SOURCES, ...DOCUMENT_SEARCH_SOURCES]);
    expect(new Set(DOCUMENT_SEARCH_SOURCES.map((s) => s.kind))).toEqual(DOCUMENT_SEARCH_KINDS);
    for (const source of SEARCH_SOURCES) expect(DOCUMENT_SEARCH_KINDS.has(source.kind)).toBe(false);
    for (const doc of DOCUMENT_SEARCH_SOURCES) {
      expect(doc.partyKind && searchSourceByKind(doc.partyKind)?.kind).toBe(doc.partyKind);
    }
  });

  it.each(ALL_SEARCH_SOURCES.map((s, i) => [`${s.kind} #${i}`, s] as const))(
    '%s: yields the nine columns, and every arm runs with its hint',
    async (_label, source) => {
      const rows = await run(`SELECT ${source.select} FROM ${source.from} ${source.join ?? ''} WHERE ${source.where}`, [BIZ]);
      for (const row of rows) {
        expect(Object.keys(row)).toEqual(['kind', 'entity_id', 'title', 'subtitle', 'code', 'amount_cents', 'ts', 'status', 'extra']);
        expect(row.kind).toBe(source.kind);
        if (row.extra !== null) expect(typeof row.extra === 'string' && typeof JSON.parse(row.extra)).toBe('object');
      }
      // Another business's rows never match.
      await expect(run(`SELECT ${source.select} FROM ${source.from} ${source.join ?? ''} WHERE ${source.where}`, ['biz-2'])).resolves.toEqual([]);

      for (const match of source.text) await run(arm(source, textCondition(match), match.index), [BIZ, '%a%']);
      if (source.numberCol) {
        const hint = source.numberIndex ?? null;
        await run(arm(source, `${source.numberCol} >= ? AND ${source.numberCol} < ?`, hint), [BIZ, 'INV', 'INV\uffff']);
        await run(
          arm(source, `${source.numberCol} IS NOT NULL AND ${squashSql(source.numberCol, SQUASH.number)} LIKE ?`, hint, `ORDER BY ${source.numberCol} DESC`),
          [BIZ, '%12%'],
        );
      }
      if (source.partyCol && source.partyKind) {
        const party = searchSourceByKind(source.partyKind);
        if (!party) throw new Error(`no source for ${source.partyKind}`);
        const byName = party.text.map(textCondition).join(' OR ');
        const partyValues = party.text.map(() => '%bilal%');
        await run(
          arm(
            source,
            `${source.partyCol} IN (SELECT ${party.alias}.id FROM ${party.from} WHERE ${party.where} AND (${byName}) LIMIT 25)`,
            source.partyIndex ?? null,
            `ORDER BY ${source.alias}.created_at DESC`,
          ),
          [BIZ, BIZ, ...partyValues],
        );
      }
    },
  );
});

describe('result columns', () => {
  const source = (kind: string, index = 0) => {
    const found = ALL_SEARCH_SOURCES.filter((s) => s.kind === kind)[index];
    if (!found) throw new Error(`no ${kind} source`);
    return found;
  };
  const all = (s: SearchSource) => `SELECT ${s.select} FROM ${s.from} ${s.join ?? ''} WHERE ${s.where} ORDER BY entity_id`;

  it('match a fenced barcode list only on a whole element', async () => {
    const variant = source('variant');
    const fenced = variant.text.find((m) => m.col === 'v.search_barcodes');
    if (!fenced) throw new Error('no fenced match');
    await expect(titles(arm(variant, textCondition(fenced), fenced.index), [BIZ, '%|123|%'])).resolves.toEqual([]);
    await expect(titles(arm(variant, textCondition(fenced), fenced.index), [BIZ, '%|91234|%'])).resolves.toEqual(['Danedar']);
  });

  it('give a product brand and category joined, either alone, or nothing', async () => {
    const rows = await run(all(source('product')), [BIZ]);
    expect(rows.map((r) => [r.entity_id, r.subtitle])).toEqual([
      ['p-both', 'Tapal • Tea'],
      ['p-brand', 'Tapal'],
      ['p-none', null],
    ]);
  });

  it('title an expense by vendor, else category, else "Expense"', async () => {
    const rows = await run(all(source('expense')), [BIZ]);
    expect(rows.map((r) => [r.entity_id, r.title, r.subtitle])).toEqual([
      ['e-bare', 'Expense', null],
      ['e-category', 'Rent', null],
      ['e-vendor', 'Landlord', 'Rent'],
    ]);
  });

  it('derive invoice settlement from paid plus advance', async () => {
    const rows = await run(all(source('invoice')), [BIZ]);
    expect(rows.map((r) => [r.entity_id, r.status])).toEqual([
      ['i-cancel', 'cancelled'],
      ['i-credit', 'credit_note'],
      ['i-paid', 'paid'],
      ['i-part', 'partial'],
      ['i-unpaid', 'unpaid'],
    ]);
  });

  it('mark receipts as voided returns, returns, their own status or credit', async () => {
    const rows = await run(all(source('order')), [BIZ]);
    expect(rows.map((r) => [r.entity_id, r.status, r.subtitle])).toEqual([
      ['o-buyer', null, 'Walk In'],
      ['o-credit', 'credit', 'Bilal Traders'],
      ['o-paid', null, null],
      ['o-rtn', 'return', null],
      ['o-rtn-void', 'voided', null],
      ['o-void', 'voided', null],
    ]);
  });

  it('find a recorded buyer by phone, and never a receipt without one', async () => {
    const order = source('order');
    const [buyer] = order.text;
    if (!buyer) throw new Error('no buyer match');
    const compact = (typed: string) => `%${SQUASH.phone.reduce((text, char) => text.replaceAll(char, ''), typed)}%`;
    for (const typed of ['0300 1234567', '0300-1234567', '+923001234567']) {
      await expect(titles(arm(order, textCondition(buyer), buyer.index), [BIZ, compact(typed)])).resolves.toEqual(['REC-15']);
    }
    await expect(titles(arm(order, textCondition(buyer), buyer.index), [BIZ, '%'])).resolves.toEqual(['REC-15']);
  });

  it('title a purchase or a ledger row without a number by its kind and id', async () => {
    const purchases = await run(all(source('purchase')), [BIZ]);
    expect(purchases.map((r) => r.title)).toEqual(['PUR pu-bare-', 'PUR-7']);
    const ledger = await run(all(source('ledger')), [BIZ]);
    expect(ledger.map((r) => [r.title, r.extra])).toEqual([
      ['CTX-1', '{"customer_id":"cu-1","side":"customer"}'],
      ['PAYMENT ct-plain', '{"customer_id":"cu-1","side":"customer"}'],
    ]);
  });
});

describe('retired search objects', () => {
  it('are 31 names, each dropped once with IF EXISTS', () => {
    expect(retiredSearchObjectNames).toHaveLength(31);
    expect(new Set(retiredSearchObjectNames).size).toBe(31);
    expect(retiredSearchDropSql).toHaveLength(31);
    const dropped = retiredSearchDropSql.map((s) => /^DROP (?:TRIGGER|TABLE|INDEX) IF EXISTS (\w+)$/.exec(s)?.[1]);
    expect(new Set(dropped)).toEqual(new Set(retiredSearchObjectNames));
    expect(MIGRATIONS.find((m) => m.version === 22)?.sql).toEqual(retiredSearchDropSql);
  });

  it('left by an old build are all gone after the next start, which compacts', async () => {
    const tables = ['sales_invoices', 'orders', 'purchases', 'customer_transactions', 'supplier_transactions'];
    const old = [
      'CREATE TABLE search_docs (id TEXT PRIMARY KEY, scope TEXT, code TEXT, body TEXT)',
      'CREATE INDEX idx_search_docs_scope ON search_docs(scope)',
      'CREATE INDEX idx_search_docs_code ON search_docs(code)',
      "CREATE VIRTUAL TABLE search_fts USING fts5(body, content='search_docs', tokenize='trigram')",
      'CREATE TRIGGER search_docs_ai AFTER INSERT ON search_docs BEGIN INSERT INTO search_fts(rowid, body) VALUES (new.rowid, new.body); END',
      "CREATE TRIGGER search_docs_ad AFTER DELETE ON search_docs BEGIN INSERT INTO search_fts(search_fts, rowid, body) VALUES ('delete', old.rowid, old.body); END",
      'CREATE TRIGGER search_docs_au AFTER UPDATE ON search_docs BEGIN UPDATE search_docs SET scope = scope WHERE 0; END',
      ...tables.flatMap((t) => ['no', 'tail', 'party', 'amount'].map((s) => `CREATE INDEX idx_gs_${t}_${s} ON ${t}(created_at)`)),
      "INSERT INTO search_docs (id, scope, code, body) VALUES ('d1', 'invoice', 'INV-1', 'bilal traders')",
    ];
    for (const statement of old) await db.execute(statement);
    const present = async () =>
      (
        await run(
          `SELECT name FROM sqlite_master WHERE name IN (${retiredSearchObjectNames.map(() => '?').join(', ')})`,
          [...retiredSearchObjectNames],
        )
      ).length;
    expect(await present()).toBe(31);

    const report = await runMigrationsWithReport(MIGRATIONS);
    expect(report.applied).toEqual([]);
    expect(report.vacuumed).toBe(true);
    expect(await present()).toBe(0);
  });
});
