/**
 * Expense categories: the 21 defaults a business starts with, the icons a
 * category may carry, the salary rule, and the category service. Names are
 * unique per business ignoring letter case (in any script); deleting a
 * category leaves its expenses pointing at it, so they keep its name.
 *
 * The defaults are seeded by one statement that inserts them only while the
 * business has no category row at all (deleted ones count). It goes
 * through the serial write queue, so two listings that both saw no rows
 * still seed once: the second statement finds the first one's rows. A
 * business that deleted every category therefore never gets them back.
 */
import { and, asc, eq, isNull, sql } from 'drizzle-orm';
import { auditDiff, logAuditAction } from '../../access/audit';
import { db } from '../../data/database';
import { expense_categories } from '../../data/schema';
import { translate } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { ledgerNow } from '../clock';
import { codeError } from '../errors';
import { businessOrLocal, newId, writeScope } from '../scope';
import { EXPENSE_ERRORS } from './errors';

export type ExpenseCategory = typeof expense_categories.$inferSelect;

/** The icon names a category may store; anything else is drawn as the default. */
export const EXPENSE_CATEGORY_ICONS = [
  'Building2',
  'Zap',
  'Lightbulb',
  'Droplet',
  'Wifi',
  'Phone',
  'Users',
  'Fuel',
  'Car',
  'Wrench',
  'Package',
  'Megaphone',
  'Landmark',
  'Receipt',
  'ShieldCheck',
  'Cloud',
  'Sparkles',
  'UtensilsCrossed',
  'Plane',
  'Briefcase',
  'MoreHorizontal',
  'Banknote',
] as const;

export type ExpenseCategoryIcon = (typeof EXPENSE_CATEGORY_ICONS)[number];

export const DEFAULT_CATEGORY_ICON: ExpenseCategoryIcon = 'Banknote';

/** The icon to draw for a stored value: an unknown or empty one is the default. */
export function categoryIcon(icon: string | null | undefined): ExpenseCategoryIcon {
  return EXPENSE_CATEGORY_ICONS.includes(icon as ExpenseCategoryIcon) ? (icon as ExpenseCategoryIcon) : DEFAULT_CATEGORY_ICON;
}

/** The defaults in their order (the order gives `sort_order`). Purchases file freight under the one with icon "Car". */
export const DEFAULT_EXPENSE_CATEGORIES: readonly { key: MessageKey; icon: ExpenseCategoryIcon }[] = [
  { key: 'expenseCategories.rent', icon: 'Building2' },
  { key: 'expenseCategories.utilities', icon: 'Zap' },
  { key: 'expenseCategories.electricity', icon: 'Lightbulb' },
  { key: 'expenseCategories.water', icon: 'Droplet' },
  { key: 'expenseCategories.internet', icon: 'Wifi' },
  { key: 'expenseCategories.phone', icon: 'Phone' },
  { key: 'expenseCategories.salaries', icon: 'Users' },
  { key: 'expenseCategories.fuel', icon: 'Fuel' },
  { key: 'expenseCategories.transport', icon: 'Car' },
  { key: 'expenseCategories.maintenance', icon: 'Wrench' },
  { key: 'expenseCategories.supplies', icon: 'Package' },
  { key: 'expenseCategories.marketing', icon: 'Megaphone' },
  { key: 'expenseCategories.bankFees', icon: 'Landmark' },
  { key: 'expenseCategories.taxes', icon: 'Receipt' },
  { key: 'expenseCategories.insurance', icon: 'ShieldCheck' },
  { key: 'expenseCategories.software', icon: 'Cloud' },
  { key: 'expenseCategories.cleaning', icon: 'Sparkles' },
  { key: 'expenseCategories.meals', icon: 'UtensilsCrossed' },
  { key: 'expenseCategories.travel', icon: 'Plane' },
  { key: 'expenseCategories.office', icon: 'Briefcase' },
  { key: 'expenseCategories.other', icon: 'MoreHorizontal' },
];

// Latin words, the Urdu تنخواہ and the Arabic رواتب; matched anywhere in the name.
const SALARY_WORDS = ['salar', 'wage', 'payroll', 'tankhwah', 'tanxwah', 'تنخواہ', 'رواتب'];

/** A salary category: icon "Users", or a name holding one of the salary words in any letter case. */
export function isSalaryCategory(category: Pick<ExpenseCategory, 'name' | 'icon'> | null | undefined): boolean {
  if (!category) return false;
  if (category.icon === 'Users') return true;
  const name = (category.name || '').toLocaleLowerCase();
  return SALARY_WORDS.some((word) => name.includes(word));
}

/** Folds letter case in any script (SQLite's lower() knows only ASCII). */
const folded = (text: string) => text.trim().toLocaleLowerCase();

function requiredName(name: unknown): string {
  const text = typeof name === 'string' ? name.trim() : '';
  if (!text) throw codeError(EXPENSE_ERRORS.nameRequired);
  return text;
}

// ---- seeding

/** True when the business has any category row, deleted ones included. */
async function hasAnyCategory(businessId: string): Promise<boolean> {
  const rows = await db.select({ id: expense_categories.id }).from(expense_categories).where(eq(expense_categories.business_id, businessId)).limit(1);
  return rows.length > 0;
}

/**
 * Inserts the defaults, named in the current language, unless the business
 * already has a category row when the statement runs. Answers nothing; a
 * database error reaches the caller.
 */
export async function seedDefaultExpenseCategories(): Promise<void> {
  const { businessId, deviceId } = await writeScope();
  const now = ledgerNow();
  const rows = DEFAULT_EXPENSE_CATEGORIES.map(
    (d, i) => sql`(${newId()}, ${businessId}, ${deviceId}, ${translate(d.key)}, ${d.icon}, ${i}, ${now})`,
  );
  // One statement: the existence check and the insert cannot be split by another writer.
  await db.run(sql`INSERT INTO expense_categories (id, business_id, device_id, name, icon, sort_order, active, created_at)
SELECT column1, column2, column3, column4, column5, column6, 1, column7 FROM (VALUES ${sql.join(rows, sql`, `)})
WHERE NOT EXISTS (SELECT 1 FROM expense_categories WHERE business_id = ${businessId})`);
}

// ---- reads

/** The live categories, active only unless asked, by sort order then name; seeds the defaults first for a business without any. */
export async function getExpenseCategories(includeInactive = false): Promise<ExpenseCategory[]> {
  const businessId = await businessOrLocal();
  if (!(await hasAnyCategory(businessId))) await seedDefaultExpenseCategories();
  return db
    .select()
    .from(expense_categories)
    .where(
      and(
        eq(expense_categories.business_id, businessId),
        isNull(expense_categories.deleted_at),
        includeInactive ? undefined : eq(expense_categories.active, true),
      ),
    )
    .orderBy(asc(expense_categories.sort_order), asc(expense_categories.name));
}

async function liveCategories(businessId: string): Promise<Pick<ExpenseCategory, 'id' | 'name'>[]> {
  return db
    .select({ id: expense_categories.id, name: expense_categories.name })
    .from(expense_categories)
    .where(and(eq(expense_categories.business_id, businessId), isNull(expense_categories.deleted_at)));
}

async function assertUniqueName(businessId: string, name: string, exceptId?: string): Promise<void> {
  const clash = (await liveCategories(businessId)).some((c) => c.id !== exceptId && folded(c.name) === folded(name));
  if (clash) throw codeError(EXPENSE_ERRORS.duplicateName);
}

// ---- writes

export interface ExpenseCategoryInput {
  name: string;
  parent_id?: string | null;
  icon?: string | null;
  sort_order?: number | null;
}

export interface ExpenseCategoryChanges {
  name?: string;
  parent_id?: string | null;
  icon?: string | null;
  sort_order?: number;
  active?: boolean;
}

export async function createExpenseCategory(input: ExpenseCategoryInput): Promise<string> {
  const name = requiredName(input.name);
  const { businessId, deviceId } = await writeScope();
  await assertUniqueName(businessId, name);
  const id = newId();
  await db.insert(expense_categories).values({
    id,
    business_id: businessId,
    device_id: deviceId,
    name,
    parent_id: input.parent_id ?? null,
    icon: input.icon ?? null,
    sort_order: input.sort_order ?? 0,
    active: true,
    created_at: ledgerNow(),
  });
  await logAuditAction('create_expense_category', 'expense_category', { entityId: id, payload: { name } });
  return id;
}

export async function updateExpenseCategory(id: string, changes: ExpenseCategoryChanges): Promise<void> {
  const businessId = await businessOrLocal();
  const set: Partial<ExpenseCategory> = {};
  if (changes.name !== undefined) {
    const name = requiredName(changes.name);
    await assertUniqueName(businessId, name, id);
    set.name = name;
  }
  if (changes.icon !== undefined) set.icon = changes.icon;
  if (changes.parent_id !== undefined) set.parent_id = changes.parent_id;
  if (changes.sort_order !== undefined) set.sort_order = changes.sort_order;
  if (changes.active !== undefined) set.active = changes.active;
  if (!Object.keys(set).length) return;
  const before = (
    await db
      .select()
      .from(expense_categories)
      .where(and(eq(expense_categories.business_id, businessId), eq(expense_categories.id, id)))
      .limit(1)
  )[0];
  await db
    .update(expense_categories)
    .set({ ...set, updated_at: ledgerNow() })
    .where(and(eq(expense_categories.business_id, businessId), eq(expense_categories.id, id)));
  await logAuditAction('update_expense_category', 'expense_category', { entityId: id, payload: auditDiff(before, set) });
}

export async function deleteExpenseCategory(id: string): Promise<void> {
  const businessId = await businessOrLocal();
  const now = ledgerNow();
  await db
    .update(expense_categories)
    .set({ deleted_at: now, updated_at: now })
    .where(and(eq(expense_categories.business_id, businessId), eq(expense_categories.id, id)));
  await logAuditAction('delete_expense_category', 'expense_category', { entityId: id });
}
