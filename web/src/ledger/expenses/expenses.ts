/**
 * Expenses: the business's money going out that is not a purchase (rent,
 * bills, fuel, salaries). Each names its category, how it was paid and the
 * ledger account it was paid from, which it lowers by its amount. A salary
 * is an expense in a salary category that also names the staff member.
 *
 * Amounts are integer hundredths above 0; a fraction of a hundredth is
 * rounded half up. `paid_at` holds a local date ("YYYY-MM-DD", what the
 * screens write) or, in older and imported rows, a UTC date and time; the
 * local date of an expense reads both, and falls back to `created_at` when
 * `paid_at` is empty. Every operation scopes to the current business.
 */
import { and, desc, eq, isNull, sql, type SQL } from 'drizzle-orm';
import { auditDiff, logAuditAction } from '../../access/audit';
import { db } from '../../data/database';
import { expense_categories, expenses } from '../../data/schema';
import { roundHalfUp } from '../../lib/rounding';
import { ledgerNow, ledgerToday } from '../clock';
import { defaultAccountForMethod } from '../defaults';
import { refuseUnstorableMoney } from '../../catalogue/context';
import { codeError } from '../errors';
import { businessOrLocal, newId, trimmedOrNull, writeScope } from '../scope';
import { EXPENSE_ERRORS } from './errors';

export type ExpenseRow = typeof expenses.$inferSelect;
export type Expense = ExpenseRow & { category_name: string | null };
export type ExpenseMethod = ExpenseRow['payment_method'];

/** The methods in the order the screens and the report list them. */
export const EXPENSE_METHODS: readonly ExpenseMethod[] = ['cash', 'card', 'bank_transfer', 'e-wallet', 'other'];

/** The local date of an expense, as SQL: a stored date as it is, a stored time converted, else the local date of `created_at`. */
export function expenseLocalDateSql(): SQL {
  return sql`(CASE WHEN ${expenses.paid_at} IS NULL OR ${expenses.paid_at} = '' THEN date(${expenses.created_at}, 'localtime')
WHEN length(${expenses.paid_at}) = 10 THEN ${expenses.paid_at} ELSE date(${expenses.paid_at}, 'localtime') END)`;
}

/** A typed amount in hundredths, rounded half up; anything that is not a finite number above 0 fails. */
function checkedAmount(value: unknown): number {
  const cents = typeof value === 'number' && Number.isFinite(value) ? roundHalfUp(value) : 0;
  if (cents <= 0) throw codeError(EXPENSE_ERRORS.amountInvalid);
  refuseUnstorableMoney({ amounts: [cents] });
  return cents;
}

// ---- reads

export interface ExpenseQuery {
  /** Local dates, both ends included. */
  from?: string | null;
  to?: string | null;
  limit?: number;
  offset?: number;
}

const listColumns = { expense: expenses, category_name: expense_categories.name };

function withCategoryName(rows: { expense: ExpenseRow; category_name: string | null }[]): Expense[] {
  return rows.map((r) => ({ ...r.expense, category_name: r.category_name ?? null }));
}

/** The expenses of the range, newest first, each with the name of its category (a deleted one included). */
export async function getExpenses({ from, to, limit = 1000, offset = 0 }: ExpenseQuery = {}): Promise<Expense[]> {
  const businessId = await businessOrLocal();
  const day = expenseLocalDateSql();
  const rows = await db
    .select(listColumns)
    .from(expenses)
    .leftJoin(expense_categories, and(eq(expense_categories.id, expenses.category_id), eq(expense_categories.business_id, businessId)))
    .where(
      and(
        eq(expenses.business_id, businessId),
        isNull(expenses.deleted_at),
        from ? sql`${day} >= ${from}` : undefined,
        to ? sql`${day} <= ${to}` : undefined,
      ),
    )
    .orderBy(desc(expenses.paid_at), desc(expenses.created_at))
    .limit(limit)
    .offset(offset);
  return withCategoryName(rows);
}

/** The time the screens show for an expense: its `paid_at`, else when it was recorded. */
export function expenseShownTime(expense: Pick<ExpenseRow, 'paid_at' | 'created_at'>): string {
  const paid = expense.paid_at ?? '';
  return paid === '' ? expense.created_at : paid;
}

export async function getExpenseById(id: string): Promise<Expense | null> {
  const businessId = await businessOrLocal();
  const rows = await db
    .select(listColumns)
    .from(expenses)
    .leftJoin(expense_categories, and(eq(expense_categories.id, expenses.category_id), eq(expense_categories.business_id, businessId)))
    .where(and(eq(expenses.business_id, businessId), eq(expenses.id, id), isNull(expenses.deleted_at)))
    .limit(1);
  return withCategoryName(rows)[0] ?? null;
}

// ---- writes

export interface ExpenseInput {
  amount_cents: number;
  category_id?: string | null;
  payment_method?: ExpenseMethod | null;
  account_id?: string | null;
  /** A local date; today when absent. */
  paid_at?: string | null;
  vendor_name?: string | null;
  reference?: string | null;
  user_id?: string | null;
  staff_user_id?: string | null;
  shift_id?: string | null;
  location_id?: string | null;
  note?: string | null;
}

export type ExpenseChanges = Partial<
  Pick<ExpenseRow, 'amount_cents' | 'category_id' | 'payment_method' | 'account_id' | 'paid_at' | 'vendor_name' | 'reference' | 'staff_user_id' | 'note'>
>;

/**
 * Records an expense and answers its id. Without an account the method's
 * default account is taken (none when the business has none of that kind).
 */
export async function createExpense(input: ExpenseInput): Promise<string> {
  const amount = checkedAmount(input.amount_cents);
  const method = input.payment_method ?? 'cash';
  const { businessId, deviceId } = await writeScope();
  const accountId = trimmedOrNull(input.account_id) ?? (await defaultAccountForMethod(method));
  const id = newId();
  await db.insert(expenses).values({
    id,
    business_id: businessId,
    device_id: deviceId,
    category_id: trimmedOrNull(input.category_id),
    amount_cents: amount,
    payment_method: method,
    account_id: accountId,
    paid_at: trimmedOrNull(input.paid_at) ?? ledgerToday(),
    vendor_name: trimmedOrNull(input.vendor_name),
    reference: trimmedOrNull(input.reference),
    user_id: trimmedOrNull(input.user_id),
    staff_user_id: trimmedOrNull(input.staff_user_id),
    shift_id: trimmedOrNull(input.shift_id),
    location_id: trimmedOrNull(input.location_id),
    note: trimmedOrNull(input.note),
    created_at: ledgerNow(),
  });
  await logAuditAction('create_expense', 'expense', { entityId: id, payload: { amount_cents: amount, category_id: trimmedOrNull(input.category_id) } });
  return id;
}

const TEXT_CHANGES = ['vendor_name', 'reference', 'note', 'paid_at'] as const;

/**
 * Writes the given fields only. The account is not re-resolved when only
 * the method changes: the caller sends both.
 */
export async function updateExpense(id: string, changes: ExpenseChanges): Promise<void> {
  const set: ExpenseChanges = {};
  if (changes.amount_cents !== undefined) set.amount_cents = checkedAmount(changes.amount_cents);
  for (const key of TEXT_CHANGES) if (changes[key] !== undefined) set[key] = trimmedOrNull(changes[key]);
  if (changes.category_id !== undefined) set.category_id = trimmedOrNull(changes.category_id);
  if (changes.payment_method !== undefined) set.payment_method = changes.payment_method;
  if (changes.account_id !== undefined) set.account_id = trimmedOrNull(changes.account_id);
  if (changes.staff_user_id !== undefined) set.staff_user_id = trimmedOrNull(changes.staff_user_id);
  const businessId = await businessOrLocal();
  const before = (
    await db
      .select()
      .from(expenses)
      .where(and(eq(expenses.business_id, businessId), eq(expenses.id, id)))
      .limit(1)
  )[0];
  await db
    .update(expenses)
    .set({ ...set, updated_at: ledgerNow() })
    .where(and(eq(expenses.business_id, businessId), eq(expenses.id, id)));
  await logAuditAction('update_expense', 'expense', { entityId: id, payload: auditDiff(before, set) });
}

export async function deleteExpense(id: string): Promise<void> {
  const businessId = await businessOrLocal();
  const now = ledgerNow();
  await db
    .update(expenses)
    .set({ deleted_at: now, updated_at: now })
    .where(and(eq(expenses.business_id, businessId), eq(expenses.id, id)));
  await logAuditAction('delete_expense', 'expense', { entityId: id, payload: {} });
}
