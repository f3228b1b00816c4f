/** The business details form's limits, and the "|"-joined phone and e-mail columns. */
import { describe, expect, it } from 'vitest';
import { joinProfileValues, splitProfileValues } from '../access/businessProfile';
import { businessDetailsProblems, type BusinessDetailsForm } from './profileForm';

const VALID: BusinessDetailsForm = {
  businessName: 'Quetta Stores',
  phones: ['+923001234567'],
  emails: [''],
  address: '',
  iban: '',
  licenseNo: '',
  narcoticsLicenseNo: '',
  taxNumberLabel: 'NTN',
  taxNumber: '',
  salesTaxNumberLabel: 'STRN',
  salesTaxNumber: '',
};

describe('business details form', () => {
  it.each<[string, Partial<BusinessDetailsForm>, Record<string, string>]>([
    ['a valid form', {}, {}],
    ['a blank name', { businessName: '  ' }, { businessName: 'settings.license.businessNameRequired' }],
    ['a 101-character name', { businessName: 'n'.repeat(101) }, { businessName: 'settings.license.businessNameTooLong' }],
    ['every phone empty', { phones: ['', ''] }, { phones: 'settings.license.phoneRequired' }],
    ['an incomplete phone', { phones: ['+923001234567', '+92300'] }, { phones: 'settings.license.invalidPhone' }],
    ['an e-mail with a blank', { emails: ['a b@c.pk'] }, { emails: 'settings.license.invalidEmail' }],
    ['a 256-character address', { address: 'a'.repeat(256) }, { address: 'settings.license.addressTooLong' }],
    ['a 101-character payment address', { iban: 'i'.repeat(101) }, { iban: 'settings.license.ibanTooLong' }],
    ['a 41-character licence', { licenseNo: '1'.repeat(41) }, { licenseNo: 'settings.license.regNoTooLong' }],
    ['a blank tax label', { taxNumberLabel: ' ' }, { taxNumberLabel: 'settings.license.taxLabelRequired' }],
    ['a 21-character tax label', { salesTaxNumberLabel: 'S'.repeat(21) }, { salesTaxNumberLabel: 'settings.license.taxLabelTooLong' }],
  ])('judges %s', (_name, patch, problems) => {
    expect(businessDetailsProblems({ ...VALID, ...patch })).toEqual(problems);
  });

  it('joins phones by "|" without blanks or empty entries, and splits them back', () => {
    const joined = joinProfileValues([' +923001234567 ', '', '+971501234567']);
    expect(joined).toBe('+923001234567|+971501234567');
    expect(splitProfileValues(`${joined}| |`)).toEqual(['+923001234567', '+971501234567']);
    expect(splitProfileValues(null)).toEqual([]);
  });
});
