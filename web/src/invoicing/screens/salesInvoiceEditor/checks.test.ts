import { beforeAll, describe, expect, it } from 'vitest';
import { loadCatalogue, loadedCatalogues, lookupIn, type Translator } from '../../../i18n';
import { saveFailure as purchaseSaveFailure } from '../../../purchasing/screens/editorSubmit';
import { INVOICE_ERRORS } from '../../errors';
import { saveFailure } from './checks';

const LANGUAGES = ['en', 'ur', 'urLatn', 'ar'] as const;
const translator = (locale: string): Translator => (key) => lookupIn(loadedCatalogues(), key, locale);
const shown = (failed: ReturnType<typeof saveFailure>) => ('text' in failed ? failed.text : Object.values(failed.fields).join(' '));

beforeAll(() => Promise.all(LANGUAGES.map((code) => loadCatalogue(code))));

describe.each(LANGUAGES)('a refused save, in %s', (locale) => {
  const t = translator(locale);

  it('puts a refused amount in words on both editors, never the code', () => {
    const words = t('serviceErrors.amountRefused');
    expect(words).not.toBe('serviceErrors.amountRefused');
    expect(shown(saveFailure(new Error(INVOICE_ERRORS.invalidAmount), t))).toBe(words);
    expect(shown(purchaseSaveFailure(new Error('INVALID_AMOUNT'), t))).toBe(words);
  });

  it.each(Object.values(INVOICE_ERRORS))('puts the invoice code %s in words', (code) => {
    const text = shown(saveFailure(new Error(code), t));
    expect(text).not.toContain(code);
    expect(text).not.toMatch(/^[a-zA-Z]+(\.[a-zA-Z]+)+$/);
  });

  it.each(['INVALID_AMOUNT', 'INVALID_QUANTITY', 'PURCHASE_NOT_FOUND', 'PURCHASE_CANCELLED', 'PURCHASE_ALREADY_RECEIVED', 'EDIT_BELOW_RETURNED_QTY'])('puts the purchase code %s in words', (code) => {
    const text = shown(purchaseSaveFailure(new Error(code), t));
    expect(text).not.toContain(code);
    expect(text).not.toMatch(/^[a-zA-Z]+(\.[a-zA-Z]+)+$/);
  });

  it('shows a refusal already in words as it came, and a code it does not know as a failed save', () => {
    const words = t('serviceErrors.amountTooLarge');
    expect(shown(saveFailure(new Error(words), t))).toBe(words);
    expect(shown(saveFailure(new Error('SOME_NEW_CODE'), t))).toBe(t('sales.editor.saveFailed'));
    expect(shown(purchaseSaveFailure(new Error('SOME_NEW_CODE'), t))).toBe(t('common.somethingWentWrong'));
  });
});
