/**
 * The customer's and buyer's details of a completed sale, read from a real
 * database: address, balance and region names, and nothing for what cannot
 * be read.
 */
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { freshLedgerDatabase, MIGRATION_TIMEOUT } from '../../ledger/testing';
import * as customers from '../../parties/customers';
import { createCustomer } from '../../parties/customers';
import { createRegion } from '../../parties/regions';
import { useRegionStore } from '../../parties/regionStore';
import { saleParties, type SaleParties } from './saleParties';

startFileNativeServer();

const ids = { owing: '', plain: '', gulberg: '', saddar: '' };
beforeAll(async () => {
  await freshLedgerDatabase(switchToMigratedDatabase);
  ids.gulberg = await useRegionStore.getState().createRegion('Gulberg');
  ids.owing = await createCustomer({ name: 'Ali Traders', address: 'Shop 4, Main Bazaar', region_id: ids.gulberg, initial_balance_cents: 2_500 });
  ids.plain = await createCustomer({ name: 'Walk Inn' });
  // Made behind the region list's back, as a customer form made elsewhere would: the cached list lacks it.
  ids.saddar = await createRegion('Saddar');
}, MIGRATION_TIMEOUT);

describe('the parties of a completed sale', () => {
  const none: SaleParties = { customer_region: null, customer_address: null, customer_balance_cents: null, buyer_region: null };

  it.each<[string, () => [string | null, string | null], SaleParties]>([
    ['a customer with address, region and balance, and the buyer\'s region', () => [ids.owing, ids.saddar], { customer_region: 'Gulberg', customer_address: 'Shop 4, Main Bazaar', customer_balance_cents: 2_500, buyer_region: 'Saddar' }],
    ['a customer with no address or region owes nothing', () => [ids.plain, null], { ...none, customer_balance_cents: 0 }],
    ['no customer and no buyer region', () => [null, null], none],
    ['an unknown customer and region leave everything empty', () => ['no-such-customer', 'no-such-region'], none],
  ])('%s', async (_, args, expected) => {
    const [customerId, regionId] = args();
    expect(await saleParties(customerId, regionId)).toEqual(expected);
  });

  it('leaves the customer out when it cannot be read, keeping the buyer\'s region', async () => {
    const spy = vi.spyOn(customers, 'getCustomer').mockRejectedValue(new Error('database is locked'));
    try {
      expect(await saleParties(ids.owing, ids.gulberg)).toEqual({ ...none, buyer_region: 'Gulberg' });
    } finally {
      spy.mockRestore();
    }
  });
});
