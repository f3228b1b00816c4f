/**
 * The read-only data check: eight queries that look for damage the rest of
 * the program would never report, and the sync quarantine count. Every query
 * goes through the read-only path (refused natively if it tried to write)
 * and takes the business id as its only parameter. A check whose query
 * fails becomes a warning with the database's message; the others still run.
 */
import { dbSelectRaw } from '../../data/database';
import { getBusinessId } from '../../data/identity';
import { logInfo, logWarn } from '../../diagnostics';
import { errorTextWithCauses } from '../../lib/errorTexts';
import { useSyncStore } from '../../sync/status';
import { syncFields } from './logFile';

export type FindingStatus = 'ok' | 'warn' | 'fail';

export interface DataCheckFinding {
  key: string;
  label: string;
  status: FindingStatus;
  count: number;
  detail: string;
  /** Why the check could not run, when it could not; the page words it in its own language. */
  error?: string;
  sample?: string[];
}

export interface DataCheck {
  key: string;
  label: string;
  detail: string;
  severity: 'warn' | 'fail';
  countSql: string;
  sampleSql: string;
}

const sql = (...lines: string[]) => lines.join('\n  ');

export const DATA_CHECKS: readonly DataCheck[] = [
  {
    key: 'orphan_order_items',
    label: 'Receipt lines with no receipt',
    severity: 'fail',
    detail: 'Items point at an order row that is gone. The sale total and the stock it moved no longer agree.',
    countSql: sql('SELECT COUNT(*) AS n FROM order_items oi', 'WHERE oi.business_id = ?', 'AND NOT EXISTS (SELECT 1 FROM orders o WHERE o.id = oi.order_id)'),
    sampleSql: sql('SELECT oi.id AS v FROM order_items oi', 'WHERE oi.business_id = ?', 'AND NOT EXISTS (SELECT 1 FROM orders o WHERE o.id = oi.order_id)', 'LIMIT 5'),
  },
  {
    key: 'orphan_payments',
    label: 'Tenders with no receipt',
    severity: 'fail',
    detail: 'Money recorded against an order that no longer exists — the cash book and the sales total cannot both be right.',
    countSql: sql('SELECT COUNT(*) AS n FROM payments p', 'WHERE p.business_id = ?', 'AND NOT EXISTS (SELECT 1 FROM orders o WHERE o.id = p.order_id)'),
    sampleSql: sql('SELECT p.id AS v FROM payments p', 'WHERE p.business_id = ?', 'AND NOT EXISTS (SELECT 1 FROM orders o WHERE o.id = p.order_id)', 'LIMIT 5'),
  },
  {
    key: 'orphan_invoice_items',
    label: 'Invoice lines with no invoice',
    severity: 'fail',
    detail: 'B2B invoice items whose invoice row is missing. Reports built on items will not match ones built on headers.',
    countSql: sql(
      'SELECT COUNT(*) AS n FROM sales_invoice_items ii',
      'WHERE ii.business_id = ?',
      'AND NOT EXISTS (SELECT 1 FROM sales_invoices si WHERE si.id = ii.invoice_id)',
    ),
    sampleSql: sql(
      'SELECT ii.id AS v FROM sales_invoice_items ii',
      'WHERE ii.business_id = ?',
      'AND NOT EXISTS (SELECT 1 FROM sales_invoices si WHERE si.id = ii.invoice_id)',
      'LIMIT 5',
    ),
  },
  {
    key: 'order_paid_mismatch',
    label: 'Receipt paid total does not match its tenders',
    severity: 'fail',
    detail:
      'paid_cents on a completed sale should be exactly the sum of its live payment rows. A gap means a tender was written without its header, or the other way round.',
    countSql: sql(
      'SELECT COUNT(*) AS n FROM orders o',
      'WHERE o.business_id = ?',
      "AND o.status = 'paid'",
      'AND o.deleted_at IS NULL',
      'AND o.paid_cents <> (',
      'SELECT COALESCE(SUM(p.amount_cents), 0) FROM payments p',
      'WHERE p.order_id = o.id AND p.deleted_at IS NULL',
      ')',
    ),
    sampleSql: sql(
      'SELECT o.order_no AS v FROM orders o',
      'WHERE o.business_id = ?',
      "AND o.status = 'paid'",
      'AND o.deleted_at IS NULL',
      'AND o.paid_cents <> (',
      'SELECT COALESCE(SUM(p.amount_cents), 0) FROM payments p',
      'WHERE p.order_id = o.id AND p.deleted_at IS NULL',
      ')',
      'LIMIT 5',
    ),
  },
  {
    key: 'duplicate_order_no',
    label: 'Repeated receipt numbers',
    severity: 'warn',
    detail:
      'Two receipts share a number. Document numbers are minted as MAX+1, so two devices billing in the same second can collide — the receipts are both real, but anything looked up by number is ambiguous.',
    countSql: sql('SELECT COUNT(*) AS n FROM (', 'SELECT order_no FROM orders', 'WHERE business_id = ? AND deleted_at IS NULL', 'GROUP BY order_no HAVING COUNT(*) > 1', ')'),
    sampleSql: sql('SELECT order_no AS v FROM orders', 'WHERE business_id = ? AND deleted_at IS NULL', 'GROUP BY order_no HAVING COUNT(*) > 1', 'LIMIT 5'),
  },
  {
    key: 'duplicate_invoice_no',
    label: 'Repeated invoice numbers',
    severity: 'warn',
    detail: 'Same collision on the B2B side. A customer with two INV-0042 rows will dispute one of them.',
    countSql: sql(
      'SELECT COUNT(*) AS n FROM (',
      'SELECT invoice_no FROM sales_invoices',
      'WHERE business_id = ? AND deleted_at IS NULL',
      'GROUP BY invoice_no HAVING COUNT(*) > 1',
      ')',
    ),
    sampleSql: sql('SELECT invoice_no AS v FROM sales_invoices', 'WHERE business_id = ? AND deleted_at IS NULL', 'GROUP BY invoice_no HAVING COUNT(*) > 1', 'LIMIT 5'),
  },
  {
    key: 'stock_missing_variant',
    label: 'Stock rows for a product that is gone',
    severity: 'warn',
    detail: 'A stock row references a variant that no longer exists. Its quantity is counted by nothing and shows up nowhere.',
    countSql: sql('SELECT COUNT(*) AS n FROM stocks s', 'WHERE s.business_id = ?', 'AND NOT EXISTS (SELECT 1 FROM variants v WHERE v.id = s.variant_id)'),
    sampleSql: sql('SELECT s.id AS v FROM stocks s', 'WHERE s.business_id = ?', 'AND NOT EXISTS (SELECT 1 FROM variants v WHERE v.id = s.variant_id)', 'LIMIT 5'),
  },
  {
    key: 'sold_missing_variant',
    label: 'Sold lines for a product that is gone',
    severity: 'warn',
    detail: 'Receipt lines referencing a deleted variant. Sales reports still count the money; stock and profit reports cannot resolve the item.',
    countSql: sql('SELECT COUNT(*) AS n FROM order_items oi', 'WHERE oi.business_id = ?', 'AND NOT EXISTS (SELECT 1 FROM variants v WHERE v.id = oi.variant_id)'),
    sampleSql: sql('SELECT oi.id AS v FROM order_items oi', 'WHERE oi.business_id = ?', 'AND NOT EXISTS (SELECT 1 FROM variants v WHERE v.id = oi.variant_id)', 'LIMIT 5'),
  },
];

export const QUARANTINE_CHECK = {
  key: 'sync_quarantine',
  label: 'Changes the cloud refused',
  detail: 'Events set aside permanently after failing to apply. Anything in here never reached the other devices.',
} as const;

export interface DataCheckOptions {
  checks?: readonly DataCheck[];
  now?: () => number;
}

async function runOne(check: DataCheck, businessId: string): Promise<DataCheckFinding> {
  const base = { key: check.key, label: check.label };
  let count: number;
  try {
    const rows = await dbSelectRaw<{ n: number }>(check.countSql, [businessId], ['n']);
    count = rows[0]?.n ?? 0;
  } catch (err) {
    const error = errorTextWithCauses(err);
    return { ...base, status: 'warn', count: 0, detail: `Could not run this check: ${error}`, error };
  }
  if (count <= 0) return { ...base, status: 'ok', count: 0, detail: check.detail };
  // A failing sample query leaves the sample empty; the count still stands.
  const sample = await dbSelectRaw<{ v: unknown }>(check.sampleSql, [businessId], ['v']).then(
    (rows) => rows.map((r) => String(r.v)),
    () => [],
  );
  return { ...base, status: check.severity, count, detail: check.detail, ...(sample.length > 0 ? { sample } : {}) };
}

function quarantineFinding(): DataCheckFinding {
  const sync = syncFields(useSyncStore.getState() as unknown as Record<string, unknown>);
  const sample = Object.entries(sync.quarantinedByTable).map(([table, n]) => `${table}: ${n}`);
  return {
    ...QUARANTINE_CHECK,
    status: sync.quarantined > 0 ? 'fail' : 'ok',
    count: sync.quarantined,
    ...(sample.length > 0 ? { sample } : {}),
  };
}

/** Nine findings in table order, the sync quarantine last; the outcome is logged under "health". */
export async function runDataChecks(options: DataCheckOptions = {}): Promise<DataCheckFinding[]> {
  const now = options.now ?? Date.now;
  const started = now();
  const businessId = (await getBusinessId().catch(() => '')) || 'local';
  const findings: DataCheckFinding[] = [];
  // One after another: the check must never crowd the read path of a working counter.
  for (const check of options.checks ?? DATA_CHECKS) findings.push(await runOne(check, businessId));
  findings.push(quarantineFinding());
  const elapsed = now() - started;
  const problems = findings.filter((f) => f.status !== 'ok');
  if (problems.length === 0) logInfo('health', `data check passed (${findings.length} checks, ${elapsed}ms)`);
  // Each problem names its check under "check": the logger redacts any field called "key" as a possible secret.
  else
    logWarn('health', `data check found ${problems.length} problem(s) in ${elapsed}ms`, {
      problems: problems.map((f) => ({ check: f.key, count: f.count, sample: f.sample })),
    });
  return findings;
}
