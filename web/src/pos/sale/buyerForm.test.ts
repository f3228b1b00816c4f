// @vitest-environment jsdom
import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setCatalogueSettingsSource, type CatalogueFeatures } from '../../catalogue/seams';
import { checkoutBuyerRequirement } from '../../catalogue/tags';
import type { SuggestedBuyer } from '../../catalogue/buyer';
import {
  buyerFromForm,
  clearedForm,
  EMPTY_BUYER_FORM,
  extendsDeadEnd,
  filterLatest,
  formFromBuyer,
  formFromSuggestion,
  sameAsForm,
  validateBuyerForm,
  type BuyerForm,
} from './buyerForm';
import { buyerMissingCount, EMPTY_BUYER_REQUIREMENT, useBuyerRequirement, type BuyerRequirement } from './buyerRequirement';

const TODAY = '2026-06-15';
// The requirement of a cart holding a controlled item.
const narcotic: BuyerRequirement = checkoutBuyerRequirement([{ tags: '|narcotic|' }], { controlledItems: { enabled: true } });
const bySetting: BuyerRequirement = { ...EMPTY_BUYER_REQUIREMENT, required: true, fields: ['name', 'phone'], offered: true, fromSetting: true };
const offered: BuyerRequirement = { ...EMPTY_BUYER_REQUIREMENT, offered: true };
const form = (fields: Partial<BuyerForm>): BuyerForm => ({ ...EMPTY_BUYER_FORM, ...fields });

describe('checking the form', () => {
  const long = (n: number) => 'x'.repeat(n);
  it.each([
    ['a named buyer where nothing is required', offered, form({ name: 'Ali' }), {}],
    ['an empty form where nothing is required: no buyer', offered, form({}), {}],
    ['an empty form where a buyer is required', bySetting, form({}), { name: 'buyer.required.name', phone: 'buyer.required.phone' }],
    ['a phone without a name', offered, form({ phone: '+923001234567' }), { name: 'buyer.required.name' }],
    ['a name too long', offered, form({ name: long(121) }), { name: 'buyer.required.name' }],
    ['a short phone', offered, form({ name: 'Ali', phone: '+92300' }), { phone: 'buyer.validation.phoneShort' }],
    ['a phone of 7 digits', offered, form({ name: 'Ali', phone: '+9230012' }), {}],
    ['a short identity number', offered, form({ name: 'Ali', cnic: '12-34' }), { cnic: 'buyer.validation.idShort' }],
    ['an identity number too long', offered, form({ name: 'Ali', cnic: `1234${long(40)}` }), { cnic: 'buyer.required.cnic' }],
    ['an address too long', offered, form({ name: 'Ali', address: long(301) }), { address: 'buyer.required.address' }],
    ['an area name too long', offered, form({ name: 'Ali', regionName: long(121) }), { region_id: 'buyer.required.region' }],
    [
      'a controlled sale missing its details',
      narcotic,
      form({ name: 'Ali', extra: { doctor: ' ', rx_date: '' } }),
      { cnic: 'buyer.required.cnic', address: 'buyer.required.address', 'extra.doctor': 'buyer.required.doctor' },
    ],
    ['a controlled sale complete (the date may stay empty)', narcotic, form({ name: 'Ali', cnic: '3520112345671', address: 'Street 4', extra: { doctor: 'Dr. Khan', rx_date: '' } }), {}],
    ['an unknown required extra', { ...narcotic, extras: ['ward'] }, form({ name: 'Ali', cnic: '3520112345671', address: 'S' }), { 'extra.ward': 'buyer.validation.extraRequired' }],
  ])('%s', (_label, requirement, filled, errors) => {
    expect(validateBuyerForm(filled, requirement)).toEqual(errors);
  });
});

describe('filling the form', () => {
  const regions = new Map([['r1', 'Gulberg']]);
  const nameOf = (id: string) => regions.get(id);

  it('opens with the bill’s buyer and every extra of the requirement, dates set to today', () => {
    expect(formFromBuyer({ name: 'Ali', region_id: 'r1', extra: { doctor: 'Dr. Khan' } }, narcotic, nameOf, TODAY)).toEqual({
      ...EMPTY_BUYER_FORM,
      name: 'Ali',
      regionId: 'r1',
      regionName: 'Gulberg',
      extra: { doctor: 'Dr. Khan', rx_date: TODAY },
    });
    expect(clearedForm(narcotic, TODAY)).toEqual({ ...EMPTY_BUYER_FORM, extra: { doctor: '', rx_date: TODAY } });
  });

  it('takes a picked person without the dates of their old bill', () => {
    const person: SuggestedBuyer = { name: 'Zainab', phone: '+923001234567', cnic: null, address: 'Street 4', region_id: 'r1', extra: { doctor: 'Dr. Old', rx_date: '2026-01-01' }, order_no: 'REC-1', last_at: '2026-06-01 10:00:00', times: 2 };
    const picked = formFromSuggestion(person, form({ name: 'Za' }), narcotic, nameOf, TODAY);
    expect(picked).toMatchObject({ name: 'Zainab', phone: '+923001234567', cnic: '', address: 'Street 4', regionId: 'r1', regionName: 'Gulberg', extra: { doctor: 'Dr. Old', rx_date: TODAY } });
    expect(sameAsForm(person, picked)).toBe(true);
    expect(sameAsForm(person, { ...picked, address: 'Street 5' })).toBe(false);
  });

  it('hands back a trimmed buyer with the area, none for an empty form', () => {
    expect(buyerFromForm(form({ name: ' Ali ', phone: ' ', address: ' Street 4 ', extra: { doctor: 'X' } }), 'r9')).toEqual({
      name: 'Ali',
      phone: null,
      cnic: null,
      address: 'Street 4',
      region_id: 'r9',
      extra: { doctor: 'X' },
    });
    expect(buyerFromForm(form({ address: 'Street 4' }), 'r9')).toBeNull();
  });
});

describe('suggestion shortcuts', () => {
  it.each([
    ['letters extending a dead end', 'abc', ['ab'], true],
    ['digits extending a dead end', '03001', ['0300'], true],
    ['a mixed query is always asked', 'ab1', ['ab'], false],
    ['the dead end itself is not an extension', 'ab', ['ab'], false],
    ['another beginning', 'ac', ['ab'], false],
    ['words with a space are asked', 'ab c', ['ab'], false],
  ])('%s', (_label, key, dead, skipped) => {
    expect(extendsDeadEnd(key, new Set(dead))).toBe(skipped);
  });

  it('filters the latest buyers by name, phone or identity digits', () => {
    const person = (name: string, phone: string | null, cnic: string | null): SuggestedBuyer => ({ name, phone, cnic, order_no: '', last_at: '', times: 1 });
    const people = [person('Zara', '+923001234567', null), person('Omar', null, '3520112345671'), person('Ali', null, null)];
    expect(filterLatest(people, 'a').map((p) => p.name)).toEqual(['Zara', 'Omar', 'Ali']);
    expect(filterLatest(people, 'z').map((p) => p.name)).toEqual(['Zara']);
    expect(filterLatest(people, '5').map((p) => p.name)).toEqual(['Zara', 'Omar']);
    expect(filterLatest(people, '').map((p) => p.name)).toEqual(['Zara', 'Omar', 'Ali']);
  });
});

describe('the buyer a cart requires', () => {
  afterEach(() => {
    setCatalogueSettingsSource();
  });
  const withFeatures = (features: CatalogueFeatures) => {
    setCatalogueSettingsSource({ features: () => features, isCapabilityEnabled: () => true });
  };

  it('follows the lines’ tags and serial flags under the settings, and counts what the buyer lacks', () => {
    withFeatures({ controlledItems: { enabled: true }, serializedInventory: { enabled: true }, buyerDetails: { enabled: true, requireForSerialized: true } });
    const lines = [{ tags: '|narcotic|' }, { tags: null, is_serialized: true }];
    const { result } = renderHook(() => useBuyerRequirement(lines));
    expect(result.current).toMatchObject({ required: true, fields: ['name', 'cnic', 'address', 'phone'], extras: ['doctor'], optionalExtras: ['rx_date'], fromSetting: false });
    expect(result.current.reasons.map((r) => r.key)).toEqual(['narcotic']);
    expect(buyerMissingCount(result.current, null)).toBe(5);
    expect(buyerMissingCount(result.current, { name: 'Ali', cnic: '3520112345671', extra: { doctor: ' ' } })).toBe(3);
    expect(buyerMissingCount(result.current, { name: 'Ali', phone: '+923001234567', cnic: '1', address: 'S', extra: { doctor: 'D' } })).toBe(0);
  });

  it('requires nothing with controlled items off, and keeps the same answer across renders', () => {
    withFeatures({ buyerDetails: { enabled: true } });
    const { result, rerender } = renderHook(({ tags }) => useBuyerRequirement([{ tags }]), { initialProps: { tags: '|narcotic|' } });
    const first = result.current;
    expect(first).toMatchObject({ required: false, offered: true });
    expect(buyerMissingCount(first, null)).toBe(0);
    rerender({ tags: '|narcotic|' });
    expect(result.current).toBe(first);
  });
});
