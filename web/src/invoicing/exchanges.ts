/**
 * Goods-for-goods exchanges: the record `getExchangeById` answers with and
 * the figures read off it (difference, what is still open, the party's
 * balance after it). Money in cents; item quantities are decimals in base
 * units.
 */

export type ExchangePartyType = 'customer' | 'supplier';
export type ExchangeDirection = 'out' | 'in';

export interface ExchangeItem {
  id: string;
  exchange_id: string;
  /** "out": given to the party; "in": taken from it. */
  direction: ExchangeDirection;
  variant_id: string;
  /** A batch number, "MAIN", or the id of a serial unit. */
  batch_no: string | null;
  expiry_date: string | null;
  expiry_status: string | null;
  /** Base units. */
  qty: number;
  unit: string | null;
  unit_factor: number;
  price_cents: number;
  cost_cents: number;
  total_cents: number;
  created_at: string;
  /** "—" when the product is unknown. */
  product_name: string;
  sku: string | null;
  /** Set when the batch value is a serial unit. */
  serial_no: string | null;
}

export interface ExchangeRecord {
  id: string;
  business_id: string;
  exchange_no: string;
  party_type: ExchangePartyType;
  customer_id: string | null;
  supplier_id: string | null;
  status: 'completed' | 'cancelled';
  exchange_date: string | null;
  give_total_cents: number;
  get_total_cents: number;
  settled_cents: number;
  settle_account_id: string | null;
  location_id: string | null;
  user_id: string | null;
  note: string | null;
  created_at: string;
  cancelled_at: string | null;
  cancel_reason: string | null;
  party_name: string | null;
  party_phone: string | null;
  party_email: string | null;
  party_address: string | null;
  party_region: string | null;
  /** Customers only. */
  party_tax_number: string | null;
  party_sales_tax_number: string | null;
  user_name: string | null;
  settle_account_name: string | null;
  party_balance_before_cents: number;
  /** In creation order. */
  items: ExchangeItem[];
}

/** Give total less get total: above 0 the party owes the business. */
export const exchangeDifference = (giveTotalCents: number, getTotalCents: number): number => giveTotalCents - getTotalCents;

export type ExchangeSettlement = 'even' | 'settled' | 'part' | 'open';

export interface ExchangeFigures {
  difference: number;
  /** What of the difference is left on the party's balance, never below 0. */
  open: number;
  settlement: ExchangeSettlement;
  /** The party's balance after the exchange, in its own ledger's sign. */
  balanceNow: number;
  /** True when the balance after is a debt of the party to the business. */
  partyOwes: boolean;
}

export function exchangeFigures(x: Pick<ExchangeRecord, 'party_type' | 'give_total_cents' | 'get_total_cents' | 'settled_cents' | 'party_balance_before_cents'>): ExchangeFigures {
  const difference = exchangeDifference(x.give_total_cents, x.get_total_cents);
  const size = Math.abs(difference);
  const settled = Math.max(0, x.settled_cents);
  const open = Math.max(0, size - settled);
  const settlement: ExchangeSettlement = difference === 0 ? 'even' : settled >= size ? 'settled' : settled > 0 ? 'part' : 'open';
  // A customer's balance grows by what he still owes; a supplier's ledger runs the other way.
  const towardParty = difference > 0 ? open : -open;
  const balanceNow = x.party_balance_before_cents + (x.party_type === 'customer' ? towardParty : -towardParty);
  const partyOwes = x.party_type === 'customer' ? balanceNow > 0 : balanceNow < 0;
  return { difference, open, settlement, balanceNow, partyOwes };
}

