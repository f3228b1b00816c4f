/**
 * Generates products with brands, variants, stock and batches, all through
 * the catalogue's `createProduct` inside one transaction: what it writes is
 * what the product form writes (search keys, stock rows, opening movements),
 * and a failure anywhere leaves nothing behind.
 */
import { and, eq, isNull } from 'drizzle-orm';
import { dbTransaction, type Db } from '../../data/database';
import { brands, product_categories } from '../../data/schema';
import { createProduct, type OpeningBatch } from '../../catalogue/products';
import { newId, writeScope } from '../../catalogue/context';
import { searchKey, slugify } from '../../catalogue/textKeys';
import { dice, dbTime, utcDateFrom, type Dice, type GeneratorOptions } from './common';
import { ATTRIBUTE_POOLS, ATTRIBUTE_SETS, SEED_ADJECTIVES, SEED_BRANDS, SEED_PRODUCT_NAMES, SEED_UNITS, type AttributeName } from './names';

/** Random distinct values of a pool, between lo and hi of them. */
function someOf(d: Dice, pool: readonly string[], lo: number, hi: number): string[] {
  const count = d.int(lo, Math.min(hi, pool.length));
  const left = [...pool];
  const out: string[] = [];
  while (out.length < count && left.length) out.push(...left.splice(d.int(0, left.length - 1), 1));
  return out;
}

/** The value combinations of a product's attributes: none gives one plain variant. */
export function variantCombinations(d: Dice, attributes: readonly AttributeName[]): string[][] {
  if (!attributes.length) return [[]];
  const [only] = attributes;
  if (attributes.length === 1 && only) return someOf(d, ATTRIBUTE_POOLS[only], 2, 4).map((v) => [v]);
  const [a, b] = attributes.map((name) => someOf(d, ATTRIBUTE_POOLS[name], 2, 3)) as [string[], string[]];
  const all = a.flatMap((x) => b.map((y) => [x, y]));
  return all.slice(0, Math.min(all.length, d.int(3, 6)));
}

const head3 = (text: string) => text.replace(/[^A-Za-z0-9]/g, '').slice(0, 3).toUpperCase();

async function brandIdsFor(tx: Db, businessId: string, deviceId: string, now: string): Promise<{ ids: string[]; made: number }> {
  const rows = await tx
    .select({ id: brands.id })
    .from(brands)
    .where(and(eq(brands.business_id, businessId), eq(brands.active, true), isNull(brands.deleted_at)));
  if (rows.length) return { ids: rows.map((r) => r.id), made: 0 };
  const made = SEED_BRANDS.map((name, i) => ({
    id: newId(),
    business_id: businessId,
    device_id: deviceId,
    name,
    slug: slugify(name),
    search_name: searchKey(name),
    sort_order: i,
    active: true,
    created_at: now,
  }));
  await tx.insert(brands).values(made);
  return { ids: made.map((b) => b.id), made: made.length };
}

/**
 * Makes `count` products; answers how many products their variants went into
 * (a generated name the catalogue already holds takes the new variants, as
 * the product form does). Throws, having written nothing, when any of them fails. */
export async function seedProducts(count: number, options: GeneratorOptions = {}): Promise<number> {
  const d = dice(options);
  const start = d.now();
  const now = dbTime(start);
  const { businessId, deviceId } = await writeScope();
  const summary = await dbTransaction(async (tx) => {
    const categories = (
      await tx
        .select({ id: product_categories.id })
        .from(product_categories)
        .where(and(eq(product_categories.business_id, businessId), isNull(product_categories.deleted_at)))
    ).map((r) => r.id);
    const brandSet = await brandIdsFor(tx, businessId, deviceId, now);
    const productIds = new Set<string>();
    let variantCount = 0;
    let stockCount = 0;
    for (let p = 0; p < count; p += 1) {
      const name = `${d.pick(SEED_ADJECTIVES)} ${d.pick(SEED_PRODUCT_NAMES)}`;
      const price = d.int(500, 12_000) / 100;
      const wholesale = Math.round(price * (0.6 + d.random() * 0.4) * 100) / 100;
      const unit = d.pick(SEED_UNITS);
      const category = categories.length ? d.pick(categories) : null;
      const brand = brandSet.ids.length ? d.pick(brandSet.ids) : null;
      const attributes = d.pick(ATTRIBUTE_SETS);
      let productId: string | null = null;
      for (const values of variantCombinations(d, attributes)) {
        const priceCents = Math.round(price * (0.8 + d.random() * 0.4) * 100);
        const trackQuantity = d.chance(0.7);
        const trackBatches = trackQuantity && d.chance(0.3);
        const trackExpiry = trackBatches && d.chance(0.5);
        const wholesaleCents = Math.round(wholesale * 100);
        const batches: OpeningBatch[] = trackBatches
          ? Array.from({ length: d.int(1, 3) }, (_, b) => ({
              batch_no: `BATCH-${start.getTime()}-${d.digits(4)}-${p}-${b}`,
              qty: d.int(100, 500),
              cost_cents: d.int(0, wholesaleCents),
              ...(trackExpiry ? { expiry_date: utcDateFrom(start, d.int(60, 730)) } : {}),
            }))
          : [];
        const created = await createProduct(
          {
            name,
            price_cents: priceCents,
            wholesale_price_cents: wholesaleCents,
            unit,
            base_unit: unit,
            category_id: category,
            brand_id: brand,
            sku: values.length ? [head3(name.split(' ')[0] ?? name), ...values.map(head3)].join('-') : null,
            barcode: d.chance(0.6) ? d.digits(13) : null,
            is_fractional: unit === 'kg' || unit === 'ltr',
            track_quantity: trackQuantity,
            track_batches: trackBatches,
            track_expiry: trackExpiry,
            initial_qty: trackQuantity && !trackBatches ? d.int(100, 1_000) : 0,
            min_qty: trackQuantity ? d.int(5, 20) : 0,
            batches,
          },
          productId,
          tx,
        );
        productId = created.productId;
        productIds.add(productId);
        variantCount += 1;
        if (trackQuantity) stockCount += 1 + batches.length;
      }
    }
    return { brands: brandSet.made, products: productIds.size, variants: variantCount, stocks: stockCount };
  });
  console.log(`Seeded ${summary.brands} brands, ${summary.products} products, ${summary.variants} variants, ${summary.stocks} stocks.`);
  return summary.products;
}
