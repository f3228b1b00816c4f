/**
 * The catalogues the page holds: English at once, another language only once
 * it is chosen, and the current language's texts once its script arrives.
 * Each case imports the modules afresh (the test setup has loaded all four).
 */
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MESSAGE_CATALOGUES } from '../messages/all';
import type { MessageTree } from '../messages/types';

const urduSave = (MESSAGE_CATALOGUES.ur.common as MessageTree).save;

async function fresh() {
  vi.resetModules();
  const locale = await import('./locale');
  const catalogues = await import('./catalogues');
  const lookup = await import('./lookup');
  return { ...locale, ...catalogues, ...lookup };
}

afterEach(() => {
  vi.resetModules();
});

describe('catalogues loaded when needed', () => {
  it('holds English alone until another language is chosen, then loads that one only', async () => {
    const m = await fresh();
    expect(Object.keys(m.loadedCatalogues())).toEqual(['en']);
    expect(m.translate('common.save')).toBe('Save');
    m.setMemoryLocale('ur');
    // Until the script arrives, texts answer in English.
    expect(m.translate('common.save')).toBe('Save');
    await m.loadCatalogue('ur');
    expect(m.translate('common.save')).toBe(urduSave);
    expect(Object.keys(m.loadedCatalogues()).sort()).toEqual(['en', 'ur']);
  });

  it('tells its listeners once a catalogue arrives, and loads each language once', async () => {
    const m = await fresh();
    const heard = vi.fn();
    m.subscribeCatalogues(heard);
    const before = m.catalogueVersion();
    await Promise.all([m.loadCatalogue('ar'), m.loadCatalogue('ar'), m.loadCatalogue('en'), m.loadCatalogue('xx')]);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(m.catalogueVersion()).toBe(before + 1);
  });
});
