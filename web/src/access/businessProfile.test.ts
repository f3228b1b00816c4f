/** The business profile service against the real native binary. */
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { isCapabilityEnabled } from '.';
import { getBusinessProfile, updateBusinessClassification, updateBusinessDetails } from './businessProfile';
import { clearAccessTables, freshAccessDatabase } from './testing';
import { selectRows } from '../../test/sql';

startFileNativeServer();
silenceConsoleInEachTest();

beforeAll(async () => {
  await freshAccessDatabase(switchToMigratedDatabase);
});

beforeEach(async () => {
  await clearAccessTables();
});

const DETAILS = {
  businessName: 'Quetta Stores',
  businessAddress: '',
  phone: '+923001234567|+971501234567',
  email: '',
  licenseNo: ' DSL-9 ',
  narcoticsLicenseNo: '',
  taxNumber: '',
  salesTaxNumber: ' ',
};

describe('business profile', () => {
  it('stores two phones joined by "|" and empty texts as null', async () => {
    await updateBusinessDetails(DETAILS);
    const [row] = await selectRows('SELECT name, phone, email, address, license_no, sales_tax_id FROM businesses');
    expect(row).toEqual({
      name: 'Quetta Stores',
      phone: '+923001234567|+971501234567',
      email: null,
      address: null,
      license_no: 'DSL-9',
      sales_tax_id: null,
    });
    expect(await getBusinessProfile()).toMatchObject({ business_phone: '+923001234567|+971501234567', business_license_no: 'DSL-9' });
  });

  it('writes the classification, recomputing the capabilities, and clears it with an empty text', async () => {
    await updateBusinessClassification(JSON.stringify({ models: ['retail'], types: [] }));
    expect(isCapabilityEnabled('manufacturing')).toBe(false);
    await updateBusinessClassification('');
    expect((await selectRows<{ type: string | null }>('SELECT type FROM businesses'))[0]?.type).toBeNull();
    expect(isCapabilityEnabled('manufacturing')).toBe(true);
  });
});
