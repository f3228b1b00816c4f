/**
 * The business logo against the real binary and a real database: an upload
 * is kept inside the database as a PNG of at most 384 pixels and named by
 * the business row; a second upload retires the first; an older logo kept
 * as a file moves into the database and its file goes; without a business
 * the upload is refused.
 */
import { existsSync } from 'node:fs';
import { beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { execute, selectRows } from '../../test/sql';
import { db } from '../data/database';
import { clearDeviceCache } from '../data/identity';
import { businesses, media_files } from '../data/schema';
import { getBusinessLogoUrl, migrateBusinessLogoToBlob, NO_ACTIVE_BUSINESS, uploadBusinessLogo } from './businessLogo';
import { prepareMediaRow } from './media';
import { freshCatalogueDatabase, TEST_BUSINESS_ID } from './testing';

startFileNativeServer();
silenceConsoleInEachTest();

// A 2 x 2 PNG, enough for the native decoder.
const PNG_B64 = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==';
const png = (name = 'logo.png') => new File([Buffer.from(PNG_B64, 'base64')], name, { type: 'image/png' });

beforeEach(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
}, 60_000);

describe('the business logo', () => {
  it('is stored inside the database, named by the business, and a second upload retires the first', async () => {
    expect(await getBusinessLogoUrl()).toBeNull();
    const url = await uploadBusinessLogo(png());
    expect(url.startsWith('data:image/png;base64,')).toBe(true);
    const [first] = await selectRows<{ id: string; storage_type: string; stored_mime: string; entity_type: string; entity_id: string; purpose: string; blob: number }>(
      'SELECT id, storage_type, stored_mime, entity_type, entity_id, purpose, LENGTH(blob_data) AS blob FROM media_files WHERE deleted_at IS NULL',
    );
    expect(first).toMatchObject({ storage_type: 'local', stored_mime: 'image/png', entity_type: 'businesses', entity_id: TEST_BUSINESS_ID, purpose: 'logo' });
    expect(Number(first?.blob)).toBeGreaterThan(0);
    const [row] = await selectRows<{ logo_url: string }>('SELECT logo_url FROM businesses WHERE id = ?', [TEST_BUSINESS_ID]);
    expect(row?.logo_url).toBe(first?.id);
    expect(await getBusinessLogoUrl()).toBe(url);

    await uploadBusinessLogo(png('second.png'));
    const live = await selectRows<{ id: string }>('SELECT id FROM media_files WHERE deleted_at IS NULL');
    const gone = await selectRows<{ id: string; blob: unknown }>('SELECT id, blob_data AS blob FROM media_files WHERE deleted_at IS NOT NULL');
    expect(live).toHaveLength(1);
    expect(gone).toEqual([{ id: first?.id, blob: null }]);
    const [after] = await selectRows<{ logo_url: string }>('SELECT logo_url FROM businesses WHERE id = ?', [TEST_BUSINESS_ID]);
    expect(after?.logo_url).toBe(live[0]?.id);
  });

  it('moves an older logo kept as a file into the database and removes the file', async () => {
    const row = await prepareMediaRow(png(), { purpose: 'logo', entityType: 'businesses', entityId: TEST_BUSINESS_ID });
    expect(row.storage_type).toBe('filesystem');
    const path = row.storage_key ?? '';
    expect(existsSync(path)).toBe(true);
    await db.insert(media_files).values(row);
    await execute('UPDATE businesses SET logo_url = ? WHERE id = ?', [row.id, TEST_BUSINESS_ID]);
    const before = await getBusinessLogoUrl();
    await migrateBusinessLogoToBlob();
    const [moved] = await selectRows<{ storage_type: string; storage_key: string | null; sync_status: string; blob: number }>(
      'SELECT storage_type, storage_key, sync_status, LENGTH(blob_data) AS blob FROM media_files WHERE id = ?',
      [row.id],
    );
    expect(moved).toMatchObject({ storage_type: 'local', storage_key: null, sync_status: 'local' });
    expect(Number(moved?.blob)).toBeGreaterThan(0);
    expect(existsSync(path)).toBe(false);
    expect(await getBusinessLogoUrl()).toBe(before);
    // A second start finds nothing left to move.
    await migrateBusinessLogoToBlob();
  });

  it('is refused without an active business', async () => {
    await db.delete(businesses);
    await execute('UPDATE meta SET business_id = NULL');
    localStorage.removeItem('quillmer-local-business-id');
    clearDeviceCache();
    await expect(uploadBusinessLogo(png())).rejects.toThrow(NO_ACTIVE_BUSINESS);
  });
});
