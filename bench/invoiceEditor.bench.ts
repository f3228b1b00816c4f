/**
 * One keystroke in the invoice editor on a 200-row invoice: the line
 * figures, the promotion preview, the totals with the extra tax and the
 * credit panel, beside the bare line sums (price × quantity) of the same
 * rows, as a ratio measured in the same run. The keystroke's work should
 * stay well inside a frame (16 ms).
 *
 * Run: cd web && npx vitest bench --run --dir .. ../bench/invoiceEditor.bench.ts
 */
import { bench, describe } from 'vitest';
import { evaluatePromotions, type PromotionRow } from '../web/src/catalogue/promo';
import { creditPanel, editorTotals, emptyRow, paymentFigures, promotionLines, type EditorRow } from '../web/src/invoicing/editorLines';

const ROWS = 200;

const rows: EditorRow[] = Array.from({ length: ROWS }, (_, i) => ({
  ...emptyRow(`r${i}`),
  product_name: `Product ${i}`,
  product_id: `p${i}`,
  variant_id: `v${i}`,
  qty: String(1 + (i % 7)),
  price: String(100 + i),
  discount: i % 5 === 0 ? '5' : '',
  tax_rate_bps: i % 2 === 0 ? 1_700 : null,
}));

const promotions: PromotionRow[] = [
  { id: 'pct', name: 'Ten off', type: 'percent', value: 10, applies_to: 'line', scope: 'all', channel: 'all', audience: 'all', active: true, repeats: true, priority: 0, stackable: false },
  { id: 'bill', name: 'Big order', type: 'percent', value: 2, applies_to: 'bill', scope: 'all', channel: 'all', audience: 'all', active: true, repeats: true, priority: 0, stackable: false, min_order_cents: 1_000 },
] as PromotionRow[];

const customer = { id: 'c1', region_id: null, category: null, customer_group: null, filer_status: 'non_filer', tax_number: null, sales_tax_number: null };
const taxation = { enabled: true, extraTaxEnabled: true, filerRateBps: 50, nonFilerRateBps: 100 };
let typed = 0;

/** What one keystroke recomputes, from a fresh row array as the editor's state would give. */
function keystroke(): number {
  typed = (typed + 1) % 9;
  const next = rows.slice();
  next[ROWS - 1] = { ...rows[ROWS - 1], qty: String(1 + typed) };
  const lines = promotionLines(next, 'amount', (vid) => ({ product_id: vid.replace('v', 'p'), category_id: null, brand_id: null, is_serialized: false }));
  const promo = evaluatePromotions({ channel: 'b2b', lines, customer }, promotions);
  const totals = editorTotals({ rows: next, mode: 'amount', invoiceDiscount: '', promo, taxation, customer });
  const pay = paymentFigures('partial', totals.total, 5_000, 0);
  const credit = creditPanel(5_000_000, 100_000, 0, totals.total, pay.paid, pay.debt);
  return totals.total + (credit?.exceeded ? 1 : 0);
}

/** The bare sums the keystroke's work is measured against. */
function bareSums(): number {
  let s = 0;
  for (const r of rows) s += Number(r.price) * 100 * Number(r.qty);
  return s;
}

const timeOf = (fn: () => number, runs: number): number => {
  let sink = 0;
  fn();
  const start = performance.now();
  for (let i = 0; i < runs; i++) sink += fn();
  const ms = (performance.now() - start) / runs;
  return sink === Number.NEGATIVE_INFINITY ? 0 : ms;
};

const keystrokeMs = timeOf(keystroke, 200);
const bareMs = timeOf(bareSums, 2_000);
console.log(
  `\ninvoice editor, one keystroke on ${String(ROWS)} rows: ${keystrokeMs.toFixed(3)} ms = ${(keystrokeMs / bareMs).toFixed(1)}x the bare line sums ${bareMs.toFixed(4)} ms (target under 16 ms)\n`,
);

describe(`one keystroke on a ${String(ROWS)}-row invoice`, () => {
  bench('line figures, promotion preview, extra tax, credit panel', () => {
    keystroke();
  });
  bench('bare line sums of the same rows', () => {
    bareSums();
  });
});
