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

// Both kinds keep the same columns for their name, key, order and state; one
// set of statements serves both, typed through the brands table.
type NamedTable = typeof brands | typeof product_categories;
type NamedRow = Brand | Category;

interface NamedKind {
  table: NamedTable;
  entity: 'brand' | 'category';
  existsKey: string;
  /** The optional fields a patch may set, besides the name. */
  fields: readonly string[];
}

function namedRows<Row extends NamedRow, Input extends { name: string; sort_order?: number | null }>(kind: NamedKind) {
  const t = kind.table as typeof brands;
  const action = (verb: string): string => `${verb}_${kind.entity}`;

  async function list(includeInactive: boolean): Promise<Row[]> {
    const businessId = await currentBusinessId();
    const rows = await db
      .select()
      .from(t)
      .where(and(eq(t.business_id, businessId), isNull(t.deleted_at), includeInactive ? undefined : eq(t.active, true)))
      .orderBy(asc(t.sort_order), desc(t.created_at));
    return rows as unknown as Row[];
  }

  async function get(id: string): Promise<Row | null> {
    const rows = await db.select().from(t).where(and(eq(t.id, id), isNull(t.deleted_at))).limit(1);
    return (rows[0] as unknown as Row | undefined) ?? null;
  }

  async function liveByKey(key: string, exceptId?: string): Promise<Row | undefined> {
    const businessId = await currentBusinessId();
    const rows = await db
      .select()
      .from(t)
      .where(and(eq(t.business_id, businessId), isNull(t.deleted_at), eq(t.search_name, key), exceptId ? ne(t.id, exceptId) : undefined))
      .limit(1);
    return rows[0] as unknown as Row | undefined;
  }

  async function create(input: Input, extra: Record<string, unknown>): Promise<string> {
    const name = requiredName(input.name);
    const key = searchKey(name);
    const found = key ? await liveByKey(key) : undefined;
    if (found) return found.id;
    const { businessId, deviceId } = await writeScope();
    const id = newId();
    await db.insert(t).values({
      id,
      business_id: businessId,
      device_id: deviceId,
      name,
      slug: slugify(name),
      search_name: key,
      ...extra,
      sort_order: input.sort_order ?? 0,
      active: true,
      created_at: nowDbTime(),
    } as typeof brands.$inferInsert);
    await auditAction(action('create'), kind.entity, { entityId: id, payload: { name } });
    return id;
  }

  async function update(id: string, patch: Partial<Input>): Promise<void> {
    const set: Record<string, unknown> = {};
    if (patch.name !== undefined) {
      const name = requiredName(patch.name);
      const key = searchKey(name);
      if (key && (await liveByKey(key, id))) throw serviceError(kind.existsKey, { name });
      Object.assign(set, { name, slug: slugify(name), search_name: key });
    }
    const given = patch as Record<string, unknown>;
    for (const field of [...kind.fields, 'sort_order']) {
      if (Object.hasOwn(given, field) && given[field] !== undefined) set[field] = field === 'sort_order' ? (given[field] ?? 0) : given[field];
    }
    if (!Object.keys(set).length) return;
    const before = await get(id);
    if (!before) return;
    await db
      .update(t)
      .set({ ...set, updated_at: nowDbTime() })
      .where(and(eq(t.id, id), isNull(t.deleted_at)));
    await auditAction(action('update'), kind.entity, { entityId: id, payload: auditDiff(before, patch) });
  }

  async function toggle(id: string): Promise<void> {
    const row = await get(id);
    if (!row) return;
    const active = !row.active;
    await db.update(t).set({ active, updated_at: nowDbTime() }).where(eq(t.id, id));
    await auditAction(action('toggle'), kind.entity, { entityId: id, payload: { active } });
  }

  async function remove(id: string): Promise<void> {
    const row = await get(id);
    const now = nowDbTime();
    await db.update(t).set({ deleted_at: now, updated_at: now }).where(eq(t.id, id));
    await auditAction(action('delete'), kind.entity, { entityId: id, payload: { deleted: { name: row?.name ?? null } } });
  }

  return { list, get, create, update, toggle, remove };
}

// ---- categories

export interface CategoryInput {
  name: string;
  parent_id?: string | null;
  image?: string | null;
  icon?: string | null;
  sort_order?: number | null;
}

export type CategoryPatch = Partial<CategoryInput>;

const categoryRows = namedRows<Category, CategoryInput>({
  table: product_categories,
  entity: 'category',
  existsKey: 'serviceErrors.categoryExists',
  fields: ['parent_id', 'image', 'icon'],
});

export const getCategories = (includeInactive = false): Promise<Category[]> => categoryRows.list(includeInactive);
export const getCategory = (id: string): Promise<Category | null> => categoryRows.get(id);
export const createCategory = (input: CategoryInput): Promise<string> =>
  categoryRows.create(input, { parent_id: input.parent_id ?? null, image: input.image ?? null, icon: input.icon ?? DEFAULT_CATEGORY_ICON });
export const updateCategory = (id: string, patch: CategoryPatch): Promise<void> => categoryRows.update(id, patch);
export const toggleCategory = (id: string): Promise<void> => categoryRows.toggle(id);
export const deleteCategory = (id: string): Promise<void> => categoryRows.remove(id);

// ---- brands

export interface BrandInput {
  name: string;
  description?: string | null;
  website?: string | null;
  sort_order?: number | null;
}

export type BrandPatch = Partial<BrandInput>;

const brandRows = namedRows<Brand, BrandInput>({
  table: brands,
  entity: 'brand',
  existsKey: 'serviceErrors.brandExists',
  fields: ['description', 'website'],
});

export const getBrands = (includeInactive = false): Promise<Brand[]> => brandRows.list(includeInactive);
export const getBrand = (id: string): Promise<Brand | null> => brandRows.get(id);
export const createBrand = (input: BrandInput): Promise<string> =>
  brandRows.create(input, { description: input.description ?? null, website: input.website ?? null });
export const updateBrand = (id: string, patch: BrandPatch): Promise<void> => brandRows.update(id, patch);
export const toggleBrand = (id: string): Promise<void> => brandRows.toggle(id);
export const deleteBrand = (id: string): Promise<void> => brandRows.remove(id);
