import { mkdirSync } from 'node:fs';
import { createServer, request, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openBrowser, reload, watchConsole, type Browser } from './browser.ts';
import { startNativeServer, type NativeServer } from '../web/test/native-server.ts';

const resultsDir = new URL('./test-results/', import.meta.url);

let browser: Browser;

// A server of this file's own: pages on one data folder share one device.
let server: NativeServer;

beforeAll(async () => {
  server = await startNativeServer();
  browser = await openBrowser();
});

afterAll(async () => {
  await browser.close();
  await server.stop();
});

async function freshPage() {
  const page = await browser.context.newPage();
  const problems = watchConsole(page);
  const response = await page.goto(server.launchUrl);
  await page.locator('[data-app-root]').waitFor({ state: 'visible' });
  return { page, problems, response };
}

describe('signed-out shell', () => {
  it('opens from the launch URL, drops the token from the address and logs no errors', async () => {
    const { page, problems, response } = await freshPage();
    try {
      // The checks below mean something only because the page really runs under the CSP.
      expect(response?.headers()['content-security-policy']).toMatch(/script-src 'self'/);

      // A fresh device holds no business: after the boot the gate asks for device setup.
      await page.locator('[data-device-setup="choice"]').waitFor({ state: 'visible' });
      expect(await page.locator('[data-app-root]').textContent()).toContain('Set up your business');

      const address = new URL(page.url());
      expect(page.url()).not.toContain(server.token);
      expect(address.hash).toBe('#/');
      expect(await page.evaluate(() => sessionStorage.getItem('quillmer-ipc-token'))).toBe(server.token);

      mkdirSync(resultsDir, { recursive: true });
      await page.screenshot({ path: new URL('shell.png', resultsDir).pathname, fullPage: true });
      expect(problems).toEqual([]);
    } finally {
      await page.close();
    }
  });

  it.each([
    { locale: 'ur', dir: 'rtl', lang: 'ur-PK', family: 'Noto Nastaliq Urdu' },
    { locale: 'ar', dir: 'rtl', lang: 'ar-SA', family: 'Noto Sans Arabic' },
    { locale: 'ur-Latn', dir: 'ltr', lang: 'ur-Latn-PK', family: 'Geist' },
    { locale: 'en', dir: 'ltr', lang: 'en', family: 'Geist' },
  ])('takes the direction and script font of $locale', async ({ locale, dir, lang, family }) => {
    const { page, problems } = await freshPage();
    try {
      await page.evaluate((value) => localStorage.setItem('quillmer-locale', value), locale);
      await reload(page);
      await page.locator('[data-app-root]').waitFor({ state: 'visible' });
      await expect.poll(() => page.evaluate(() => document.documentElement.dir)).toBe(dir);
      expect(await page.evaluate(() => document.documentElement.lang)).toBe(lang);
      // The bundled face of the script font is declared and its file comes from our own origin.
      const css = await page.evaluate(() => document.getElementById('quillmer-font-override')?.textContent ?? '');
      expect(css).toContain(`"${family}"`);
      const body = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
      expect(body.startsWith('QuillmerSans')).toBe(true);
      if (locale === 'ur') {
        mkdirSync(resultsDir, { recursive: true });
        await page.screenshot({ path: new URL('shell-ur.png', resultsDir).pathname, fullPage: true });
      }
      expect(problems).toEqual([]);
    } finally {
      await page.close();
    }
  });

  it.each<{ theme: string; dark: boolean }>([
    { theme: 'dark', dark: true },
    { theme: 'light', dark: false },
  ])('runs the inline theme script under the CSP ($theme)', async ({ theme, dark }) => {
    const { page, problems } = await freshPage();
    try {
      await page.locator('[data-app-root]').waitFor({ state: 'visible' });
      // A start whose application script has not run: only the inline script has painted, from the key the
      // appearance settings write (put in place before any of the page's scripts).
      const splash = await page.context().newPage();
      const refused: string[] = [];
      splash.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) refused.push(m.text()); });
      try {
        await splash.addInitScript((value) => { localStorage.setItem('theme', value); }, theme);
        await splash.route(/\/assets\/[\w-]+\.js$/, (route) => route.abort());
        await splash.goto(page.url());
        expect(await splash.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(dark);
        expect(refused).toEqual([]);
      } finally {
        await splash.close();
      }
      expect(problems).toEqual([]);
    } finally {
      await page.close();
    }
  });

  it('lets the page call a command with its session token', async () => {
    const { page } = await freshPage();
    try {
      const answer = await page.evaluate(async () => {
        const stored = sessionStorage.getItem('quillmer-ipc-token') ?? '';
        const response = await fetch('/ipc/cancel_ai_query', {
          method: 'POST',
          headers: {
            Authorization: `Bearer ${stored}`,
            'X-Quillmer-Window': 'main',
            'Content-Type': 'application/json',
          },
          body: '{}',
        });
        return { status: response.status, body: await response.text() };
      });
      expect(answer.status).toBe(200);
      expect(JSON.parse(answer.body)).toBeNull();
    } finally {
      await page.close();
    }
  });
});

interface Attempt {
  name: string;
  cors: boolean;
  failed?: string;
  type?: string;
  status?: number;
  body?: string;
}

/** A page on another 127.0.0.1 port that tries to call a command across origins. */
function foreignSitePage(target: string): string {
  return `<!doctype html><html><body><script>
const target = ${JSON.stringify(`${target}/ipc/cancel_ai_query`)};
async function attempt(name, init) {
  const cors = init.mode !== 'no-cors';
  try {
    const response = await fetch(target, Object.assign({ method: 'POST', body: '{}' }, init));
    let body;
    try { body = await response.text(); } catch (e) { body = 'unreadable: ' + e; }
    return { name, cors, type: response.type, status: response.status, body };
  } catch (e) {
    return { name, cors, failed: String(e) };
  }
}
window.attempts = Promise.all([
  attempt('plain', {}),
  attempt('no-cors', { mode: 'no-cors' }),
  attempt('guessed token', { headers: { Authorization: 'Bearer guessed', 'Content-Type': 'application/json' } }),
  attempt('guessed token, no-cors', { mode: 'no-cors', headers: { Authorization: 'Bearer guessed' } }),
]);
</script></body></html>`;
}

describe('a page on another origin', () => {
  let site: Server;
  let siteOrigin = '';

  beforeAll(async () => {
    site = createServer((_req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(foreignSitePage(server.baseUrl));
    });
    await new Promise<void>((ready) => site.listen(0, '127.0.0.1', ready));
    const address = site.address();
    if (address === null || typeof address === 'string') throw new Error('foreign site has no port');
    siteOrigin = `http://127.0.0.1:${address.port}`;
  });

  afterAll(async () => {
    // The browser keeps its connections alive; close them or close() waits for them.
    site.closeAllConnections();
    await new Promise<void>((closed) => site.close(() => closed()));
  });

  it('gets no readable answer from a command', async () => {
    const page = await browser.context.newPage();
    try {
      await page.goto(`${siteOrigin}/`);
      const attempts = await page.evaluate(
        () => (window as unknown as { attempts: Promise<Attempt[]> }).attempts,
      );
      expect(attempts).toHaveLength(4);
      for (const a of attempts) {
        // A CORS-mode call must fail outright; a no-cors one may only come back opaque.
        const opaque = a.type === 'opaque' && a.status === 0 && a.body === '';
        const outcome = a.failed !== undefined ? 'failed' : opaque ? 'opaque' : `readable ${String(a.status)}`;
        expect(a.cors ? ['failed'] : ['failed', 'opaque'], a.name).toContain(outcome);
      }
    } finally {
      await page.close();
    }
  });

  it('is refused by the server even when it carries the right token', async () => {
    const port = Number(new URL(server.baseUrl).port);
    const answer = await new Promise<{ status: number; cors: string | undefined }>((done, fail) => {
      const req = request(
        {
          host: '127.0.0.1',
          port,
          method: 'POST',
          path: '/ipc/cancel_ai_query',
          headers: {
            Authorization: `Bearer ${server.token}`,
            Origin: siteOrigin,
            'Content-Type': 'application/json',
          },
        },
        (res) => {
          res.resume();
          res.on('end', () => {
            const allow = res.headers['access-control-allow-origin'];
            done({ status: res.statusCode ?? 0, cors: Array.isArray(allow) ? allow.join(',') : allow });
          });
        },
      );
      req.on('error', fail);
      req.end('{}');
    });
    expect(answer).toEqual({ status: 403, cors: undefined });
  });
});
