/**
 * A release build shows no "coming" frame anywhere a user can reach: every
 * page of the sidebar and of the route table, every report, every settings
 * section and every dialog address is opened for an owner holding every
 * right, and none of them draws a `data-coming` frame or promises a future
 * update. The mobile-only "app-update" dialog closes at once on a desktop.
 * The same pages, their report rows and every dialog in Urdu and in Arabic
 * write no English word or code outside names, codes and numbers: the shop
 * holds a few records for the rows to show (items of no category, one with two
 * batches, one with a serial unit, a sale paid in two ways with a free line and
 * tax, an afternoon shift). The sale's receipt in Roman Urdu writes no
 * English word of the English receipt that the glossary does not keep.
 */
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DIALOG_IDS } from '../web/src/dialogs/ids.ts';
import { DEFAULT_BATCH_NO } from '../web/src/catalogue/movements.ts';
import { framesDrawn, historySettled, reload, rowWriter, screenshot, seedSignedInOwner, sql, type OwnDevice, openAtDeviceSetup } from './browser.ts';

const BUSINESS_ID = '1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f';
const USER = { id: 'u-owner-coming', name: 'Kamran Akmal', role: 'admin' };

/** Pages the sidebar does not list: editors, sub-pages and the hidden tools. */
const MORE_ROUTES = [
  '/pos/shifts',
  '/pos/orders',
  '/stocks/serial',
  '/catalog/brands',
  '/catalog/categories',
  '/catalog/promotions',
  '/sales/new',
  '/sales/returns',
  '/purchases/new',
  '/purchases/returns',
  '/exchanges/new',
  '/account',
  '/audit',
  '/recycle-bin',
  '/network',
  '/import',
  '/reports/special',
  '/x/diagnostics',
  '/x/data-tools',
  '/ai',
  '/settings',
];

let device: OwnDevice | undefined;
let page: Page;

/** Today at a local time ("HH:MM") as the database writes it (UTC; the run's zone is pinned). */
function todayAt(hhmm: string): string {
  const [h, m] = hhmm.split(':').map(Number);
  const d = new Date();
  d.setHours(h ?? 0, m ?? 0, 0, 0);
  return d.toISOString().slice(0, 19).replace('T', ' ');
}

/** The records whose rows the sweep reads: names in Urdu letters, as a shop here writes them, so only the interface's words are Latin. */
async function seedRecords(deviceId: string): Promise<void> {
  const now = todayAt('00:05');
  const row = rowWriter(page, { business_id: BUSINESS_ID, device_id: deviceId, created_at: now });
  await row('products', { id: 'p-phone', name: 'گلیکسی فون' });
  await row('variants', { id: 'v-phone', product_id: 'p-phone', sku: 'GA15', price_cents: 4_000_000, base_unit: 'pcs', track_quantity: 1, track_batches: 1, is_serialized: 1 });
  await row('stocks', { id: 's-phone-main', variant_id: 'v-phone', batch_no: 'MAIN', qty: 20_000, min_qty: 0, cost_cents: 3_500_000 });
  await row('serial_units', { id: 'su-1', variant_id: 'v-phone', serial_no: 'SN-0001', cost_cents: 3_500_000 });
  await row('products', { id: 'p-soap', name: 'صابن' });
  await row('variants', { id: 'v-soap', product_id: 'p-soap', sku: 'S1-001', price_cents: 15_000, base_unit: 'pcs', track_quantity: 1, track_batches: 1 });
  await row('stocks', { id: 's-soap', variant_id: 'v-soap', batch_no: 'MAIN', qty: 500_000, min_qty: 0, cost_cents: 9_000 });
  await row('stocks', { id: 's-soap-b7', variant_id: 'v-soap', batch_no: 'B-07', qty: 100_000, min_qty: 0, cost_cents: 9_500 });
  await row('promotions', { id: 'promo-b2g1', name: 'دو خریدیں ایک مفت', type: 'bogo' });
  await row('orders', {
    id: 'o-mixed', order_no: 'S-00301', status: 'paid', type: 'sale', subtotal_cents: 45_000, tax_cents: 2_000, total_cents: 47_000, paid_cents: 47_000,
    discount_cents: 0, payment_type: 'mixed', user_id: USER.id,
  });
  await row('order_items', { id: 'i-paid', order_id: 'o-mixed', variant_id: 'v-soap', batch_no: 'MAIN', qty: 30_000, unit_factor: 10_000, price_cents: 15_000, total_cents: 45_000, tax_cents: 2_000, cost_cents: 9_000 });
  await row('order_items', { id: 'i-free', order_id: 'o-mixed', variant_id: 'v-soap', batch_no: 'MAIN', qty: 10_000, unit_factor: 10_000, price_cents: 0, total_cents: 0, cost_cents: 9_000, promotion_id: 'promo-b2g1' });
  await row('payments', { id: 'pay-cash', order_id: 'o-mixed', method: 'cash', amount_cents: 27_000 });
  await row('payments', { id: 'pay-card', order_id: 'o-mixed', method: 'card', amount_cents: 20_000 });
  // Opened in the afternoon, so its start carries the afternoon's mark.
  await row('shifts', { id: 's-afternoon', user_id: USER.id, status: 'open', opening_cash_cents: 0, opened_at: todayAt('12:28') });
}

/** The record each dialog address opens in the sweep; the others open with an id that names nothing. */
const DIALOG_RECORDS: Partial<Record<string, string>> = {
  'order-detail': 'o-mixed',
  'order-receipt': 'o-mixed',
  'order-return': 'o-mixed',
  'variant-edit': 'v-phone',
  'product-edit': 'p-phone',
  'stock-adjust': 'v-phone',
  'manage-batches': 'v-phone',
  'serial-units': 'v-phone',
  'current-shift': 's-afternoon',
};

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page } = device);
  const deviceId = await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Akmal Wholesale', user: USER, now: '2026-01-01 09:00:00' });
  await seedRecords(deviceId);
  // Every area on, so every page and dialog that a capability guards is reached too.
  await sql(page, "UPDATE businesses SET type = ? WHERE id = ?", [
    JSON.stringify({ models: ['retail', 'wholesale', 'distribution', 'manufacturing', 'services'], types: [] }),
    BUSINESS_ID,
  ]);
  await page.evaluate(() => { window.location.hash = '#/dashboard'; });
  await reload(page);
  await page.locator('[data-nav]').first().waitFor();
}, 120_000);

afterAll(async () => {
  await device?.close();
});

const pathOf = (p: Page) => decodeURIComponent(new URL(p.url()).hash.slice(1));

/** Opens an address of the page and lets it draw; answers what a coming frame or promise would say. */
async function comingAt(address: string): Promise<string[]> {
  await page.evaluate((a) => { window.location.hash = `#${a}`; }, address);
  await historySettled(page);
  await framesDrawn(page, 4);
  // Lazy pages show a skeleton first; wait until the frame holds the page itself.
  await page.locator('[data-dashboard-skeleton]').waitFor({ state: 'detached' });
  await framesDrawn(page, 2);
  return page.evaluate(() => {
    const found = [...document.querySelectorAll('[data-coming]')].map((el) => `frame ${el.getAttribute('data-coming') ?? ''}`);
    const text = document.body.innerText;
    for (const promise of ['Coming soon', 'Coming in a future update']) if (text.includes(promise)) found.push(`text "${promise}"`);
    return found;
  });
}

describe('no coming frame in a release build', () => {
  it('on every page of the sidebar, the route table and the reports', async () => {
    const navIds = await page.locator('[data-nav]').evaluateAll((els) => els.map((el) => el.getAttribute('data-nav') ?? ''));
    const navPaths: string[] = [];
    for (const id of navIds) {
      await page.locator(`[data-nav="${id}"]`).first().click();
      await historySettled(page);
      navPaths.push(pathOf(page).split('?')[0] ?? '');
    }
    await comingAt('/reports');
    const slugs = await page.locator('[data-report-card]').evaluateAll((els) => els.map((el) => el.getAttribute('data-report-card') ?? ''));
    expect(slugs.length).toBeGreaterThan(10);
    const reportPaths = slugs.filter((s) => s !== 'expenses' && s !== 'special-reports').map((s) => `/reports/${s}`);
    const all = [...new Set([...navPaths, ...MORE_ROUTES, ...reportPaths])];
    const problems: string[] = [];
    for (const address of all) for (const found of await comingAt(address)) problems.push(`${address}: ${found}`);
    expect(problems).toEqual([]);
  });

  it('in every settings section', async () => {
    await comingAt('/settings');
    const sections = await page.locator('[data-section]').evaluateAll((els) => [...new Set(els.map((el) => el.getAttribute('data-section') ?? ''))]);
    expect(sections).toContain('cloud-sync');
    expect(sections).not.toContain('developer');
    const problems: string[] = [];
    for (const section of sections) for (const found of await comingAt(`/settings/${section}`)) problems.push(`${section}: ${found}`);
    expect(problems).toEqual([]);
  });

  it.each(Object.values(DIALOG_IDS))('behind the dialog address %s', async (id) => {
    await comingAt('/dashboard');
    const found = await comingAt(`/dashboard?dialog=${id}&id=missing-record`);
    if (id === 'app-update') {
      // A phone's update prompt: on a desktop it closes at once.
      await expect.poll(() => pathOf(page)).not.toContain('dialog=app-update');
    }
    await page.keyboard.press('Escape');
    expect(found).toEqual([]);
  });
});

/**
 * Words in Latin letters that an Urdu or Arabic page may show, each a name:
 * the product, the persona and Excel; this file's business and owner; the keys
 * of a keyboard; the rupee's sign; the languages and fonts in the appearance
 * picker (named as a reader who cannot read the current script knows them);
 * the assistant's model and its tiers; the barcode kinds ("Code 128") and
 * millimetres on the label sheet. Codes pass too: capitals ("SKU", "GST"),
 * letters with digits ("PK00", "A4"), file names (".xlsx", "INV.txt"), web and mail addresses.
 */
const LATIN_NAMES = new Set([
  'Quillmer', 'QUILLMER', 'IVRA', 'WhatsApp', 'Excel',
  'Kamran', 'Akmal', 'Wholesale',
  'Ctrl', 'Shift', 'Enter', 'Esc', 'Tab',
  'Rs',
  'English', 'Urdu', 'Roman', 'Arabic', 'Geist', 'Cairo', 'Noto', 'Sans', 'Nastaliq', 'Mono',
  'Qwen', 'Lite', 'Standard', 'Max',
  'Code', 'mm',
]);

/** The Latin-letter words of the visible text under `scope`, placeholders included; records and samples left out. */
function latinWordsOn(scope = 'body'): Promise<string[]> {
  return page.evaluate((scope) => {
    const out: string[] = [];
    const root = document.querySelector(scope);
    if (!root) return out;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      // Records and samples are data, and a release's own notes are shipped as they were written.
      if (!el || el.closest('script, style, [aria-hidden="true"], [data-log-list], [data-about-folder], [data-sample], [data-release-notes]')) continue;
      if (el.getClientRects().length === 0) continue;
      for (const m of (n.textContent ?? '').replace(/\bhttps?:\/\/\S*|\S+@\S+/g, '').matchAll(/[A-Za-z.][A-Za-z_.'-]*[A-Za-z]/g)) out.push(m[0]);
    }
    for (const el of root.querySelectorAll('input[placeholder], textarea[placeholder]')) {
      if (el.getClientRects().length === 0) continue;
      for (const m of (el.getAttribute('placeholder') ?? '').replace(/\bhttps?:\/\/\S*|\S+@\S+/g, '').matchAll(/[A-Za-z.][A-Za-z.'-]*[A-Za-z]/g)) out.push(m[0]);
    }
    return out;
  }, scope);
}

/**
 * A code rather than a word: capitals ("SKU", "GST"), letters with digits or
 * a dot ("PK00", "A4", "INV.txt"), a digit mask ("03xx xxxxxxx"). The stored
 * name of the stock kept without a batch is no code: screens name it in the
 * reader's language; nor is a stored key ("in_stock").
 */
const isCode = (w: string) => (/^[A-Z]{1,6}$/.test(w) && w !== DEFAULT_BATCH_NO) || /\d/.test(w) || w.includes('.') || /^x+$/.test(w);

/** Opens an address and answers the Latin-letter words its visible text holds outside names and codes. */
async function englishAt(address: string): Promise<string[]> {
  await comingAt(address);
  const words = await latinWordsOn();
  return [...new Set(words.filter((w) => !LATIN_NAMES.has(w) && !isCode(w)))];
}

describe.each(['ur', 'ar'] as const)('the pages in %s', (locale) => {
  it('write no English word on any page, report, settings section or dialog', async () => {
    await page.evaluate((code) => { localStorage.setItem('quillmer-locale', code); }, locale);
    await comingAt('/dashboard');
    await reload(page);
    await page.locator('[data-nav]').first().waitFor();
    await comingAt('/reports');
    const slugs = await page.locator('[data-report-card]').evaluateAll((els) => els.map((el) => el.getAttribute('data-report-card') ?? ''));
    await comingAt('/settings');
    const sections = await page.locator('[data-section]').evaluateAll((els) => [...new Set(els.map((el) => el.getAttribute('data-section') ?? ''))]);
    const navIds = await page.locator('[data-nav]').evaluateAll((els) => els.map((el) => el.getAttribute('data-nav') ?? ''));
    const navPaths: string[] = [];
    for (const id of navIds) {
      await page.locator(`[data-nav="${id}"]`).first().click();
      await historySettled(page);
      navPaths.push(pathOf(page).split('?')[0] ?? '');
    }
    const all = [
      ...new Set([
        ...navPaths,
        ...MORE_ROUTES,
        ...slugs.filter((s) => s !== 'expenses' && s !== 'special-reports').map((s) => `/reports/${s}`),
        ...sections.map((s) => `/settings/${s}`),
      ]),
    ];
    const found: string[] = [];
    for (const address of all) {
      const words = await englishAt(address);
      if (words.length) found.push(`${address}: ${words.join(' ')}`);
    }
    // Every dialog, over the dashboard, on the record it opens where the shop holds one.
    for (const id of Object.values(DIALOG_IDS)) {
      if (id === 'app-update') continue;
      const address = `/dashboard?dialog=${id}&dialog_id=${DIALOG_RECORDS[id] ?? 'missing-record'}`;
      const words = await englishAt(address);
      if (words.length) found.push(`${address}: ${words.join(' ')}`);
      await page.keyboard.press('Escape');
    }
    expect(found).toEqual([]);
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'en'); });
    // Some 150 addresses, each waited on until drawn.
  }, 300_000);
});

/**
 * Roman Urdu keeps an English word only where the glossary does: a word of a
 * glossary row's Roman Urdu that its English also has ("Cancel" of "Cancel
 * karein", "Tax").
 */
function wordsTheGlossaryKeeps(): Set<string> {
  const kept = new Set<string>();
  const glossary = readFileSync(new URL('../web/src/messages/glossary.md', import.meta.url), 'utf8');
  for (const line of glossary.split('\n')) {
    const cells = line.split('|').map((c) => c.trim());
    const [english, , roman] = [cells[1] ?? '', cells[2] ?? '', cells[3] ?? ''];
    const words = (text: string) => text.match(/[A-Za-z][A-Za-z'-]*/g) ?? [];
    const englishWords = new Set(words(english).map((w) => w.toLowerCase()));
    for (const w of words(roman)) if (englishWords.has(w.toLowerCase())) kept.add(w.toLowerCase());
  }
  return kept;
}

describe('the receipt in Roman Urdu', () => {
  it('writes no English word of the English receipt that the glossary does not keep', async () => {
    const receiptWords = async (locale: string) => {
      await page.evaluate((code) => { localStorage.setItem('quillmer-locale', code); }, locale);
      await comingAt('/dashboard');
      await reload(page);
      await page.locator('[data-nav]').first().waitFor();
      await comingAt(`/dashboard?dialog=order-receipt&dialog_id=o-mixed`);
      await screenshot(page, `receipt-${locale}.png`, 'no-coming');
      await page.locator('[data-order-receipt] [data-receipt-settlement], [data-order-receipt] .receipt').first().waitFor();
      return latinWordsOn('[data-order-receipt]');
    };
    const english = new Set((await receiptWords('en')).map((w) => w.toLowerCase()));
    const kept = wordsTheGlossaryKeeps();
    const names = new Set([...LATIN_NAMES].map((w) => w.toLowerCase()));
    // Short capitals are codes on a receipt ("GST", "PCS"); "FREE" and "TOTAL" are words.
    const code = (w: string) => /^[A-Z]{1,3}$/.test(w) || /\d/.test(w) || w.includes('.');
    const left = (await receiptWords('ur-Latn')).filter((w) => english.has(w.toLowerCase()) && !kept.has(w.toLowerCase()) && !names.has(w.toLowerCase()) && !code(w));
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'en'); });
    expect([...new Set(left)]).toEqual([]);
  });
});
