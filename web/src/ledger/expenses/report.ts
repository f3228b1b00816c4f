/**
 * The figures of the printed expenses report, from the rows the page has
 * loaded: total, count and average (rounded half up), then one line per
 * payment method present in the fixed method order and one per category,
 * largest amount first with the uncategorised last. Each share is the
 * line's percentage of the total rounded on its own, so the shares need not
 * add up to 100. Pure.
 */
import { roundHalfUp } from '../../lib/rounding';
import { EXPENSE_METHODS, type Expense, type ExpenseMethod } from './expenses';

export interface ReportLine<K> {
  key: K;
  count: number;
  amountCents: number;
  /** Whole percent of the total. */
  sharePct: number;
}

export interface CategoryLine extends ReportLine<string | null> {
  /** The category's name; null for expenses without a category. */
  name: string | null;
}

export interface ExpenseReport {
  totalCents: number;
  count: number;
  averageCents: number;
  byMethod: ReportLine<ExpenseMethod>[];
  byCategory: CategoryLine[];
}

type ReportRow = Pick<Expense, 'amount_cents' | 'payment_method' | 'category_id' | 'category_name'>;

const share = (cents: number, total: number) => (total > 0 ? roundHalfUp((cents * 100) / total) : 0);

export function expenseReport(rows: readonly ReportRow[]): ExpenseReport {
  const totalCents = rows.reduce((sum, r) => sum + r.amount_cents, 0);
  const count = rows.length;
  const methods = new Map<ExpenseMethod, { count: number; amountCents: number }>();
  const categories = new Map<string, { id: string | null; name: string | null; count: number; amountCents: number }>();
  for (const r of rows) {
    const m = methods.get(r.payment_method) ?? { count: 0, amountCents: 0 };
    m.count += 1;
    m.amountCents += r.amount_cents;
    methods.set(r.payment_method, m);
    const key = r.category_id ?? '';
    const c = categories.get(key) ?? { id: r.category_id ?? null, name: r.category_id ? r.category_name : null, count: 0, amountCents: 0 };
    c.count += 1;
    c.amountCents += r.amount_cents;
    categories.set(key, c);
  }
  const byMethod = EXPENSE_METHODS.flatMap((method) => {
    const m = methods.get(method);
    return m ? [{ key: method, count: m.count, amountCents: m.amountCents, sharePct: share(m.amountCents, totalCents) }] : [];
  });
  const byCategory = [...categories.values()]
    .map((c) => ({ key: c.id, name: c.name, count: c.count, amountCents: c.amountCents, sharePct: share(c.amountCents, totalCents) }))
    .sort((a, b) => Number(a.key === null) - Number(b.key === null) || b.amountCents - a.amountCents);
  return { totalCents, count, averageCents: count ? roundHalfUp(totalCents / count) : 0, byMethod, byCategory };
}
