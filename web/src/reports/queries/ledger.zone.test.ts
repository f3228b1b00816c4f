/**
 * The customer ledger in a time zone with a clock change: the native side
 * runs in London, where summer time ends at 01:00 UTC on 27 October 2024,
 * so the local day of an entry moves with the offset on either side of it.
 */
import { afterAll, beforeAll, expect, it } from 'vitest';
import { installMemoryStorage, switchToMigratedDatabase } from '../../../test/database';
import { startNativeServer, type NativeServer } from '../../../test/native-server';
import { configureHost } from '../../host';
import { freshReportDatabase, writeCustomer, writeCustomerTxn } from '../testing';
import { getCustomerLedgerReport } from './ledger';

let server: NativeServer | undefined;
installMemoryStorage();

beforeAll(async () => {
  server = await startNativeServer(undefined, { env: { TZ: 'Europe/London' } });
  configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main' });
  await freshReportDatabase(switchToMigratedDatabase);
}, 120_000);

afterAll(async () => {
  await server?.stop();
});

it('counts each entry on its local day across the end of summer time', async () => {
  const c = await writeCustomer('dana');
  // 23:30 summer time on the 26th: before the period.
  await writeCustomerTxn(c, 'invoice', 1, { created_at: '2024-10-26 22:30:00' });
  // 00:30 summer time on the 27th (an hour before the change): inside.
  await writeCustomerTxn(c, 'invoice', 10, { created_at: '2024-10-26 23:30:00' });
  // 23:30 winter time on the 27th: inside.
  await writeCustomerTxn(c, 'invoice', 100, { created_at: '2024-10-27 23:30:00' });
  // 00:30 winter time on the 28th: after.
  await writeCustomerTxn(c, 'payment', 1_000, { created_at: '2024-10-28 00:30:00' });
  const r = await getCustomerLedgerReport({ dateRange: { from: '2024-10-27', to: '2024-10-27' } });
  expect(r.regions[0]?.customers[0]).toMatchObject({
    opening_balance_cents: 1,
    invoiced_cents: 110,
    closing_balance_cents: 111,
    outstanding_cents: -889,
    transaction_count: 2,
  });
});
