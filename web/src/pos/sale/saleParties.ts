/**
 * The customer's and the buyer's details a completed sale's receipt shows:
 * the customer's address, balance (after this sale) and region, and the
 * buyer's region. The sale is already stored; a detail that cannot be read
 * is left out rather than holding up the receipt.
 */
import { getCustomer } from '../../parties/customers';
import { useRegionStore } from '../../parties/regionStore';

export interface SaleParties {
  customer_region: string | null;
  customer_address: string | null;
  customer_balance_cents: number | null;
  buyer_region: string | null;
}

const NONE: SaleParties = { customer_region: null, customer_address: null, customer_balance_cents: null, buyer_region: null };

async function regionName(id: string | null | undefined): Promise<string | null> {
  if (!id) return null;
  const find = () => useRegionStore.getState().regions.find((r) => r.id === id)?.name ?? null;
  await useRegionStore.getState().fetchRegions();
  // A region made moments ago (with a new customer) may postdate the cached list.
  if (find() === null) await useRegionStore.getState().fetchRegions(true);
  return find();
}

export async function saleParties(customerId: string | null | undefined, buyerRegionId: string | null | undefined): Promise<SaleParties> {
  const [customer, buyerRegion] = await Promise.all([
    (async () => {
      if (!customerId) return NONE;
      try {
        const c = await getCustomer(customerId);
        if (!c) return NONE;
        return { ...NONE, customer_address: c.address ?? null, customer_balance_cents: c.balance_cents, customer_region: await regionName(c.region_id) };
      } catch {
        return NONE;
      }
    })(),
    regionName(buyerRegionId).catch(() => null),
  ]);
  return { ...customer, buyer_region: buyerRegion };
}
