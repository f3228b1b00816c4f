/**
 * The business profile the account service keeps of this shop (its name,
 * contact and tax details, for the head office and the maker's support),
 * sent whenever the profile changed; the flusher of `access` decides when.
 */
import { getRawDbConnection } from '../data/database';
import { getBusinessId } from '../data/identity';
import { api, getStoredDeviceToken } from './account';
import { syncEnv } from './env';

export const BUSINESS_PROFILE_PATH = '/api/businesses/profile';

interface BusinessRow {
  name: string | null;
  type: string | null;
  address: string | null;
  email: string | null;
  phone: string | null;
  owner_user_id: string | null;
  logo_url: string | null;
  country: string | null;
  currency: string | null;
  timezone: string | null;
  tax_id: string | null;
  tax_label: string | null;
  tax_rate: number | null;
  settings_json: string | null;
}

const orEmpty = (value: string | number | null | undefined) => value ?? '';

/** The profile record of a `businesses` row, nulls as empty text. */
export function profileRecord(row: BusinessRow): Record<string, string | number> {
  return {
    businessName: orEmpty(row.name),
    businessType: orEmpty(row.type),
    businessAddress: orEmpty(row.address),
    email: orEmpty(row.email),
    phone: orEmpty(row.phone),
    ownerUserId: orEmpty(row.owner_user_id),
    logoUrl: orEmpty(row.logo_url),
    country: orEmpty(row.country),
    currency: orEmpty(row.currency),
    timezone: orEmpty(row.timezone),
    taxId: orEmpty(row.tax_id),
    taxLabel: orEmpty(row.tax_label),
    taxRate: orEmpty(row.tax_rate),
    settingsJson: orEmpty(row.settings_json),
  };
}

/**
 * Sends the active business's profile; true when the service took it. False
 * offline, without a device credential, without a business, or when the
 * service refused; never throws.
 */
export async function pushBusinessProfileToServer(): Promise<boolean> {
  try {
    if (!syncEnv.online()) return false;
    const token = await getStoredDeviceToken();
    if (!token) return false;
    const businessId = await getBusinessId();
    if (!businessId) return false;
    const db = await getRawDbConnection();
    const rows = await db.select<BusinessRow & Record<string, unknown>>(
      'SELECT name, type, address, email, phone, owner_user_id, logo_url, country, currency, timezone, tax_id, tax_label, tax_rate, settings_json FROM businesses WHERE id = ? LIMIT 1',
      [businessId],
    );
    const row = rows[0];
    if (!row) return false;
    await api(BUSINESS_PROFILE_PATH, { method: 'PUT', headers: { Authorization: `Bearer ${token}` }, body: profileRecord(row), retries: 1 });
    return true;
  } catch (err) {
    console.warn('[business profile] push refused:', err);
    return false;
  }
}
