/**
 * The business logo: one picture kept inside the database (never a file
 * on one computer), so synchronisation carries it to every device and
 * every print can show it. The business row's `logo_url` holds its media id.
 */
import { and, eq, isNull } from 'drizzle-orm';
import { assertBusinessChangedHere, flushBusinessProfile, markBusinessProfileDirty, setBusinessLogoResolver, useBusinessSettingsStore } from '../access';
import { db } from '../data/database';
import { getBusinessId } from '../data/identity';
import { businesses, media_files } from '../data/schema';
import { inTransaction } from './context';
import { deleteMediaFile, getMediaById, getPrimaryMedia, prepareMediaRow, readMediaFile, resolveMediaUrl, type MediaFileInput } from './media';
import { nowDbTime } from './seams';

export const NO_ACTIVE_BUSINESS = 'No active business.';
export const LOGO_ENTITY = 'businesses';
export const LOGO_PURPOSE = 'logo';
/** Large enough for an A4 letterhead, small enough to travel with every sync. */
export const LOGO_MAX_PX = 384;

async function logoMediaId(businessId: string): Promise<string | null> {
  const rows = await db.select({ logo: businesses.logo_url }).from(businesses).where(eq(businesses.id, businessId)).limit(1);
  return rows[0]?.logo ?? null;
}

/** A displayable address of the logo, or null (no business, no logo, or a failure, which is logged). */
export async function getBusinessLogoUrl(): Promise<string | null> {
  try {
    const businessId = await getBusinessId();
    if (!businessId) return null;
    const id = await logoMediaId(businessId);
    if (!id) return null;
    const url = await resolveMediaUrl(await getMediaById(id));
    return url || null;
  } catch (err) {
    console.error('[business-logo] could not read the logo:', err);
    return null;
  }
}

/** Replaces the logo; answers the new logo's address ("" when it cannot be shown here). */
export async function uploadBusinessLogo(file: MediaFileInput): Promise<string> {
  assertBusinessChangedHere();
  const businessId = await getBusinessId();
  if (!businessId) throw new Error(NO_ACTIVE_BUSINESS);
  const row = await prepareMediaRow(file, {
    purpose: LOGO_PURPOSE,
    entityType: LOGO_ENTITY,
    entityId: businessId,
    storageType: 'local',
    imageOptions: { maxWidth: LOGO_MAX_PX, maxHeight: LOGO_MAX_PX, format: 'png' },
  });
  const old = await getPrimaryMedia(LOGO_ENTITY, businessId, LOGO_PURPOSE);
  await inTransaction(undefined, async (tx) => {
    const now = nowDbTime();
    if (old) await tx.update(media_files).set({ blob_data: null, deleted_at: now, updated_at: now }).where(eq(media_files.id, old.id));
    await tx.insert(media_files).values(row);
    await tx.update(businesses).set({ logo_url: row.id, updated_at: now }).where(eq(businesses.id, businessId));
  });
  if (old?.storage_type === 'filesystem' && old.storage_key) {
    try {
      await deleteMediaFile(old.storage_key);
    } catch {
      // Only disk space: the row is already gone.
    }
  }
  await useBusinessSettingsStore.getState().refresh();
  markBusinessProfileDirty();
  await flushBusinessProfile();
  return resolveMediaUrl(await getMediaById(row.id));
}

/** An older logo kept as a file on this computer moves into the database, so other devices get it; never throws. */
export async function migrateBusinessLogoToBlob(): Promise<void> {
  try {
    const businessId = await getBusinessId();
    if (!businessId) return;
    const id = await logoMediaId(businessId);
    const row = id ? await getMediaById(id) : null;
    if (row?.storage_type !== 'filesystem' || !row.storage_key) return;
    const b64 = await readMediaFile(row.storage_key);
    await db
      .update(media_files)
      .set({ blob_data: b64, storage_type: 'local', storage_key: null, sync_status: 'local', updated_at: nowDbTime() })
      .where(and(eq(media_files.id, row.id), isNull(media_files.deleted_at)));
    try {
      await deleteMediaFile(row.storage_key);
    } catch {
      // The bytes are in the database now; the old file is only disk space.
    }
  } catch (err) {
    console.warn('[business-logo] the logo stays where it is:', err);
  }
}

/** The business settings resolve `logo_url` (a media id) through the media service. */
export function installBusinessLogoResolver(): void {
  setBusinessLogoResolver(async (mediaId) => resolveMediaUrl(await getMediaById(mediaId)));
}
