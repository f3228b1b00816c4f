/**
 * What needs the user's attention, worked out from the business's data by a
 * fixed set of rules. Nothing about a notification is stored; the rules run
 * again on every refresh and give the same id for the same problem.
 */
import { sql, type SQL } from 'drizzle-orm';
import { businessOrLocal } from '../access/scope';
import { formatQtyWithUnit } from '../catalogue/units';
import { fromFixedQty } from '../catalogue/quantity';
import { db } from '../data/database';
import type { DialogId } from '../dialogs/ids';
import { addDaysToYmd, dbTimeToLocalYmd, dbTimeToMs, daysBetweenYmd, getCurrentDate } from '../lib/dates';

export type NotificationRule = 'low_stock' | 'expiry' | 'receivables' | 'salary_due' | 'whats_new' | 'update_available';
export type Severity = 'critical' | 'warning' | 'info';
export type NotificationCategory = 'stock' | 'unpaid' | 'general';

export const SEVERITY_RANK: Record<Severity, number> = { critical: 0, warning: 1, info: 2 };

export interface NotificationItem {
  id: string;
  rule: NotificationRule;
  severity: Severity;
  category: NotificationCategory;
  title: string;
  code?: string;
  body: string;
  actionDialog?: DialogId;
  actionId?: string;
  actionPath?: string;
  permission?: string;
}

export interface NotificationSettings {
  lowStock: boolean;
  expiry: boolean;
  receivables: boolean;
  salaryDue: boolean;
  unpaidDays: number;
  sound: boolean;
}

export interface NotificationContext {
  settings: NotificationSettings;
  expiry: { warnDays: number; criticalDays: number };
  t: (key: string) => string;
  money: (cents: number) => string;
  whatsNew?: { version: string; title: string } | null;
  appUpdate?: { version: string } | null;
  /** The current time in milliseconds; injected by tests. */
  now?: number;
}

const DAY = 86_400_000;

async function rows(query: SQL): Promise<unknown[][]> {
  return db.all<unknown[]>(query);
}

const num = (v: unknown): number => (typeof v === 'number' ? v : Number(v ?? 0));
const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' || typeof v === 'bigint' ? String(v) : '');
/** Empty text counts as none. */
const optional = (v: unknown): string | null => (str(v) === '' ? null : str(v));
const days = (ctx: NotificationContext, n: number) => `${String(n)}${ctx.t('notifications.daysShort')}`;
const bySeverity = (a: NotificationItem, b: NotificationItem) => SEVERITY_RANK[a.severity] - SEVERITY_RANK[b.severity];

async function lowStock(ctx: NotificationContext): Promise<NotificationItem[]> {
  if (!ctx.settings.lowStock) return [];
  const business = await businessOrLocal();
  const found = await rows(sql`
    WITH s AS (
      SELECT variant_id, SUM(qty) AS total, MAX(min_qty) AS reorder FROM stocks
      WHERE business_id = ${business} GROUP BY variant_id HAVING SUM(qty) <= MAX(min_qty)
    )
    SELECT v.id, p.name, v.sku, v.base_unit, v.track_batches, v.track_expiry, s.total, s.reorder
    FROM s JOIN variants v ON v.id = s.variant_id JOIN products p ON p.id = v.product_id
    WHERE v.track_quantity = 1 AND p.active = 1 AND v.deleted_at IS NULL AND p.deleted_at IS NULL`);
  const out: NotificationItem[] = [];
  for (const [id, name, sku, unit, batches, expiry, totalQ, reorderQ] of found) {
    const total = fromFixedQty(totalQ);
    const reorder = fromFixedQty(reorderQ);
    const isOut = total <= 0;
    if (!isOut && !(reorder > 0)) continue;
    const figures = `${formatQtyWithUnit(total, str(unit))} / ${formatQtyWithUnit(reorder, str(unit))}`;
    out.push({
      id: `${isOut ? 'stock_out' : 'stock_low'}:${str(id)}`,
      rule: 'low_stock',
      severity: isOut ? 'critical' : 'warning',
      category: 'stock',
      title: str(name),
      ...(str(sku) ? { code: str(sku) } : {}),
      body: `${ctx.t(isOut ? 'notifications.outOfStock' : 'notifications.lowStock')} · ${figures}`,
      actionDialog: num(batches) || num(expiry) ? 'manage-batches' : 'stock-adjust',
      actionId: str(id),
      permission: 'view_inventory',
    });
  }
  return out.sort(bySeverity);
}

async function expiry(ctx: NotificationContext, now: number): Promise<NotificationItem[]> {
  if (!ctx.settings.expiry) return [];
  const business = await businessOrLocal();
  const found = await rows(sql`
    SELECT s.variant_id, s.batch_no, p.name, v.sku, s.expiry_date
    FROM stocks s JOIN variants v ON v.id = s.variant_id JOIN products p ON p.id = v.product_id
    WHERE s.business_id = ${business} AND s.qty > 0 AND s.expiry_date IS NOT NULL AND s.expiry_date <> ''
      AND v.deleted_at IS NULL AND p.deleted_at IS NULL`);
  const out: NotificationItem[] = [];
  for (const [variantId, batchNo, name, sku, expiryDate] of found) {
    const start = Date.parse(`${str(expiryDate).slice(0, 10)}T00:00:00Z`);
    if (Number.isNaN(start)) continue;
    const left = Math.floor((start - now) / DAY);
    if (left >= 0 && left > ctx.expiry.warnDays) continue;
    const expired = left < 0;
    const batch = str(batchNo);
    const text = expired ? ctx.t('notifications.expired') : `${ctx.t('notifications.expiresIn')} ${days(ctx, left)}`;
    out.push({
      id: `expiry:${str(variantId)}:${batch}`,
      rule: 'expiry',
      severity: expired || left <= ctx.expiry.criticalDays ? 'critical' : 'warning',
      category: 'stock',
      title: str(name),
      ...(str(sku) ? { code: str(sku) } : {}),
      body: batch && batch !== 'MAIN' ? `${ctx.t('notifications.batch')} ${batch} • ${text}` : text,
      actionDialog: 'manage-batches',
      actionId: str(variantId),
      permission: 'view_inventory',
    });
  }
  return out.sort(bySeverity);
}

async function receivables(ctx: NotificationContext, now: number): Promise<NotificationItem[]> {
  if (!ctx.settings.receivables) return [];
  const business = await businessOrLocal();
  const found = await rows(sql`
    SELECT t.customer_id, c.name, c.credit_limit_cents,
      SUM(CASE WHEN t.type IN ('invoice', 'debit_adjustment', 'order') THEN t.amount_cents ELSE -t.amount_cents END) AS balance,
      MAX(CASE WHEN t.type = 'payment' THEN t.created_at END),
      MIN(CASE WHEN t.type IN ('invoice', 'debit_adjustment', 'order') THEN t.created_at END)
    FROM customer_transactions t
    JOIN customers c ON c.id = t.customer_id AND c.business_id = ${business} AND c.deleted_at IS NULL
    WHERE t.business_id = ${business} AND t.deleted_at IS NULL
    GROUP BY t.customer_id, c.name, c.credit_limit_cents
    HAVING balance > 0`);
  const unpaidDays = ctx.settings.unpaidDays;
  const out: NotificationItem[] = [];
  for (const [customerId, name, limitCents, balanceCents, lastPayment, oldestDebit] of found) {
    const balance = num(balanceCents);
    const limit = limitCents === null || limitCents === undefined ? 0 : num(limitCents);
    const sinceText = str(lastPayment) ? str(lastPayment) : str(oldestDebit);
    const since = sinceText ? dbTimeToMs(sinceText) : NaN;
    const age = Number.isNaN(since) ? 0 : Math.floor((now - since) / DAY);
    const common = {
      id: `receivable:${str(customerId)}`,
      rule: 'receivables' as const,
      category: 'unpaid' as const,
      title: str(name),
      actionDialog: 'customer-transactions' as const,
      actionId: str(customerId),
      permission: 'view_customers',
    };
    if (limit > 0 && balance > limit) {
      out.push({ ...common, severity: 'critical', body: `${ctx.t('notifications.overLimit')} • ${ctx.money(balance)}` });
    } else if (age >= unpaidDays) {
      out.push({
        ...common,
        severity: age >= 2 * unpaidDays ? 'critical' : 'warning',
        body: `${ctx.money(balance)} • ${ctx.t('notifications.unpaidFor')} ${days(ctx, age)}`,
      });
    }
  }
  return out;
}

/** The day a staff member's next salary falls due. */
export function nextSalaryDue(
  periodDays: number,
  lastPaid: string | null,
  joinedOn: string | null,
  createdAt: string | null,
  today: string,
): string | null {
  const p = Math.max(1, Math.round(periodDays));
  if (lastPaid) return addDaysToYmd(lastPaid, p);
  const start = joinedOn ?? (createdAt ? dbTimeToLocalYmd(createdAt) : '');
  if (!start) return null;
  // Never paid through the system: due today, not long overdue.
  if (daysBetweenYmd(start, today) > p) return today;
  return addDaysToYmd(start, p);
}

function periodLabel(ctx: NotificationContext, period: number): string {
  const named: Record<number, string> = {
    1: 'users.periodDaily',
    7: 'users.periodWeekly',
    15: 'users.periodFortnightly',
    30: 'users.periodMonthly',
  };
  const key = named[period];
  return key ? ctx.t(key) : ctx.t('users.periodEveryNDays').split('{days}').join(String(period));
}

async function salaryDue(ctx: NotificationContext, now: number): Promise<NotificationItem[]> {
  if (!ctx.settings.salaryDue) return [];
  const business = await businessOrLocal();
  const found = await rows(sql`
    SELECT u.id, u.name, u.salary_cents, u.salary_period_days, u.joined_on, u.created_at,
      (SELECT MAX(e.paid_at) FROM expenses e WHERE e.business_id = ${business} AND e.staff_user_id = u.id AND e.deleted_at IS NULL)
    FROM users u
    WHERE u.business_id = ${business} AND u.active = 1 AND u.deleted_at IS NULL
      AND u.salary_cents > 0 AND u.salary_period_days > 0`);
  const today = getCurrentDate(new Date(now));
  const out: NotificationItem[] = [];
  for (const [id, name, salary, periodDays, joinedOn, createdAt, paidAt] of found) {
    const paid = str(paidAt);
    const lastPaid = paid.length === 10 ? paid : optional(paid ? dbTimeToLocalYmd(paid) : '');
    const period = Math.max(1, Math.round(num(periodDays)));
    const due = nextSalaryDue(period, lastPaid, optional(joinedOn), optional(createdAt), today);
    if (!due) continue;
    const overdue = daysBetweenYmd(due, today);
    if (overdue < 0) continue;
    const when = overdue === 0 ? ctx.t('notifications.salaryDueToday') : `${ctx.t('notifications.salaryOverdue')} ${days(ctx, overdue)}`;
    out.push({
      id: `salary_due:${str(id)}:${due}`,
      rule: 'salary_due',
      severity: overdue >= period ? 'critical' : 'warning',
      category: 'unpaid',
      title: str(name),
      body: [ctx.money(num(salary)), periodLabel(ctx, period), when].join(' • '),
      actionDialog: 'salary-pay',
      actionId: str(id),
      permission: 'manage_expenses',
    });
  }
  return out.sort(bySeverity);
}

function general(ctx: NotificationContext): NotificationItem[] {
  const out: NotificationItem[] = [];
  if (ctx.whatsNew) {
    out.push({
      id: `whats_new:${ctx.whatsNew.version}`,
      rule: 'whats_new',
      severity: 'info',
      category: 'general',
      title: "What's New",
      body: `v${ctx.whatsNew.version} — ${ctx.whatsNew.title}`,
      actionPath: '/settings/whats-new',
    });
  }
  if (ctx.appUpdate) {
    out.push({
      id: `update_available:${ctx.appUpdate.version}`,
      rule: 'update_available',
      severity: 'info',
      category: 'general',
      title: ctx.t('updates.notifyTitle'),
      body: `${ctx.t('updates.notifyBody')} v${ctx.appUpdate.version}`,
      actionDialog: 'app-update',
    });
  }
  return out;
}

/** Every rule at once; a failing rule only loses its own items. The first item of an id wins. */
export async function collectNotifications(ctx: NotificationContext): Promise<NotificationItem[]> {
  const now = ctx.now ?? Date.now();
  const runs: Promise<NotificationItem[]>[] = [
    lowStock(ctx),
    expiry(ctx, now),
    receivables(ctx, now),
    salaryDue(ctx, now),
    Promise.resolve(general(ctx)),
  ];
  const results = await Promise.all(
    runs.map((run) =>
      run.catch((err: unknown) => {
        console.warn('[notification.service] rule failed:', err);
        return [];
      }),
    ),
  );
  const seen = new Set<string>();
  const out: NotificationItem[] = [];
  for (const item of results.flat()) {
    if (seen.has(item.id)) continue;
    seen.add(item.id);
    out.push(item);
  }
  return out;
}
