import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

export interface Browser {
  context: BrowserContext;
  page: Page;
  close(): Promise<void>;
}

/** Debian's Chromium with a throwaway profile and home, so runs never share state. */
export async function openBrowser(): Promise<Browser> {
  const root = mkdtempSync(join(tmpdir(), 'quillmer-chromium-'));
  const home = join(root, 'home');
  const profile = join(root, 'profile');
  mkdirSync(home);
  mkdirSync(profile);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QUILLMER_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      TZ: 'Asia/Karachi',
    },
    timezoneId: 'Asia/Karachi',
    locale: 'en-US',
    viewport: { width: 1280, height: 800 },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    async close() {
      await context.close();
      rmSync(root, { recursive: true, force: true });
    },
  };
}

/** Collects what a person would see as errors in the console, CSP refusals included. */
export function watchConsole(page: Page): string[] {
  const problems: string[] = [];
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    // A command that rejects answers 400 by design (the migration runner's
    // tolerated failures, for one); the browser notes each such response.
    const rejectedCall = /\/ipc\//.test(message.location().url) && message.text().includes('status of 400');
    if (!rejectedCall) problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  return problems;
}
