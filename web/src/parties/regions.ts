/**
 * Regions: areas or routes that group customers, optionally covered by a
 * salesman. Deleting one leaves its customers and suppliers with the
 * region id they had. Regions write no audit entries.
 */
import { and, desc, eq, isNull } from 'drizzle-orm';
import { db } from '../data/database';
import { regions } from '../data/schema';
import { ledgerNow } from '../ledger/clock';
import { PARTY_ERRORS, codeError } from '../ledger/errors';
import { businessOrLocal, newId, trimmedOrNull, writeScope } from '../ledger/scope';

export type Region = typeof regions.$inferSelect;

function requiredName(name: unknown): string {
  const text = typeof name === 'string' ? name.trim() : '';
  if (!text) throw codeError(PARTY_ERRORS.nameRequired);
  return text;
}

export async function getRegions(): Promise<Region[]> {
  return db
    .select()
    .from(regions)
    .where(and(eq(regions.business_id, await businessOrLocal()), isNull(regions.deleted_at)))
    .orderBy(desc(regions.created_at), desc(regions.id));
}

export async function createRegion(name: string, salesmanId?: string | null): Promise<string> {
  const text = requiredName(name);
  const { businessId, deviceId } = await writeScope();
  const id = newId();
  await db.insert(regions).values({
    id,
    business_id: businessId,
    device_id: deviceId,
    name: text,
    salesman_id: trimmedOrNull(salesmanId),
    created_at: ledgerNow(),
  });
  return id;
}

export async function updateRegion(id: string, name: string, salesmanId?: string | null): Promise<void> {
  const text = requiredName(name);
  await db
    .update(regions)
    .set({ name: text, salesman_id: trimmedOrNull(salesmanId), updated_at: ledgerNow() })
    .where(and(eq(regions.business_id, await businessOrLocal()), eq(regions.id, id)));
}

export async function deleteRegion(id: string): Promise<void> {
  const now = ledgerNow();
  await db
    .update(regions)
    .set({ deleted_at: now, updated_at: now })
    .where(and(eq(regions.business_id, await businessOrLocal()), eq(regions.id, id)));
}

/** Folds letter case in any script (SQLite's lower() knows only ASCII). */
const folded = (text: string) => text.trim().toLocaleLowerCase();

/** The live region of that name, ignoring letter case, else a new one without a salesman. */
export async function findOrCreateRegion(name: string): Promise<string> {
  const text = requiredName(name);
  const found = (await getRegions()).find((r) => folded(r.name) === folded(text));
  return found ? found.id : createRegion(text, null);
}
