/**
 * The business profile: the identity printed on receipts and invoices, and
 * the business's classification. Up to three phones and three e-mails live
 * in the single `phone` and `email` columns joined by "|" (no blanks).
 * Every write reloads the business settings store (which recomputes the
 * capabilities) and marks the profile for delivery to the account server.
 */
import { eq } from 'drizzle-orm';
import { db } from '../data/database';
import { getBusinessId } from '../data/identity';
import { schema } from '../data/schema';
import { flushBusinessProfile, markBusinessProfileDirty } from './businessSettings';
import { useBusinessSettingsStore } from './businessSettingsStore';
import { nowDbTime } from './clock';
import { assertBusinessChangedHere } from './errors';

export const NO_ACTIVE_BUSINESS = 'No active business.';
export const MAX_PROFILE_VALUES = 3;

export interface BusinessProfile {
  business_name: string;
  business_address: string;
  business_type: string;
  business_email: string;
  business_phone: string;
  business_license_no: string;
  business_narcotics_license_no: string;
  business_tax_number: string;
  business_sales_tax_number: string;
}

export interface BusinessDetailsInput {
  businessName: string;
  businessAddress: string;
  /** Already joined by "|". */
  phone: string;
  email: string;
  licenseNo: string;
  narcoticsLicenseNo: string;
  taxNumber: string;
  salesTaxNumber: string;
}

/** A stored "a|b|c" column as its values: trimmed, empty pieces dropped. */
export function splitProfileValues(text: string | null | undefined): string[] {
  return (text ?? '')
    .split('|')
    .map((v) => v.trim())
    .filter(Boolean);
}

/** The values as one column: trimmed, empty ones dropped, joined by "|". */
export function joinProfileValues(values: readonly string[]): string {
  return values
    .map((v) => v.trim())
    .filter(Boolean)
    .join('|');
}

const b = schema.businesses;

export async function getBusinessProfile(): Promise<BusinessProfile | null> {
  const id = await getBusinessId();
  if (!id) return null;
  const rows = await db.select().from(b).where(eq(b.id, id)).limit(1);
  const row = rows[0];
  if (!row) return null;
  return {
    business_name: row.name,
    business_address: row.address ?? '',
    business_type: row.type ?? '',
    business_email: row.email ?? '',
    business_phone: row.phone ?? '',
    business_license_no: row.license_no ?? '',
    business_narcotics_license_no: row.narcotics_license_no ?? '',
    business_tax_number: row.tax_id ?? '',
    business_sales_tax_number: row.sales_tax_id ?? '',
  };
}

async function activeBusinessId(): Promise<string> {
  const id = await getBusinessId();
  if (!id) throw new Error(NO_ACTIVE_BUSINESS);
  return id;
}

async function afterProfileWrite(): Promise<void> {
  await useBusinessSettingsStore.getState().refresh();
  markBusinessProfileDirty();
  await flushBusinessProfile();
}

const orNull = (text: string) => (text ? text : null);
const trimmedOrNull = (text: string) => orNull(text.trim());

export async function updateBusinessDetails(input: BusinessDetailsInput): Promise<void> {
  assertBusinessChangedHere();
  const id = await activeBusinessId();
  await db
    .update(b)
    .set({
      name: input.businessName,
      address: orNull(input.businessAddress),
      email: orNull(input.email),
      phone: orNull(input.phone),
      license_no: trimmedOrNull(input.licenseNo),
      narcotics_license_no: trimmedOrNull(input.narcoticsLicenseNo),
      tax_id: trimmedOrNull(input.taxNumber),
      sales_tax_id: trimmedOrNull(input.salesTaxNumber),
      updated_at: nowDbTime(),
    })
    .where(eq(b.id, id));
  await afterProfileWrite();
}

/** Writes the classification text, or null when it is empty. */
export async function updateBusinessClassification(text: string): Promise<void> {
  assertBusinessChangedHere();
  const id = await activeBusinessId();
  await db
    .update(b)
    .set({ type: orNull(text), updated_at: nowDbTime() })
    .where(eq(b.id, id));
  await afterProfileWrite();
}
