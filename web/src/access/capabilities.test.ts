import { afterEach, describe, expect, it } from 'vitest';
import { lookupMessage } from '../i18n';
import {
  BUSINESS_MODELS,
  BUSINESS_TYPE_GROUPS,
  CAPABILITY_GROUPS,
  classificationLabels,
  computeCapabilities,
  encodeClassification,
  explainCapability,
  isCapabilityEnabled,
  overrideForSwitch,
  parseClassification,
  resetActiveCapabilities,
  setActiveCapabilities,
} from '.';

afterEach(() => {
  resetActiveCapabilities();
});

const sorted = (set: Set<string>) => [...set].sort();
const classified = (...models: string[]) => encodeClassification({ models, types: [] });

describe('catalogue of models, types and capabilities', () => {
  it('has 5 models, 9 type groups with 49 types, 7 capabilities in 5 groups, all labelled', () => {
    expect(BUSINESS_MODELS.map((m) => m.value)).toEqual(['retail', 'wholesale', 'distribution', 'manufacturing', 'services']);
    expect(BUSINESS_TYPE_GROUPS).toHaveLength(9);
    expect(BUSINESS_TYPE_GROUPS.flatMap((g) => g.types)).toHaveLength(49);
    expect(CAPABILITY_GROUPS.flatMap((g) => g.capabilities)).toHaveLength(7);
    const keys = [
      ...BUSINESS_MODELS.flatMap((m) => [m.label, m.description]),
      ...BUSINESS_TYPE_GROUPS.flatMap((g) => [g.label, ...g.types.map((t) => t.label)]),
      ...CAPABILITY_GROUPS.flatMap((g) => [g.label, ...g.capabilities.flatMap((c) => [c.label, c.description])]),
    ];
    expect(keys.filter((k) => lookupMessage(k) === k)).toEqual([]);
    const electronics = BUSINESS_TYPE_GROUPS.find((g) => g.value === 'electronics');
    expect(electronics?.label).toBe('businessTypes.groupElectronics');
    expect(electronics?.types.find((t) => t.value === 'electronics')?.label).toBe('businessTypes.electronicsAppliances');
    expect(BUSINESS_TYPE_GROUPS.find((g) => g.value === 'food_drink')?.label).toBe('businessTypes.groupFoodDrink');
  });
});

describe('classification text', () => {
  it.each([
    [{ models: [' retail ', 'retail', ''], types: ['pharmacy'] }, '{"models":["retail"],"types":["pharmacy"]}'],
    [{ models: [], types: [' '] }, ''],
  ])('encodes %j', (value, text) => {
    expect(encodeClassification(value)).toBe(text);
  });

  it.each([
    ['', [], []],
    ['   ', [], []],
    ['retail|pharmacy', ['retail'], ['pharmacy']],
    ['wholesale, retail ,hardware,hardware', ['wholesale', 'retail'], ['hardware']],
    ['{"models":["retail"],"types":"pharmacy"}', ['retail'], []],
    ['{"models":["retail"', [], ['{"models":["retail"']],
  ])('decodes %j', (text, models, types) => {
    expect(parseClassification(text)).toEqual({ models, types });
  });

  it('labels known values from the catalogue and others from the value itself', () => {
    const t = (key: string) => `<${key}>`;
    expect(classificationLabels('retail|cash_and_carry|home-made_goods', t)).toEqual({
      modelLabels: ['<businessModels.retail>'],
      typeLabels: ['<businessTypes.cashAndCarry>', 'Home Made Goods'],
    });
    expect(classificationLabels('retail|my_own_thing', t).typeLabels).toEqual(['My Own Thing']);
  });
});

describe('computeCapabilities', () => {
  it.each([
    ['unclassified', '', {}, ['batches_expiry', 'distributor_exports', 'manufacturing', 'pos', 'sales_invoices']],
    [
      'unclassified with accounts on and pos off (ignored)',
      '',
      { accounts: true, pos: false },
      ['accounts', 'batches_expiry', 'distributor_exports', 'manufacturing', 'pos', 'sales_invoices'],
    ],
    ['types alone do not classify', encodeClassification({ models: [], types: ['pharmacy'] }), { exchanges: false }, ['batches_expiry', 'distributor_exports', 'manufacturing', 'pos', 'sales_invoices']],
    ['retail + distribution', classified('retail', 'distribution'), {}, ['batches_expiry', 'distributor_exports', 'pos', 'sales_invoices']],
    ['manufacturing alone: pos by fallback', classified('manufacturing'), {}, ['batches_expiry', 'manufacturing', 'pos']],
    ['manufacturing, pos off: no selling', classified('manufacturing'), { pos: false }, ['batches_expiry', 'manufacturing']],
    ['manufacturing, invoices on: no pos', classified('manufacturing'), { sales_invoices: true }, ['batches_expiry', 'manufacturing', 'sales_invoices']],
    ['wholesale with exchanges', classified('wholesale'), { exchanges: true, nonsense: true }, ['batches_expiry', 'exchanges', 'sales_invoices']],
    ['an unknown model grants nothing but batches', classified('mining'), {}, ['batches_expiry', 'pos']],
  ])('%s', (_name, text, overrides, expected) => {
    expect(sorted(computeCapabilities(text, overrides))).toEqual(expected);
  });
});

describe('explainCapability', () => {
  it.each([
    ['pos', '', { pos: false }, { enabled: true, source: 'unclassified' }],
    ['accounts', '', {}, { enabled: false, source: 'unclassified' }],
    ['accounts', '', { accounts: true }, { enabled: true, source: 'override' }],
    ['pos', classified('retail'), {}, { enabled: true, source: 'model', grantedBy: ['retail'] }],
    ['batches_expiry', classified('wholesale'), {}, { enabled: true, source: 'model', grantedBy: [] }],
    ['pos', classified('manufacturing'), {}, { enabled: true, source: 'fallback' }],
    ['pos', classified('manufacturing'), { sales_invoices: true }, { enabled: false, source: 'none' }],
    ['pos', classified('retail'), { pos: false }, { enabled: false, source: 'override', grantedBy: ['retail'] }],
    ['exchanges', classified('retail'), {}, { enabled: false, source: 'none' }],
  ])('%s with %j and %j', (cap, text, overrides, expected) => {
    const explained = explainCapability(cap, text, overrides);
    expect(explained).toMatchObject(expected);
    expect(explained.enabled).toBe(computeCapabilities(text, overrides).has(cap));
  });

  it('drops the override when a switch matches what the models give', () => {
    expect(overrideForSwitch('pos', true, classified('retail'))).toBeNull();
    expect(overrideForSwitch('pos', false, classified('retail'))).toBe(false);
    expect(overrideForSwitch('accounts', true, classified('retail'))).toBe(true);
  });
});

describe('the active set', () => {
  it('before the settings load: on except accounts and exchanges', () => {
    expect(isCapabilityEnabled('pos')).toBe(true);
    expect(isCapabilityEnabled('exchanges')).toBe(false);
    expect(isCapabilityEnabled('accounts')).toBe(false);
  });

  it('follows setActiveCapabilities', () => {
    setActiveCapabilities(classified('wholesale'), { accounts: true });
    expect(isCapabilityEnabled('pos')).toBe(false);
    expect(isCapabilityEnabled('accounts')).toBe(true);
  });
});
