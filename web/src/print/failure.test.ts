/**
 * A failed print is told to the user with its reason, in the page's
 * language, and written to the log; a failure of the query layer never
 * shows its statement.
 */
import { DrizzleQueryError } from 'drizzle-orm';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryLocaleSource, loadCatalogue, resetLocaleSource, setLocaleSource } from '../i18n';
import type { en } from '../messages/en';
import { ur as urdu } from '../messages/ur';
import { useToastStore } from '../ui/toasts';
import { tellPrintFailed } from './failure';

const ur = urdu as typeof en;

beforeAll(async () => {
  await loadCatalogue('ur');
});

beforeEach(() => {
  useToastStore.setState({ toasts: [] });
});

afterEach(() => {
  resetLocaleSource();
  vi.restoreAllMocks();
});

const shown = () => useToastStore.getState().toasts.map((t) => [t.kind, t.message]);

describe('a failed print', () => {
  it.each([
    ['en', 'Print failed: ', 'Something went wrong. Please try again.'],
    ['ur', ur.settings.printing.printFailed, ur.common.somethingWentWrong],
  ])('is told with its reason, never with a statement of the database (%s)', (lang, prefix, fallback) => {
    if (lang === 'ur') setLocaleSource(createMemoryLocaleSource('ur'));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const offline = new Error('The printer is offline');
    tellPrintFailed('Print failed:', offline);
    expect(logged).toHaveBeenCalledWith('Print failed:', offline);
    tellPrintFailed('[PurchaseList] print failed:', new DrizzleQueryError('select * from purchases where id = ?', ['p-1'], new Error('disk I/O error')));
    expect(shown()).toEqual([
      ['error', `${prefix}The printer is offline`],
      ['error', `${prefix}${fallback}`],
    ]);
  });
});
