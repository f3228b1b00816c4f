/**
 * The print stylesheet in a real browser: on paper only the print
 * container, page numbers from the second page on, and the 1 mm margins
 * of a print without page numbers.
 */
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openBrowser, type Browser } from './browser.ts';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';

const resultsDir = new URL('./test-results/print/', import.meta.url);

let browser: Browser;
let page: Page;

// A server of this file's own: pages on one data folder share one device.
let server: NativeServer;

beforeAll(async () => {
  server = await startNativeServer();
  mkdirSync(resultsDir, { recursive: true });
  browser = await openBrowser();
  page = await browser.context.newPage();
  await page.goto(server.launchUrl);
  await page.locator('[data-app-root]').waitFor({ state: 'visible' });
});

afterAll(async () => {
  await browser.close();
  await server.stop();
});

/** A long report in its container, with the page variables the print helper sets for these options. */
async function printReport(name: string, pageNumbers: boolean): Promise<string[]> {
  await page.emulateMedia({ media: 'screen' });
  await page.evaluate((pageNumbers) => {
    document.getElementById('report-print-container')?.remove();
    const container = document.createElement('div');
    container.id = 'report-print-container';
    container.innerHTML = Array.from({ length: 120 }, (_, i) => `<p>Report line ${i + 1}</p>`).join('');
    document.body.appendChild(container);
    const root = document.documentElement.style;
    if (pageNumbers) {
      root.removeProperty('--print-page-number');
      root.removeProperty('--print-page-margin');
    } else {
      root.setProperty('--print-page-number', 'none');
      root.setProperty('--print-page-margin', '1mm');
    }
  }, pageNumbers);
  await page.emulateMedia({ media: 'print' });
  const pdf = new URL(`${name}.pdf`, resultsDir).pathname;
  writeFileSync(pdf, await page.pdf({ format: 'A4' }));
  execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '2', '-l', '2', '-singlefile', pdf, pdf.replace(/\.pdf$/, '-page2')]);
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf]).toString())?.[1] ?? 0);
  return Array.from({ length: pages }, (_, i) =>
    execFileSync('pdftotext', ['-layout', '-f', String(i + 1), '-l', String(i + 1), pdf, '-']).toString(),
  );
}

const firstLine = (text: string) => text.split('\n').map((l) => l.trim()).find(Boolean) ?? '';

describe('print stylesheet', () => {
  it('hides the application on paper and numbers every page but the first', async () => {
    const pages = await printReport('report-numbered', true);
    expect(pages.length).toBeGreaterThan(1);
    expect(pages.join('')).not.toContain('Coming soon');
    expect(firstLine(pages[0] ?? '')).toBe('Report line 1');
    expect(firstLine(pages[1] ?? '')).toBe('2');
  });

  it('prints without page numbers on 1 mm margins, fitting more lines on a page', async () => {
    const numbered = await printReport('report-numbered', true);
    const plain = await printReport('report-plain', false);
    expect(plain.every((p) => /^Report line/.test(firstLine(p)))).toBe(true);
    const lines = (p: string | undefined) => (p ?? '').split('\n').filter((l) => l.includes('Report line')).length;
    expect(lines(plain[0])).toBeGreaterThan(lines(numbered[0]));
  });
});
