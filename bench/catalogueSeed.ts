/** A fresh catalogue of `count` variants, four to a product, each with a MAIN stock row, written in one transaction. */
import { sql } from 'drizzle-orm';
import { switchToFreshDatabase } from '../web/test/database';
import { dbTransaction } from '../web/src/data/database';
import { TEST_BUSINESS_ID, TEST_DEVICE_ID, freshCatalogueDatabase } from '../web/src/catalogue/testing';

export async function seedCatalogue(count: number): Promise<void> {
  await freshCatalogueDatabase(switchToFreshDatabase);
  const now = '2024-06-01 00:00:00';
  const chunk = 400;
  await dbTransaction(async (tx) => {
    for (let start = 0; start < count; start += chunk) {
      const ids = Array.from({ length: Math.min(chunk, count - start) }, (_, i) => start + i);
      const productRows = ids.filter((i) => i % 4 === 0).map((i) => sql`(${`p${i}`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${`Product ${i}`}, ${`product ${i}`}, ${now})`);
      await tx.run(sql`INSERT INTO products (id, business_id, device_id, name, search_name, created_at) VALUES ${sql.join(productRows, sql`, `)}`);
      const variantRows = ids.map(
        (i) => sql`(${`v${i}`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${`p${i - (i % 4)}`}, ${1000 + i}, ${`SKU-${i}`}, ${`89${String(i).padStart(10, '0')}`}, ${now})`,
      );
      await tx.run(sql`INSERT INTO variants (id, business_id, device_id, product_id, price_cents, sku, barcode, created_at) VALUES ${sql.join(variantRows, sql`, `)}`);
      const stockRows = ids.map((i) => sql`(${`s${i}`}, ${TEST_BUSINESS_ID}, ${TEST_DEVICE_ID}, ${`v${i}`}, 'MAIN', ${(i % 50) * 10_000}, ${now})`);
      await tx.run(sql`INSERT INTO stocks (id, business_id, device_id, variant_id, batch_no, qty, created_at) VALUES ${sql.join(stockRows, sql`, `)}`);
    }
  });
}
