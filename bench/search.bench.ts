/**
 * List search per keystroke over 20,000 variants in 5,000 products, at 1, 3
 * and 6 typed characters (target: within one 16 ms frame), each against the
 * bare grading loop over the same prepared rows in the same run:
 * - the catalogue page's table: the search over its four prepared fields
 *   and the ordering of the page it shows (`searchRows`, `sortRows`);
 * - the counter's picker: `buildItemPickerOptions` as the counter calls it
 *   (alternate units, stock and price), with its variants prepared once;
 * - a whole counter keystroke: the cards' list filter (`filterVariants`) and
 *   the picker, as every key runs both;
 * - the catalogue page as it asks for its search (`searchMode="includes"`).
 * Each is also given as a share of one 16 ms frame.
 * Beside them: preparing the rows once after the data changes. The one-character
 * term is the hard case: nearly every row matches, so all that is done per
 * matched row beyond grading it shows in the ratio.
 *
 * Run: cd web && npx vitest bench --run --silent=false --dir .. ../bench/search.bench.ts
 */
import { bench, describe } from 'vitest';
import type { CatalogVariant } from '../web/src/catalogue/products';
import { filterVariants } from '../web/src/pos/counter/counterItems';
import { buildItemPickerOptions, type ItemPickerVariant } from '../web/src/catalogue/itemPicker';
import { gradePreparedFields, prepareField, prepareQuery, type PreparedField } from '../web/src/ui/match/textMatch';
import { SearchFieldCache, searchRows, sortRows, type DataTableColumn, type DataTableRow } from '../web/src/ui/table/engine';

const PRODUCTS = 5_000;
const PER_PRODUCT = 4;
const PAGE_SIZE = 25;
const FRAME_MS = 16;
const RUNS = 40;
const TYPED = ['s', 'sur', 'surf e'];

const BRANDS = ['Unilever', 'Nestle', 'Shan', 'National', 'Tapal', 'Dalda', 'Olpers', 'Lipton', 'Surf', 'Peek Freans'];
const WORDS = ['Excel', 'Cooking', 'Oil', 'Tea', 'Masala', 'Biryani', 'Milk', 'Pack', 'Family', 'Gold', 'Super', 'Lemon', 'Rice', 'Soap'];
const CATEGORIES = ['Grocery', 'Beverages', 'Household', 'Dairy', 'Spices', 'Personal care'];
const SIZES = ['250g', '500g', '1kg', '1.5L'];

interface CatalogueRow {
  id: string;
  name: string;
  sku: string;
  brand: string;
  category: string;
}

const pick = <X,>(list: readonly X[], i: number): X => list[i % list.length] as X;

const catalogue: CatalogueRow[] = [];
const variants: (ItemPickerVariant & Pick<CatalogVariant, 'search_sku' | 'search_barcode' | 'search_barcodes' | 'category_id'>)[] = [];
for (let p = 0; p < PRODUCTS; p += 1) {
  const name = `${pick(BRANDS, p)} ${pick(WORDS, p * 7 + 3)} ${pick(WORDS, p * 3 + 1)} ${String(p)}`;
  for (let v = 0; v < PER_PRODUCT; v += 1) {
    const sku = `${pick(BRANDS, p).slice(0, 3).toUpperCase()}-${String(p)}-${String(v)}`;
    catalogue.push({ id: `v${String(p)}-${String(v)}`, name: `${name} ${pick(SIZES, v)}`, sku, brand: pick(BRANDS, p), category: pick(CATEGORIES, p) });
    variants.push({
      id: `p${String(p)}`,
      variant_id: `v${String(p)}-${String(v)}`,
      product_name: name,
      sku,
      search_name: `${name} ${pick(SIZES, v)}`.toLowerCase(),
      search_sku: sku.toLowerCase(),
      search_barcode: `896${String(1_000_000 + p * PER_PRODUCT + v)}`,
      search_barcodes: null,
      category_id: null,
      tags: null,
      is_serialized: false,
      track_quantity: true,
      track_batches: false,
      base_unit: 'pcs',
      alt_units: v === 0 ? JSON.stringify([{ unit: 'BOX', factor: 12 }]) : null,
      price_cents: 100_00 + p,
      qty: (p * 13) % 40,
    });
  }
}

const CATALOGUE_FIELDS = ['name', 'sku', 'brand', 'category'] as const;
const rows: DataTableRow<CatalogueRow>[] = catalogue.map((original, index) => ({ id: original.id, index, original }));
const columnOf = (id: string): DataTableColumn<CatalogueRow> | undefined =>
  (CATALOGUE_FIELDS as readonly string[]).includes(id)
    ? ({ id, columnDef: { accessorKey: id }, getValue: (row: CatalogueRow) => row[id as keyof CatalogueRow] } as unknown as DataTableColumn<CatalogueRow>)
    : undefined;

/**
 * Each run is a new keystroke: the matcher keeps the last query it prepared and each field its last grade,
 * so a run first prepares another text (a few microseconds, in every figure alike).
 */
const newKeystroke = () => prepareQuery('\u0000');

function time(runs: number, work: () => unknown): number {
  work();
  const each: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    work();
    each.push(performance.now() - start);
  }
  each.sort((a, b) => a - b);
  return each[each.length >> 1] ?? Number.NaN;
}

const ms = (x: number) => x.toFixed(2);
const report: string[] = [];

// ---- preparing once

const prepareStart = performance.now();
const prepared = new SearchFieldCache<CatalogueRow>().fieldsOfRows(rows, CATALOGUE_FIELDS, columnOf);
const prepareMs = performance.now() - prepareStart;
const pickerFields: PreparedField[][] = variants.map((v) =>
  [
    { value: v.product_name, weight: 1 },
    { value: v.sku, weight: 1.06 },
    { value: v.search_name, weight: 0.95 },
  ].flatMap(({ value, weight }) => (value ? [prepareField(value, weight)] : [])),
);
const pickerPrepareStart = performance.now();
buildItemPickerOptions('a', variants, { includeAltUnits: true, showStock: true, showPrice: true, alwaysShowProduct: false });
const pickerPrepareMs = performance.now() - pickerPrepareStart;

const bareLoop = (fields: readonly PreparedField[][], text: string) => () => {
  newKeystroke();
  const query = prepareQuery(text);
  let matched = 0;
  for (const list of fields) if (gradePreparedFields(list, query).score > 0) matched += 1;
  return matched;
};

const catalogueKey = (text: string) => () => {
  newKeystroke();
  const searched = searchRows(rows, prepareQuery(text), 'score', (row) => prepared[row.index] ?? []);
  return sortRows(searched.rows, [], columnOf, searched.scores, PAGE_SIZE);
};

const counterKey = (text: string) => () => {
  newKeystroke();
  return buildItemPickerOptions(text, variants, { includeAltUnits: true, showStock: true, showPrice: true, alwaysShowProduct: false });
};

/** What one key at the counter runs: the cards' filter and the picker's options. */
const counterCards = variants as unknown as CatalogVariant[];
const wholeCounterKey = (text: string) => () => {
  newKeystroke();
  return [filterVariants(counterCards, text, null).length, buildItemPickerOptions(text, variants, { includeAltUnits: true, showStock: true, showPrice: true, alwaysShowProduct: false })];
};

/** The catalogue page: it asks for "includes", a row passing on one field alone. */
const catalogueIncludesKey = (text: string) => () => {
  newKeystroke();
  const searched = searchRows(rows, prepareQuery(text), 'includes', (row) => prepared[row.index] ?? []);
  return sortRows(searched.rows, [], columnOf, searched.scores, PAGE_SIZE);
};
const ofFrame = (x: number) => `${(x / FRAME_MS).toFixed(2)} of a ${String(FRAME_MS)} ms frame`;

report.push(
  `preparing the catalogue table's search fields of ${String(rows.length)} variants once: ${ms(prepareMs)} ms`,
  `preparing the counter picker's ${String(variants.length)} variants once (with its first key): ${ms(pickerPrepareMs)} ms`,
);
for (const text of TYPED) {
  const label = `${String(text.length)} character${text.length === 1 ? '' : 's'} (${JSON.stringify(text)})`;
  const catalogueBare = time(RUNS, bareLoop(prepared, text));
  const catalogueMs = time(RUNS, catalogueKey(text));
  const counterBare = time(RUNS, bareLoop(pickerFields, text));
  const counterMs = time(RUNS, counterKey(text));
  report.push(
    `catalogue search, ${label}: ${ms(catalogueMs)} ms = ${(catalogueMs / catalogueBare).toFixed(2)}x the bare grading loop ${ms(catalogueBare)} ms (target under ${String(FRAME_MS)} ms)`,
    `counter picker search, ${label}: ${ms(counterMs)} ms = ${(counterMs / counterBare).toFixed(2)}x the bare grading loop ${ms(counterBare)} ms (target under ${String(FRAME_MS)} ms)`,
  );
  const wholeMs = time(RUNS, wholeCounterKey(text));
  const includesMs = time(RUNS, catalogueIncludesKey(text));
  report.push(
    `counter keystroke (cards' filter and picker), ${label}: ${ms(wholeMs)} ms = ${ofFrame(wholeMs)}`,
    `catalogue page search ("includes"), ${label}: ${ms(includesMs)} ms = ${ofFrame(includesMs)}`,
  );
}
console.log(`\n${report.join('\n')}\n`);

describe('list search per keystroke, 3 characters', () => {
  bench('catalogue table: search and the page shown', catalogueKey('sur'));
  bench('catalogue table: bare grading loop (baseline)', bareLoop(prepared, 'sur'));
  bench('counter picker: options', counterKey('sur'));
  bench('counter picker: bare grading loop (baseline)', bareLoop(pickerFields, 'sur'));
});
