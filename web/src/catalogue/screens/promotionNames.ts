/** The names a scheme refers to: goods (categories, brands, products, items), and people (regions, customer types and groups, customers). */
import { and, eq, isNull } from 'drizzle-orm';
import { useEffect, useMemo, useState } from 'react';
import { db } from '../../data/database';
import { customers, regions } from '../../data/schema';
import { useI18n } from '../../i18n';
import { customerCategories } from '../../messages/en/customerCategories';
import { useBrandStore, useCategoryStore } from '../brandStores';
import { currentBusinessId } from '../context';
import type { Promotion } from '../promotions';
import { useVariantStore } from '../stores';

export interface Choice {
  id: string;
  name: string;
  meta?: string;
}

interface People {
  regions: Choice[];
  customers: (Choice & { group: string | null })[];
}

async function loadPeople(): Promise<People> {
  const businessId = await currentBusinessId();
  const [regionRows, customerRows] = await Promise.all([
    db.select({ id: regions.id, name: regions.name }).from(regions).where(and(eq(regions.business_id, businessId), isNull(regions.deleted_at))),
    db
      .select({ id: customers.id, name: customers.name, phone: customers.phone, group: customers.customer_group })
      .from(customers)
      .where(and(eq(customers.business_id, businessId), isNull(customers.deleted_at))),
  ]);
  return {
    regions: regionRows,
    customers: customerRows.map((c) => ({ id: c.id, name: c.name, meta: c.phone ?? undefined, group: c.group })),
  };
}

export interface SchemeNames {
  goods: Record<'category' | 'brand' | 'product' | 'variant', Choice[]>;
  people: Record<'region' | 'category' | 'group' | 'customer', Choice[]>;
  variants: Choice[];
}

/** Everything a scheme may name, loaded once per screen. */
export function useSchemeNames(): SchemeNames {
  const { t } = useI18n();
  const categories = useCategoryStore((s) => s.categories);
  const brands = useBrandStore((s) => s.brands);
  const variants = useVariantStore((s) => s.variants);
  const [people, setPeople] = useState<People>({ regions: [], customers: [] });
  useEffect(() => {
    void useCategoryStore.getState().fetchCategories();
    void useBrandStore.getState().fetchBrands();
    void useVariantStore.getState().fetchVariants();
    let live = true;
    loadPeople()
      .then((p) => { if (live) setPeople(p); })
      .catch((err: unknown) => { console.warn('[schemes] names of regions and customers not loaded:', err); });
    return () => {
      live = false;
    };
  }, []);
  return useMemo(() => {
    const products = new Map<string, Choice>();
    for (const v of variants) if (!products.has(v.id)) products.set(v.id, { id: v.id, name: v.name });
    const variantChoices = variants.map((v) => ({ id: v.variant_id, name: v.sku ? `${v.name} ${v.sku}` : v.name, meta: v.sku ?? undefined }));
    const groups = [...new Set(people.customers.map((c) => c.group?.trim()).filter((g): g is string => !!g))].map((g) => ({ id: g, name: g }));
    const customerTypes = Object.keys(customerCategories).map((key) => ({ id: key, name: t(`customerCategories.${key}`) }));
    return {
      goods: {
        category: categories.map((c) => ({ id: c.id, name: c.name })),
        brand: brands.map((b) => ({ id: b.id, name: b.name })),
        product: [...products.values()],
        variant: variantChoices,
      },
      people: { region: people.regions, category: customerTypes, group: groups, customer: people.customers },
      variants: variantChoices,
    };
  }, [categories, brands, variants, people, t]);
}

const nameIn = (list: readonly Choice[], id: string | null | undefined) => (id ? (list.find((c) => c.id === id)?.name ?? null) : null);

/** The names a stored row's sentence needs. */
export function rowNames(p: Pick<Promotion, 'scope' | 'scope_id' | 'get_variant_id' | 'audience' | 'audience_ids'>, names: SchemeNames) {
  const goods = p.scope === 'all' ? [] : names.goods[p.scope];
  const people = p.audience === 'all' ? [] : names.people[p.audience];
  const ids = (p.audience_ids ?? '').split(',').map((s) => s.trim()).filter(Boolean);
  return {
    scopeName: nameIn(goods, p.scope_id),
    giftName: nameIn(names.variants, p.get_variant_id),
    audienceNames: ids.map((id) => nameIn(people, id)).filter((n): n is string => !!n),
  };
}
