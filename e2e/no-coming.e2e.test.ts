/**
 * A release build shows no "coming" frame anywhere a user can reach: every
 * page of the sidebar and of the route table, every report, every settings
 * section and every dialog address is opened for an owner holding every
 * right, and none of them draws a `data-coming` frame or promises a future
 * update. The mobile-only "app-update" dialog closes at once on a desktop.
 * The same pages in Urdu and in Arabic write no English word outside names,
 * codes and numbers.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DIALOG_IDS } from '../web/src/dialogs/ids.ts';
import { framesDrawn, historySettled, reload, seedSignedInOwner, sql, type OwnDevice, openAtDeviceSetup } from './browser.ts';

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

beforeAll(async () => {
  device = await openAtDeviceSetup();
  ({ page } = device);
  await seedSignedInOwner(page, { businessId: BUSINESS_ID, businessName: 'Akmal Wholesale', user: USER, now: '2026-01-01 09:00:00' });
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
 * the assistant's model and its tiers. Codes pass too: capitals ("SKU", "GST"),
 * letters with digits ("PK00", "A4"), file names (".xlsx", "INV.txt") and web addresses ("https://").
 */
const LATIN_NAMES = new Set([
  'Quillmer', 'QUILLMER', 'IVRA', 'WhatsApp', 'Excel',
  'Kamran', 'Akmal', 'Wholesale',
  'Ctrl', 'Shift', 'Enter', 'Esc', 'Tab',
  'Rs',
  'English', 'Urdu', 'Roman', 'Arabic', 'Geist', 'Cairo', 'Noto', 'Sans', 'Nastaliq', 'Mono',
  'Qwen', 'Lite', 'Standard', 'Max',
]);

/** Opens an address and answers the Latin-letter words its visible text holds outside names and codes. */
async function englishAt(address: string): Promise<string[]> {
  await comingAt(address);
  const words = await page.evaluate(() => {
    const out: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      // Records and samples are data, and a release's own notes are shipped as they were written.
      if (!el || el.closest('script, style, [aria-hidden="true"], [data-log-list], [data-about-folder], [data-sample], [data-release-notes]')) continue;
      if (el.getClientRects().length === 0) continue;
      for (const m of (n.textContent ?? '').replace(/\bhttps?:\/\/\S*/g, '').matchAll(/[A-Za-z.][A-Za-z.'-]*[A-Za-z]/g)) out.push(m[0]);
    }
    for (const el of document.querySelectorAll('input[placeholder], textarea[placeholder]')) {
      if (el.getClientRects().length === 0) continue;
      for (const m of (el.getAttribute('placeholder') ?? '').replace(/\bhttps?:\/\/\S*/g, '').matchAll(/[A-Za-z.][A-Za-z.'-]*[A-Za-z]/g)) out.push(m[0]);
    }
    return out;
  });
  const code = (w: string) => /^[A-Z]{1,6}$/.test(w) || /\d/.test(w) || w.includes('.');
  return [...new Set(words.filter((w) => !LATIN_NAMES.has(w) && !code(w)))];
}

describe.each(['ur', 'ar'] as const)('the pages in %s', (locale) => {
  it('write no English word on any page, report or settings section', async () => {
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
    expect(found).toEqual([]);
    await page.evaluate(() => { localStorage.setItem('quillmer-locale', 'en'); });
  });
});
