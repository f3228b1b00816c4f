/**
 * The business profile sent to the account service (the fake on 127.0.0.1)
 * from the real database: what is sent, and every case that answers false
 * without throwing.
 */
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { fakeSyncServerForFile, freshShopDevice, type ShopDevice } from '../../test/sync-setup';
import { clearDeviceCache } from '../data/identity';
import { escrowCheckSettled, storeDeviceToken } from './account';
import { configureSyncEnv } from './env';
import { pushBusinessProfileToServer } from './profile';

startFileNativeServer();
silenceConsoleInEachTest();

const fake = fakeSyncServerForFile();
let shop: ShopDevice;
let online = true;

beforeEach(async () => {
  localStorage.clear();
  clearDeviceCache();
  fake.reset();
  online = true;
  configureSyncEnv({ online: () => online });
  shop = await freshShopDevice(fake, 'profile-device');
  localStorage.setItem('quillmer-cloud-url', fake.url);
  await shop.db.execute("UPDATE businesses SET name = 'Noor Traders', phone = '0300 1234567', tax_rate = 17, address = NULL WHERE id = ?", [shop.biz]);
});
afterEach(async () => {
  // Storing a credential checks the key escrow in the background: it must not meet the next test's fresh service.
  await escrowCheckSettled();
  configureSyncEnv();
});

describe('pushBusinessProfileToServer', () => {
  it('sends the business row, nulls as empty text', async () => {
    await storeDeviceToken(shop.token);
    expect(await pushBusinessProfileToServer()).toBe(true);
    const sent = fake.account.profile(shop.biz);
    expect(sent).toMatchObject({ businessName: 'Noor Traders', phone: '0300 1234567', taxRate: 17, businessAddress: '', email: '', timezone: 'Asia/Karachi' });
    expect(Object.keys(sent ?? {}).sort()).toEqual(
      ['businessAddress', 'businessName', 'businessType', 'country', 'currency', 'email', 'logoUrl', 'ownerUserId', 'phone', 'settingsJson', 'taxId', 'taxLabel', 'taxRate', 'timezone'].sort(),
    );
  });

  it.each([
    ['offline', async () => {
      await storeDeviceToken(shop.token);
      online = false;
    }],
    ['without a device credential', () => Promise.resolve()],
    ['when the service refuses', async () => {
      await storeDeviceToken(shop.token);
      fake.setSwitch('business-profile', { status: 403, body: JSON.stringify({ error: 'not allowed' }) });
    }],
  ])('answers false %s and sends nothing that is kept', async (_case, arrange) => {
    await arrange();
    expect(await pushBusinessProfileToServer()).toBe(false);
    expect(fake.account.profile(shop.biz)).toBeUndefined();
  });
});
