/**
 * The built page must run under the native CSP: script-src 'self' plus the
 * hashes of its inline scripts. So: one plain inline script (the theme),
 * no inline handlers, and every asset addressed from the root.
 */
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MESSAGE_CATALOGUES } from '../src/messages/all';
import { NEUTRAL_PAGE_BACKGROUNDS } from '../src/settings/colorTheme';
import type { MessageTree } from '../src/messages/types';

const webDir = fileURLToPath(new URL('..', import.meta.url));
let outDir = '';
let html = '';

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'quillmer-dist-'));
  await build({
    root: webDir,
    configFile: join(webDir, 'vite.config.ts'),
    logLevel: 'silent',
    build: { outDir, emptyOutDir: true },
  });
  html = readFileSync(join(outDir, 'index.html'), 'utf8');
}, 120_000);

afterAll(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

interface Stored {
  theme?: string;
  colorTheme?: string;
  prefersDark?: boolean;
}

function page(stored: Stored = {}): JSDOM {
  return new JSDOM(html, {
    url: 'http://127.0.0.1:8123/',
    runScripts: 'dangerously',
    beforeParse(window) {
      if (stored.theme !== undefined) window.localStorage.setItem('theme', stored.theme);
      if (stored.colorTheme !== undefined) window.localStorage.setItem('quillmer-color-theme', stored.colorTheme);
      const matches = stored.prefersDark ?? false;
      window.matchMedia = ((query: string) => ({ matches: query.includes('dark') && matches, media: query })) as unknown as typeof window.matchMedia;
    },
  });
}

describe('built index.html', () => {
  it('declares the document language and direction', () => {
    const root = page().window.document.documentElement;
    expect(root.getAttribute('lang')).toBe('en');
    expect(root.getAttribute('dir')).toBe('ltr');
  });

  it('has exactly one inline script, a plain one in <head>', () => {
    const { document } = page().window;
    const inline = [...document.querySelectorAll('script:not([src])')];
    expect(inline).toHaveLength(1);
    expect(inline[0]?.parentElement?.tagName).toBe('HEAD');
    expect(inline[0]?.getAttribute('type')).toBeNull();
  });

  it('loads every script and stylesheet from /assets/ of the same origin, and the files exist', () => {
    const { document } = page().window;
    const refs = [
      ...[...document.querySelectorAll('script[src]')].map((el) => el.getAttribute('src')),
      ...[...document.querySelectorAll('link[href]')].map((el) => el.getAttribute('href')),
    ];
    // One entry script; the other scripts named are only preloaded, not run by the page itself.
    const preloaded = [...document.querySelectorAll('link[rel="modulepreload"]')].map((el) => el.getAttribute('href'));
    expect(refs.filter((r) => r?.startsWith('/assets/') && r.endsWith('.js') && !preloaded.includes(r))).toHaveLength(1);
    expect([...document.querySelectorAll('script[src]')]).toHaveLength(1);
    expect(refs.some((r) => r?.startsWith('/assets/') && r.endsWith('.css'))).toBe(true);
    for (const ref of refs) {
      expect(ref, String(ref)).toMatch(/^\/(?!\/)/);
      expect(existsSync(join(outDir, ref ?? '')), String(ref)).toBe(true);
    }
  });

  it("preloads the application's script, which the entry imports once the page's storage is read", () => {
    const { document } = page().window;
    const preloaded = [...document.querySelectorAll('link[rel="modulepreload"]')].map((el) => el.getAttribute('href') ?? '');
    expect(preloaded.some((href) => /^\/assets\/start-[\w-]+\.js$/.test(href))).toBe(true);
    const entry = document.querySelector('script[src]')?.getAttribute('src') ?? '';
    expect(preloaded).not.toContain(entry);
    // Each preload is fetched as the module scripts are, so the browser uses what it fetched.
    for (const link of document.querySelectorAll('link[rel="modulepreload"]')) expect(link.hasAttribute('crossorigin')).toBe(true);
  });

  it('carries no inline event handler attributes', () => {
    const { document } = page().window;
    const handlers = [...document.querySelectorAll('*')].flatMap((el) =>
      el.getAttributeNames().filter((name) => name.toLowerCase().startsWith('on')),
    );
    expect(handlers).toEqual([]);
  });

  it.each<{ stored: Stored; dark: boolean; bootBg: string }>([
    { stored: { theme: 'dark' }, dark: true, bootBg: '' },
    { stored: { theme: 'light', prefersDark: true }, dark: false, bootBg: '' },
    { stored: { prefersDark: true }, dark: true, bootBg: '' },
    { stored: { theme: 'system', prefersDark: true }, dark: true, bootBg: '' },
    { stored: { theme: 'system' }, dark: false, bootBg: '' },
    { stored: { theme: 'Dark' }, dark: false, bootBg: '' },
    { stored: { theme: 'dark', colorTheme: '{"colorTheme":"blue","neutralTheme":"slate","radius":"round"}' }, dark: true, bootBg: NEUTRAL_PAGE_BACKGROUNDS.slate[1] },
    { stored: { theme: 'light', colorTheme: '{"state":{"neutralTheme":"stone"}}' }, dark: false, bootBg: NEUTRAL_PAGE_BACKGROUNDS.stone[0] },
    { stored: { theme: 'dark', colorTheme: '{"neutralTheme":"neon"}' }, dark: true, bootBg: '' },
    { stored: { theme: 'dark', colorTheme: 'not json' }, dark: true, bootBg: '' },
  ])('paints the splash from the stored mode and palette before the bundle runs: $stored', ({ stored, dark, bootBg }) => {
    const root = page(stored).window.document.documentElement;
    expect(root.classList.contains('dark')).toBe(dark);
    expect(root.style.getPropertyValue('--boot-bg')).toBe(bootBg);
  });

  it("carries every palette's page background as the appearance effect sets it", () => {
    for (const [neutral, [light, dark]] of Object.entries(NEUTRAL_PAGE_BACKGROUNDS)) {
      const colorTheme = JSON.stringify({ neutralTheme: neutral });
      expect(page({ theme: 'light', colorTheme }).window.document.documentElement.style.getPropertyValue('--boot-bg')).toBe(light);
      expect(page({ theme: 'dark', colorTheme }).window.document.documentElement.style.getPropertyValue('--boot-bg')).toBe(dark);
    }
  });
});

describe('the first script', () => {
  /** The scripts a module pulls in with static imports, itself included. */
  const staticClosure = (file: string, seen = new Set<string>()): Set<string> => {
    if (seen.has(file)) return seen;
    seen.add(file);
    const code = readFileSync(join(outDir, 'assets', file), 'utf8');
    for (const m of code.matchAll(/(?:^|[;\s}])import\s*(?:[\w*{}\s,$]+from\s*)?["'`]\.\/([\w.-]+\.js)["'`]/g)) {
      if (m[1]) staticClosure(m[1], seen);
    }
    return seen;
  };
  const textOf = (code: string, key: string): string => {
    const [namespace, name] = key.split('.');
    const tree = MESSAGE_CATALOGUES[code as keyof typeof MESSAGE_CATALOGUES][namespace ?? ''] as MessageTree;
    const text = tree[name ?? ''];
    if (typeof text !== 'string') throw new Error(`${key} is not a text in ${code}`);
    return text;
  };

  it('holds English and leaves each other language to a script of its own, loaded when chosen', () => {
    const entry = /<script type="module"[^>]*src="\/assets\/([^"]+)"/.exec(html)?.[1] ?? '';
    // The entry loads the application itself once the page's storage is in place.
    const app = /import\(["'`]\.\/(start-[\w-]+\.js)["'`]\)/.exec(readFileSync(join(outDir, 'assets', entry), 'utf8'))?.[1] ?? '';
    expect(app).not.toBe('');
    const first = [...staticClosure(entry), ...staticClosure(app)].map((f) => readFileSync(join(outDir, 'assets', f), 'utf8')).join('\n');
    expect(first).toContain('Ask the server admin to reset your PIN.');
    const scripts = readdirSync(join(outDir, 'assets')).filter((f) => f.endsWith('.js'));
    for (const code of ['ur', 'ur-Latn', 'ar']) {
      const text = textOf(code, 'common.save');
      expect(first.includes(text), code).toBe(false);
      const holders = scripts.filter((f) => readFileSync(join(outDir, 'assets', f), 'utf8').includes(text));
      expect(holders, code).toHaveLength(1);
    }
  });

  it('leaves the signed-in pages and dialogs to a script loaded at sign-in', () => {
    const entry = /<script type="module"[^>]*src="\/assets\/([^"]+)"/.exec(html)?.[1] ?? '';
    const app = /import\(["'`]\.\/(start-[\w-]+\.js)["'`]\)/.exec(readFileSync(join(outDir, 'assets', entry), 'utf8'))?.[1] ?? '';
    const first = [...staticClosure(entry), ...staticClosure(app)];
    const code = first.map((f) => readFileSync(join(outDir, 'assets', f), 'utf8')).join('\n');
    // The sign-in screen is in it; the counter's page (an attribute only it writes) is not.
    expect(code).toContain('data-pin-pad');
    expect(code.includes('data-cart-resize')).toBe(false);
    const signedIn = readdirSync(join(outDir, 'assets')).filter(
      (f) => f.endsWith('.js') && readFileSync(join(outDir, 'assets', f), 'utf8').includes('data-cart-resize'),
    );
    expect(signedIn).toHaveLength(1);
    expect(first).not.toContain(signedIn[0]);
  });
});

describe('the developer tools', () => {
  // Texts that only the generators and their panel hold.
  const MARKERS = ['No sellable variants found', 'Cake Rusk', 'data-dev-panel'];
  const scriptsOf = (dir: string) =>
    readdirSync(join(dir, 'assets'))
      .filter((f) => f.endsWith('.js'))
      .map((f) => readFileSync(join(dir, 'assets', f), 'utf8'))
      .join('\n');

  it('are left out of the default (release) build', () => {
    if (process.env.QUILLMER_DEV_TOOLS === '1') return;
    const code = scriptsOf(outDir);
    for (const marker of MARKERS) expect(code.includes(marker), marker).toBe(false);
  });

  it('are in a development build, so the markers above do find them', async () => {
    const devDir = mkdtempSync(join(tmpdir(), 'quillmer-dist-dev-'));
    try {
      await build({
        root: webDir,
        configFile: join(webDir, 'vite.config.ts'),
        logLevel: 'silent',
        define: { __QM_DEV_TOOLS__: 'true' },
        build: { outDir: devDir, emptyOutDir: true },
      });
      const code = scriptsOf(devDir);
      for (const marker of MARKERS) expect(code.includes(marker), marker).toBe(true);
    } finally {
      rmSync(devDir, { recursive: true, force: true });
    }
  }, 180_000);
});
