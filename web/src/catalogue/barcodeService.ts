/**
 * Internal barcodes for items that have none, drawn from the business's
 * own range ("2", the business digits, a running number) past every code
 * the business already uses.
 */
import { and, eq, isNull } from 'drizzle-orm';
import { type Db } from '../data/database';
import { getBusinessId } from '../data/identity';
import { variants } from '../data/schema';
import { makeBarcodeGenerator, needsGeneratedBarcode, takenBarcodeKeys, type BarcodeVariant } from './barcodes';
import { inTransaction, serviceError } from './context';
import { nowDbTime } from './seams';
import { barcodeKey } from './textKeys';
import { parseAltUnits, serializeAltUnits } from './units';

async function liveBarcodeRows(tx: Db, businessId: string): Promise<(BarcodeVariant & { variant_id: string })[]> {
  const rows = await tx
    .select({ id: variants.id, barcode: variants.barcode, barcodes: variants.barcodes, search_barcode: variants.search_barcode, alt_units: variants.alt_units })
    .from(variants)
    .where(and(eq(variants.business_id, businessId), isNull(variants.deleted_at)));
  return rows.map((r) => ({ ...r, variant_id: r.id }));
}

/** Gives every live variant (or the listed ones) whose main barcode needs one a new internal code. */
export async function generateMissingBarcodes(
  symbology = 'CODE128',
  length?: number,
  variantIds?: readonly string[],
): Promise<{ updated: number; ids: string[] }> {
  const businessId = (await getBusinessId()) || 'local';
  return inTransaction(undefined, async (tx) => {
    const rows = await liveBarcodeRows(tx, businessId);
    const wanted = variantIds ? new Set(variantIds) : null;
    const targets = rows.filter((r) => (!wanted || wanted.has(r.variant_id)) && needsGeneratedBarcode(r.barcode, symbology));
    if (!targets.length) return { updated: 0, ids: [] };
    const next = makeBarcodeGenerator(businessId, takenBarcodeKeys(rows), symbology, length);
    // Every code is drawn before the first write, so running out writes nothing.
    const codes = targets.map((t) => ({ id: t.variant_id, code: next() }));
    const now = nowDbTime();
    for (const { id, code } of codes) {
      await tx.update(variants).set({ barcode: code, search_barcode: barcodeKey(code), updated_at: now }).where(eq(variants.id, id));
    }
    return { updated: codes.length, ids: codes.map((c) => c.id) };
  });
}

/** The barcode of one alternate unit, generating and storing one when it needs one. */
export async function generateAltUnitBarcode(variantId: string, unit: string, symbology = 'CODE128', length?: number): Promise<string> {
  const businessId = (await getBusinessId()) || 'local';
  return inTransaction(undefined, async (tx) => {
    const rows = await liveBarcodeRows(tx, businessId);
    const variant = rows.find((r) => r.variant_id === variantId);
    if (!variant) throw serviceError('serviceErrors.productNotFound');
    const units = parseAltUnits(variant.alt_units);
    const target = units.find((u) => u.unit === unit);
    if (!target) throw new Error(`Unknown unit "${unit}" for variant ${variantId}`);
    if (target.barcode && !needsGeneratedBarcode(target.barcode, symbology)) return target.barcode;
    const code = makeBarcodeGenerator(businessId, takenBarcodeKeys(rows), symbology, length)();
    target.barcode = code;
    await tx.update(variants).set({ alt_units: serializeAltUnits(units), updated_at: nowDbTime() }).where(eq(variants.id, variantId));
    return code;
  });
}
