/**
 * The data check against the real binary and a real encrypted database: a
 * healthy book, repeated receipt numbers beside a deleted one, a paid
 * receipt whose only tender was deleted, and a table an older schema lacks.
 */
import { beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { execute } from '../../../test/sql';
import { freshCatalogueDatabase, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../../catalogue/testing';
import { flushDiagnostics, recentEntries } from '../../diagnostics';
import { runDataChecks, type DataCheckFinding } from './checks';

startFileNativeServer();
silenceConsoleInEachTest();

beforeEach(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
});

async function order(id: string, orderNo: string, paidCents: number, deletedAt: string | null = null): Promise<void> {
  await execute(
    "INSERT INTO orders (id, business_id, device_id, order_no, total_cents, paid_cents, status, created_at, deleted_at) VALUES (?, ?, ?, ?, ?, ?, 'paid', '2026-01-01 10:00:00', ?)",
    [id, TEST_BUSINESS_ID, TEST_DEVICE_ID, orderNo, paidCents, paidCents, deletedAt],
  );
}
async function payment(id: string, orderId: string, cents: number, deletedAt: string | null = null): Promise<void> {
  await execute(
    "INSERT INTO payments (id, business_id, device_id, order_id, amount_cents, created_at, deleted_at) VALUES (?, ?, ?, ?, ?, '2026-01-01 10:00:00', ?)",
    [id, TEST_BUSINESS_ID, TEST_DEVICE_ID, orderId, cents, deletedAt],
  );
}

const byKey = (findings: DataCheckFinding[], key: string) => findings.find((f) => f.key === key);
const notOk = (findings: DataCheckFinding[]) => findings.filter((f) => f.status !== 'ok').map((f) => f.key);

describe('runDataChecks', () => {
  it('finds nothing in a healthy book: nine ok findings and one passed line under "health"', async () => {
    await order('o1', 'R-1', 500);
    await payment('p1', 'o1', 500);
    const findings = await runDataChecks();
    expect(findings.map((f) => f.key)).toEqual([
      'orphan_order_items',
      'orphan_payments',
      'orphan_invoice_items',
      'order_paid_mismatch',
      'duplicate_order_no',
      'duplicate_invoice_no',
      'stock_missing_variant',
      'sold_missing_variant',
      'sync_quarantine',
    ]);
    expect(findings.every((f) => f.status === 'ok' && f.count === 0)).toBe(true);
    await flushDiagnostics();
    const health = recentEntries().filter((e) => e.scope === 'health');
    expect(health).toHaveLength(1);
    expect(health[0]).toMatchObject({ lvl: 'info' });
    expect(health[0]?.msg).toMatch(/^data check passed \(9 checks, \d+ms\)$/);
  });

  it('counts one repeated receipt number for two live receipts beside a deleted third', async () => {
    // Numbers are unique in today's schema; books merged from older devices may still hold repeats.
    await execute('DROP INDEX idx_orders_business_order_no');
    await order('o1', 'R-7', 0);
    await order('o2', 'R-7', 0);
    await order('o3', 'R-7', 0, '2026-01-02 00:00:00');
    await order('o4', 'R-8', 0);
    await order('o5', 'R-8', 0, '2026-01-02 00:00:00');
    const findings = await runDataChecks();
    expect(byKey(findings, 'duplicate_order_no')).toMatchObject({ status: 'warn', count: 1, sample: ['R-7'] });
    expect(notOk(findings)).toEqual(['duplicate_order_no']);
    const warning = recentEntries().find((e) => e.scope === 'health' && e.lvl === 'warn');
    expect(warning?.msg).toMatch(/^data check found 1 problem\(s\) in \d+ms$/);
    expect(warning?.data).toEqual({ problems: [{ check: 'duplicate_order_no', count: 1, sample: ['R-7'] }] });
  });

  it('counts a paid receipt whose only tender was deleted, and not one whose tenders add up', async () => {
    await order('o1', 'R-1', 900);
    await payment('p1', 'o1', 900, '2026-01-03 00:00:00');
    await order('o2', 'R-2', 900);
    await payment('p2', 'o2', 400);
    await payment('p3', 'o2', 500);
    const findings = await runDataChecks();
    expect(byKey(findings, 'order_paid_mismatch')).toMatchObject({ status: 'fail', count: 1, sample: ['R-1'] });
    expect(notOk(findings)).toEqual(['order_paid_mismatch']);
  });

  it('turns a check on a missing table into a warning with the database message, and runs the rest', async () => {
    await execute('DROP TABLE sales_invoice_items');
    const findings = await runDataChecks();
    const broken = byKey(findings, 'orphan_invoice_items');
    expect(broken).toMatchObject({ status: 'warn', count: 0 });
    expect(broken?.detail).toMatch(/^Could not run this check: .*no such table: sales_invoice_items/s);
    expect(findings).toHaveLength(9);
    expect(notOk(findings)).toEqual(['orphan_invoice_items']);
  });
});
