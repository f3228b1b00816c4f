import { describe, expect, it } from 'vitest';
import { buyerRequirementForTags, checkoutBuyerRequirement, parseTags, serializeTags, tagLikePattern, tagsOfVariant } from './tags';

describe('item tags', () => {
  it('normalises keys, drops repeats and fences them', () => {
    expect(parseTags('|Narcotic| narcotic |x-y||')).toEqual(['narcotic', 'xy']);
    expect(serializeTags(['Narcotic', ' cold_chain ', 'narcotic'])).toBe('|narcotic|cold_chain|');
    expect(serializeTags([])).toBeNull();
    expect(tagsOfVariant('|narcotic|unknown|').map((t) => t.key)).toEqual(['narcotic']);
    expect(tagLikePattern('narcotic')).toBe('%|narcotic|%');
  });

  it('asks for the buyer of a controlled item', () => {
    expect(buyerRequirementForTags(['narcotic'])).toMatchObject({
      required: true,
      fields: ['name', 'cnic', 'address'],
      extras: ['doctor'],
      optionalExtras: ['rx_date'],
    });
    expect(buyerRequirementForTags(['other'])).toEqual({ required: false, fields: [], extras: [], optionalExtras: [], reasons: [] });
  });
});

describe('checkout buyer requirement', () => {
  const controlled = { tags: '|narcotic|' };
  const phone = { is_serialized: true };

  it.each([
    ['nothing asked', [controlled, phone], {}, { required: false, offered: false }],
    ['buyer details only offered', [phone], { buyerDetails: { enabled: true } }, { required: false, offered: true }],
    ['controlled items on', [controlled], { controlledItems: { enabled: true } }, { required: true, fields: ['name', 'cnic', 'address'], fromSetting: false }],
    [
      'serialized items need a buyer',
      [phone],
      { serializedInventory: { enabled: true }, buyerDetails: { requireForSerialized: true } },
      { required: true, fields: ['name', 'phone'], fromSetting: true },
    ],
    [
      'both',
      [controlled],
      { controlledItems: { enabled: true }, buyerDetails: { enabled: true, required: true } },
      { required: true, fields: ['name', 'cnic', 'address', 'phone'], extras: ['doctor'], fromSetting: false },
    ],
  ] as const)('%s', (_label, items, features, expected) => {
    expect(checkoutBuyerRequirement(items, features)).toMatchObject(expected);
  });
});

describe('batch tracking switch', () => {
  it('follows the feature (on unless off) and the capability', async () => {
    const { setCatalogueSettingsSource } = await import('./seams');
    const { isBatchTrackingEnabled } = await import('./stockLevels');
    const cases: [boolean | undefined, boolean, boolean][] = [
      [undefined, true, true],
      [false, true, false],
      [true, false, false],
    ];
    for (const [enabled, capability, expected] of cases) {
      const features = enabled === undefined ? {} : { batchTracking: { enabled } };
      setCatalogueSettingsSource({ features: () => features, isCapabilityEnabled: (key) => key === 'batches_expiry' && capability });
      expect(isBatchTrackingEnabled()).toBe(expected);
    }
    setCatalogueSettingsSource();
  });
});
