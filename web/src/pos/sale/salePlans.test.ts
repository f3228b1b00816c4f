/**
 * How a sale finds its rows: every statement it sends that names rows by a
 * list of their ids finds them by the ids' key. Beside a list of more than ten
 * or so, the business a read is scoped to looks narrower to the planner (it
 * has no counts of how many rows one business holds), and a cart of twenty
 * lines walked every product of the shop.
 */
import { beforeAll, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { captureStatements, splitStatements, type StatementCapture } from '../../../test/statement-capture';
import { idListSearches } from '../../../test/plans';
import { configureHost } from '../../host';
import { createProduct } from '../../catalogue/products';
import { setCatalogueClock } from '../../catalogue/seams';
import { freshCatalogueDatabase, TEST_BUSINESS_ID } from '../../catalogue/testing';
import { db } from '../../data/database';
import { itemRowsOf, movementTotals, trackedVariants } from '../returns/returnLines';
import { createOrder } from './orders';

const server = startFileNativeServer();
silenceConsoleInEachTest();

let capture: StatementCapture;
const LINES = 20;
const variantIds: string[] = [];

beforeAll(async () => {
  const { baseUrl, token } = server();
  capture = captureStatements((url, init) => fetch(url, init), ['select', 'execute', 'tx_begin', 'tx_select', 'tx_execute']);
  configureHost({ baseUrl, token, window: 'main', fetch: capture.fetch });
  setCatalogueClock(() => new Date('2026-03-10T07:00:00Z'));
  await freshCatalogueDatabase(switchToMigratedDatabase);
  for (let i = 0; i < LINES; i += 1) {
    const { variantId } = await createProduct({ name: `Item ${String(i)}`, sku: `P${String(i)}`, price_cents: 1_000, track_quantity: true, initial_qty: 50 });
    variantIds.push(variantId);
  }
}, 60_000);

it('reads and writes the rows of a 20-line sale by their ids’ key', async () => {
  const { result, reads } = await capture.record(() =>
    createOrder({ id: crypto.randomUUID(), items: variantIds.map((id) => ({ variant_id: id, price_cents: 1_000, qty: 1 })), payment_type: 'cash' }),
  );
  expect(result.total_cents).toBe(LINES * 1_000);
  const statements = splitStatements(reads);
  // The sale's variants are read by their ids: the check has something to check.
  expect(statements.some((s) => s.sql.includes('"variants"."id" in ('))).toBe(true);
  expect(await idListSearches(statements)).toEqual([]);
});

// What a return reads of the sales it takes back, by lists of twenty keys.
const orderIds = Array.from({ length: LINES }, (_, i) => `order-${String(i)}`);
it.each<[string, () => Promise<unknown>]>([
  ['the lines of the returned sales', () => itemRowsOf(db, TEST_BUSINESS_ID, orderIds)],
  ['the stock the sales took', () => movementTotals(db, TEST_BUSINESS_ID, orderIds, 'order', 'sale')],
  ['which of the items keep stock', () => trackedVariants(db, TEST_BUSINESS_ID, variantIds)],
])('reads %s by their keys', async (_what, read) => {
  const { reads } = await capture.record(read);
  const statements = splitStatements(reads);
  expect(statements.length).toBeGreaterThan(0);
  expect(await idListSearches(statements)).toEqual([]);
});
