// @vitest-environment jsdom
/**
 * The sales invoice editor's help: the notes of what the page offers right
 * now, and only those, in English and in Urdu.
 */
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { installMemoryStorage } from '../../../test/database';
import { createMemoryLocaleSource, loadCatalogue, resetLocaleSource, setLocaleSource } from '../../i18n';
import { en } from '../../messages/en';
import { ur } from '../../messages/ur';
import { SalesHelp, type SalesHelpProps } from './SalesHelp';

installMemoryStorage();

beforeAll(async () => {
  await loadCatalogue('ur');
});

afterEach(() => {
  cleanup();
  resetLocaleSource();
});

const NOTHING_ON: SalesHelpProps = { lastPriceDays: null, advanceOffered: false, phone: false, batches: false, gst: false, extraTax: false, mayWaiveScheme: false };
const EVERYTHING_ON: SalesHelpProps = { lastPriceDays: 30, advanceOffered: true, phone: true, batches: true, gst: true, extraTax: true, mayWaiveScheme: true };

const sections = () => [...document.querySelectorAll('[data-help-section]')].map((s) => s.getAttribute('data-help-section'));
const notesOf = (name: string) => [...document.querySelectorAll(`[data-help-section="${name}"] li`)].map((li) => li.textContent);

describe('the sales invoice help', () => {
  it.each([
    ['en', en],
    ['ur', ur as Partial<typeof en> as typeof en],
  ] as const)('leaves out what the page does not offer (%s)', (locale, texts) => {
    setLocaleSource(createMemoryLocaleSource(locale));
    render(<SalesHelp {...NOTHING_ON} />);
    expect(screen.getByRole('complementary', { name: texts.sales.help.title })).toBeTruthy();
    expect(sections()).toEqual(['lines', 'numbers', 'schemes', 'scanning', 'saving']);
    // Lines are removed with Ctrl+D, as in the purchase editor.
    expect(notesOf('lines')).toEqual([texts.sales.help.nextLine, texts.purchases.help.removeLine]);
    expect(notesOf('numbers')).toEqual([texts.sales.help.netTotalNote]);
    expect(notesOf('schemes')).toEqual([texts.sales.help.schemesNote]);
    expect(notesOf('scanning')).toEqual([texts.sales.help.scanNote]);
    // Saving by the keyboard: Ctrl+Enter, and with Shift to print as well.
    expect(document.querySelector('[data-help-section="saving"] h2')?.textContent).toBe(texts.sales.help.saving);
    expect(notesOf('saving')).toEqual([texts.sales.help.saveKeys]);
  });

  it.each([
    ['en', en],
    ['ur', ur as Partial<typeof en> as typeof en],
  ] as const)('says how batches, taxes, the advance and the last price work when they are in use (%s)', (locale, texts) => {
    setLocaleSource(createMemoryLocaleSource(locale));
    render(<SalesHelp {...EVERYTHING_ON} />);
    const h = texts.sales.help;
    expect(sections()).toEqual(['lines', 'numbers', 'batch', 'schemes', 'tax', 'payment', 'scanning', 'saving', 'lastPrice']);
    expect(document.querySelector('[data-help-section="tax"] h2')?.textContent).toBe(h.tax);
    expect(notesOf('batch')).toEqual([h.batchNote]);
    expect(notesOf('schemes')).toEqual([h.schemesNote, h.schemeWaiveNote]);
    expect(notesOf('tax')).toEqual([h.gstNote, h.extraTaxNote]);
    expect(notesOf('payment')).toEqual([h.advanceNote]);
    expect(notesOf('scanning')).toEqual([h.scanNote, h.cameraNote]);
    expect(notesOf('lastPrice')).toEqual([h.lastPriceNote.replace('{days}', '30')]);
  });
});
