/**
 * The business details form's rules: each field's limit and the catalogue
 * message that refuses it. Pure, so the screen and its tests read one table.
 */
import type { MessageKey } from '../messages/types';
import { isValidPhone } from '../phone';

export interface BusinessDetailsForm {
  businessName: string;
  phones: string[];
  emails: string[];
  address: string;
  iban: string;
  licenseNo: string;
  narcoticsLicenseNo: string;
  taxNumberLabel: string;
  taxNumber: string;
  salesTaxNumberLabel: string;
  salesTaxNumber: string;
}

export type BusinessDetailsProblems = Partial<Record<keyof BusinessDetailsForm, MessageKey>>;

/** A name, the at sign and a domain holding a dot, without blanks. */
export const EMAIL_FORMAT = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function businessDetailsProblems(form: BusinessDetailsForm): BusinessDetailsProblems {
  const out: BusinessDetailsProblems = {};
  const name = form.businessName.trim();
  if (!name) out.businessName = 'settings.license.businessNameRequired';
  else if (name.length > 100) out.businessName = 'settings.license.businessNameTooLong';
  const phones = form.phones.map((p) => p.trim());
  if (phones.some((p) => p && !isValidPhone(p))) out.phones = 'settings.license.invalidPhone';
  else if (!phones.some(Boolean)) out.phones = 'settings.license.phoneRequired';
  if (form.emails.some((e) => e.trim() && !EMAIL_FORMAT.test(e.trim()))) out.emails = 'settings.license.invalidEmail';
  if (form.address.length > 255) out.address = 'settings.license.addressTooLong';
  if (form.iban.length > 100) out.iban = 'settings.license.ibanTooLong';
  for (const key of ['licenseNo', 'narcoticsLicenseNo', 'taxNumber', 'salesTaxNumber'] as const) {
    if (form[key].length > 40) out[key] = 'settings.license.regNoTooLong';
  }
  for (const key of ['taxNumberLabel', 'salesTaxNumberLabel'] as const) {
    const label = form[key].trim();
    if (!label) out[key] = 'settings.license.taxLabelRequired';
    else if (label.length > 20) out[key] = 'settings.license.taxLabelTooLong';
  }
  return out;
}
