/**
 * The settings registry: which sections a user sees, and the search over
 * every setting in the reader's language.
 */
import { describe, expect, it } from 'vitest';
import { en } from '../messages';
import type { MessageKey } from '../messages/types';
import { lookupIn } from '../i18n';
import { listedSections, MAX_SEARCH_HITS, searchSettings, visibleSections, type SectionContext } from './sections';
import { parseBoxNumber, taxRateFromPercent } from './featureNumbers';

const OWNER: SectionContext = {
  canManageSettings: true,
  isCapabilityEnabled: () => true,
  ownWorkspace: true,
  hasOnlineDatabase: false,
  developmentBuild: false,
};

const english = (key: MessageKey) => lookupIn({ en }, key, 'en');

describe('section visibility', () => {
  it.each<[string, Partial<SectionContext>, string[]]>([
    ['an owner on the device’s own shop', {}, ['appearance', 'features', 'notifications', 'printing', 'profile', 'special-reports', 'backup', 'cloud-sync', 'whats-new']],
    ['a user without manage_settings', { canManageSettings: false }, ['appearance', 'printing', 'whats-new']],
    ['distributor exports off', { isCapabilityEnabled: (c) => c !== 'distributor_exports' }, ['appearance', 'features', 'notifications', 'printing', 'profile', 'backup', 'cloud-sync', 'whats-new']],
    ['a branch workspace', { ownWorkspace: false }, ['appearance', 'features', 'notifications', 'printing', 'profile', 'special-reports', 'cloud-sync', 'whats-new']],
    ['a development build with an online database', { developmentBuild: true, hasOnlineDatabase: true }, [
      'appearance', 'features', 'notifications', 'printing', 'profile', 'special-reports', 'backup', 'cloud-sync', 'devices', 'organization', 'developer', 'whats-new',
    ]],
  ])('lists for %s', (_name, patch, listed) => {
    expect(listedSections({ ...OWNER, ...patch }).map((s) => s.value)).toEqual(listed);
  });

  it('keeps the hidden profile screens reachable for managers only', () => {
    expect(visibleSections(OWNER).map((s) => s.value)).toEqual(expect.arrayContaining(['business-details', 'business-model']));
    expect(visibleSections({ ...OWNER, canManageSettings: false }).map((s) => s.value)).not.toContain('business-model');
  });
});

describe('settings search', () => {
  it('finds the receivables reminder by "udhaar" in English, and first', () => {
    const hits = searchSettings('udhaar', OWNER, english);
    expect(hits[0]).toMatchObject({ section: 'notifications', label: 'Unpaid balances', highlight: 'Unpaid balances' });
  });

  it('finds nothing of a section the user may not see', () => {
    expect(searchSettings('udhaar', { ...OWNER, canManageSettings: false }, english)).toEqual([]);
  });

  it('answers nothing for an empty query and at most 24 hits, best first', () => {
    expect(searchSettings('   ', OWNER, english)).toEqual([]);
    const hits = searchSettings('e', OWNER, english);
    expect(hits).toHaveLength(MAX_SEARCH_HITS);
    expect(hits.map((h) => h.score)).toEqual([...hits.map((h) => h.score)].sort((a, b) => b - a));
  });

  const ONLINE: SectionContext = { ...OWNER, hasOnlineDatabase: true };
  it.each<[string, SectionContext, string, string]>([
    ['recover', OWNER, 'backup', 'Restore from External File'],
    ['usb drive', OWNER, 'backup', 'Extra copy on your own drive'],
    ['backup key', OWNER, 'backup', 'Backup key'],
    ['transfer seat', ONLINE, 'devices', 'Make main device'],
    ['invite code', ONLINE, 'organization', 'Invites'],
    ['franchise', ONLINE, 'organization', 'Organization'],
    ['detach', ONLINE, 'organization', 'Leave organization'],
    ['ssr sale rate', OWNER, 'special-reports', 'SSR sale rate discount %'],
  ])('finds "%s" among the settings of its section', (query, ctx, section, label) => {
    expect(searchSettings(query, ctx, english)).toContainEqual(expect.objectContaining({ section, label, highlight: label }));
  });

  it('keeps the device and organisation settings out of the search without an online database', () => {
    expect(searchSettings('transfer seat', OWNER, english).map((h) => h.section)).not.toContain('devices');
    expect(searchSettings('invite code', OWNER, english).map((h) => h.section)).not.toContain('organization');
  });

  it('searches the labels in the reader’s language', () => {
    const urdu = (key: MessageKey) => (key === 'settings.appearance.language' ? 'زبان' : english(key));
    expect(searchSettings('زبان', OWNER, urdu)[0]).toMatchObject({ section: 'appearance', highlight: 'زبان' });
  });
});

describe('number boxes', () => {
  it.each([
    ['45', 0.33],
    ['', 0],
    ['abc', 0],
    ['17', 0.17],
    ['12.5', 0.125],
    ['-3', 0],
  ])('stores a tax rate typed as "%s" as %s', (typed, stored) => {
    expect(taxRateFromPercent(parseBoxNumber(typed))).toBe(stored);
  });
});
