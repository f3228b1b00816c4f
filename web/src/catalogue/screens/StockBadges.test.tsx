// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setMemoryLocale } from '../../i18n';
import { setCatalogueClock, setCatalogueSettingsSource, type CatalogueFeatures } from '../seams';
import { BatchAlertBadges } from './StockBadges';

function withFeatures(features: CatalogueFeatures): void {
  setCatalogueSettingsSource({ features: () => features, isCapabilityEnabled: () => true });
}

beforeEach(() => {
  setMemoryLocale('en');
  setCatalogueClock(() => new Date('2024-06-12T10:00:00+05:00'));
  withFeatures({});
});
afterEach(() => {
  cleanup();
  setCatalogueClock();
  setCatalogueSettingsSource();
});

/** The badges drawn, as [text, tooltip, expiry level]. */
function badges(props: Partial<Parameters<typeof BatchAlertBadges>[0]>): [string, string, string | null][] {
  const { container } = render(<BatchAlertBadges nearestExpiry={null} hasExpired={false} expiryClass={null} {...props} />);
  return [...container.querySelectorAll('button')].map((b) => [b.textContent, b.title, b.getAttribute('data-expiry')]);
}

describe('BatchAlertBadges', () => {
  it.each([
    ['a short class', { expiryClass: 'short' }, [['Short expiry', 'Expiring soon', 'critical']]],
    ['a long class', { expiryClass: 'long' }, [['Long expiry', 'Expiring soon', 'warning']]],
    ['a dated near expiry over a class', { nearestExpiry: '2024-06-22', expiryClass: 'short' }, [['9d left', 'Nearest expiry: 22/06/2024 (9d left)', 'critical']]],
    ['a far date beside a class', { nearestExpiry: '2026-01-01', expiryClass: 'long' }, [['Long expiry', 'Expiring soon', 'warning']]],
    ['an expired batch beside a class', { hasExpired: true, expiryClass: 'long' }, [['Expired', 'Has expired batches — click to review', 'expired'], ['Long expiry', 'Expiring soon', 'warning']]],
    ['neither', {}, []],
  ] as const)('shows %s', (_name, props, expected) => {
    expect(badges(props)).toEqual(expected);
  });

  it('shows only the expired badge with warnings off', () => {
    withFeatures({ expiryWarnings: { enabled: false } });
    expect(badges({ expiryClass: 'short', nearestExpiry: '2024-06-22' })).toEqual([]);
    expect(badges({ expiryClass: 'short', hasExpired: true }).map(([, , level]) => level)).toEqual(['expired']);
  });
});
