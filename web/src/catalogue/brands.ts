/**
 * Brands and categories. Names are unique per kind among live rows by
 * their search key (accents, case, punctuation and extra blanks do not
 * count); creating is find-or-create, so adding a name that exists answers
 * the existing row.
 */
import { and, asc, desc, eq, isNull, ne } from 'drizzle-orm';
import { db } from '../data/database';
import { brands, product_categories } from '../data/schema';
import { currentBusinessId, newId, serviceError, writeScope } from './context';
import { auditAction, auditDiff, nowDbTime } from './seams';
import { searchKey, slugify } from './textKeys';

export type Brand = typeof brands.$inferSelect;
export type Category = typeof product_categories.$inferSelect;

export const DEFAULT_CATEGORY_ICON = 'LibraryBig';

function requiredName(name: unknown): string {
  const text = typeof name === 'string' ? name.trim() : '';
  if (!text) throw serviceError('products.dialog.nameRequired');
  return text;
}

// ---- categories

export async function getCategories(includeInactive = false): Promise<Category[]> {
  const businessId = await currentBusinessId();
  return db
    .select()
    .from(product_categories)
    .where(
      and(
        eq(product_categories.business_id, businessId),
        isNull(product_categories.deleted_at),
        includeInactive ? undefined : eq(product_categories.active, true),
      ),
    )
    .orderBy(asc(product_categories.sort_order), desc(product_categories.created_at));
}

export async function getCategory(id: string): Promise<Category | null> {
  const rows = await db
    .select()
    .from(product_categories)
    .where(and(eq(product_categories.id, id), isNull(product_categories.deleted_at)))
    .limit(1);
  return rows[0] ?? null;
}

async function liveCategoryByKey(key: string, exceptId?: string): Promise<Category | undefined> {
  const businessId = await currentBusinessId();
  const rows = await db
    .select()
    .from(product_categories)
    .where(
      and(
        eq(product_categories.business_id, businessId),
        isNull(product_categories.deleted_at),
        eq(product_categories.search_name, key),
        exceptId ? ne(product_categories.id, exceptId) : undefined,
      ),
    )
    .limit(1);
  return rows[0];
}

export interface CategoryInput {
  name: string;
  parent_id?: string | null;
  image?: string | null;
  icon?: string | null;
  sort_order?: number | null;
}

export async function createCategory(input: CategoryInput): Promise<string> {
  const name = requiredName(input.name);
  const key = searchKey(name);
  const found = key ? await liveCategoryByKey(key) : undefined;
  if (found) return found.id;
  const { businessId, deviceId } = await writeScope();
  const id = newId();
  await db.insert(product_categories).values({
    id,
    business_id: businessId,
    device_id: deviceId,
    parent_id: input.parent_id ?? null,
    name,
    slug: slugify(name),
    search_name: key,
    image: input.image ?? null,
    icon: input.icon ?? DEFAULT_CATEGORY_ICON,
    sort_order: input.sort_order ?? 0,
    active: true,
    created_at: nowDbTime(),
  });
  await auditAction('create_category', 'category', { entityId: id, payload: { name } });
  return id;
}

export type CategoryPatch = Partial<CategoryInput>;

export async function updateCategory(id: string, patch: CategoryPatch): Promise<void> {
  const set: Partial<typeof product_categories.$inferInsert> = {};
  if (patch.name !== undefined) {
    const name = requiredName(patch.name);
    const key = searchKey(name);
    if (key && (await liveCategoryByKey(key, id))) throw serviceError('serviceErrors.categoryExists', { name });
    Object.assign(set, { name, slug: slugify(name), search_name: key });
  }
  for (const key of ['parent_id', 'image', 'icon', 'sort_order'] as const) {
    if (Object.hasOwn(patch, key) && patch[key] !== undefined) Object.assign(set, { [key]: key === 'sort_order' ? (patch[key] ?? 0) : patch[key] });
  }
  if (!Object.keys(set).length) return;
  const before = await getCategory(id);
  if (!before) return;
  await db
    .update(product_categories)
    .set({ ...set, updated_at: nowDbTime() })
    .where(and(eq(product_categories.id, id), isNull(product_categories.deleted_at)));
  await auditAction('update_category', 'category', { entityId: id, payload: auditDiff(before, patch) });
}

export async function toggleCategory(id: string): Promise<void> {
  const row = await getCategory(id);
  if (!row) return;
  const active = !row.active;
  await db.update(product_categories).set({ active, updated_at: nowDbTime() }).where(eq(product_categories.id, id));
  await auditAction('toggle_category', 'category', { entityId: id, payload: { active } });
}

export async function deleteCategory(id: string): Promise<void> {
  const row = await getCategory(id);
  const now = nowDbTime();
  await db.update(product_categories).set({ deleted_at: now, updated_at: now }).where(eq(product_categories.id, id));
  await auditAction('delete_category', 'category', { entityId: id, payload: { deleted: { name: row?.name ?? null } } });
}

// ---- brands

export async function getBrands(includeInactive = false): Promise<Brand[]> {
  const businessId = await currentBusinessId();
  return db
    .select()
    .from(brands)
    .where(and(eq(brands.business_id, businessId), isNull(brands.deleted_at), includeInactive ? undefined : eq(brands.active, true)))
    .orderBy(asc(brands.sort_order), desc(brands.created_at));
}

export async function getBrand(id: string): Promise<Brand | null> {
  const rows = await db.select().from(brands).where(and(eq(brands.id, id), isNull(brands.deleted_at))).limit(1);
  return rows[0] ?? null;
}

async function liveBrandByKey(key: string, exceptId?: string): Promise<Brand | undefined> {
  const businessId = await currentBusinessId();
  const rows = await db
    .select()
    .from(brands)
    .where(and(eq(brands.business_id, businessId), isNull(brands.deleted_at), eq(brands.search_name, key), exceptId ? ne(brands.id, exceptId) : undefined))
    .limit(1);
  return rows[0];
}

export interface BrandInput {
  name: string;
  description?: string | null;
  website?: string | null;
  sort_order?: number | null;
}

export async function createBrand(input: BrandInput): Promise<string> {
  const name = requiredName(input.name);
  const key = searchKey(name);
  const found = key ? await liveBrandByKey(key) : undefined;
  if (found) return found.id;
  const { businessId, deviceId } = await writeScope();
  const id = newId();
  await db.insert(brands).values({
    id,
    business_id: businessId,
    device_id: deviceId,
    name,
    slug: slugify(name),
    search_name: key,
    description: input.description ?? null,
    website: input.website ?? null,
    sort_order: input.sort_order ?? 0,
    active: true,
    created_at: nowDbTime(),
  });
  await auditAction('create_brand', 'brand', { entityId: id, payload: { name } });
  return id;
}

export type BrandPatch = Partial<BrandInput>;

export async function updateBrand(id: string, patch: BrandPatch): Promise<void> {
  const set: Partial<typeof brands.$inferInsert> = {};
  if (patch.name !== undefined) {
    const name = requiredName(patch.name);
    const key = searchKey(name);
    if (key && (await liveBrandByKey(key, id))) throw serviceError('serviceErrors.brandExists', { name });
    Object.assign(set, { name, slug: slugify(name), search_name: key });
  }
  for (const key of ['description', 'website', 'sort_order'] as const) {
    if (Object.hasOwn(patch, key) && patch[key] !== undefined) Object.assign(set, { [key]: key === 'sort_order' ? (patch[key] ?? 0) : patch[key] });
  }
  if (!Object.keys(set).length) return;
  const before = await getBrand(id);
  if (!before) return;
  await db.update(brands).set({ ...set, updated_at: nowDbTime() }).where(and(eq(brands.id, id), isNull(brands.deleted_at)));
  await auditAction('update_brand', 'brand', { entityId: id, payload: auditDiff(before, patch) });
}

export async function toggleBrand(id: string): Promise<void> {
  const row = await getBrand(id);
  if (!row) return;
  const active = !row.active;
  await db.update(brands).set({ active, updated_at: nowDbTime() }).where(eq(brands.id, id));
  await auditAction('toggle_brand', 'brand', { entityId: id, payload: { active } });
}

export async function deleteBrand(id: string): Promise<void> {
  const row = await getBrand(id);
  const now = nowDbTime();
  await db.update(brands).set({ deleted_at: now, updated_at: now }).where(eq(brands.id, id));
  await auditAction('delete_brand', 'brand', { entityId: id, payload: { deleted: { name: row?.name ?? null } } });
}
