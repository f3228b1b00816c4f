// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanMarkup, earlyPinDigits, endEarlyPin, followEarlyPin, keepPinPadPicture, PIN_PAD_PICTURE_KEY, showPinPadPicture, type PictureLook } from './pinPadEarly';
import { pinDotClass } from './pinEntry';

const LOOK: PictureLook = { locale: 'ur', dark: true, colorTheme: 'teal', neutral: 'stone', radius: 'lg', fontSize: 'lg', fontLatin: 'Inter', fontArabic: 'Noto Nastaliq Urdu', fontMono: 'Geist Mono' };

/** A sign-in screen as the application draws it: a heading, the user, the dots and the keys. */
function drawScreen(root: HTMLElement, maxLength = 5): void {
  const dots = Array.from({ length: maxLength }, (_, i) => `<span class="${pinDotClass(false, i === 0)}"></span>`).join('');
  const keys = ['1', '2', '3', '4', '5', '6', '7', '8', '9', 'clear', '0', 'backspace'].map((k) => `<button type="button" data-pin-key="${k}">${k}</button>`).join('');
  root.innerHTML = `<main dir="rtl" data-pin-login="list"><h1>کوئلمر</h1><button data-user-select id="sign-in-user">Saima Rauf</button>
    <div dir="ltr" data-pin-pad="ready"><div data-pin-dots="0">${dots}</div><div>${keys}</div></div></main>`;
}

let root: HTMLElement;

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  document.body.innerHTML = '<div id="root"></div>';
  const found = document.getElementById('root');
  if (!found) throw new Error('no root');
  root = found;
  document.documentElement.removeAttribute('lang');
  document.documentElement.removeAttribute('dir');
  document.documentElement.className = '';
});

afterEach(() => {
  endEarlyPin();
});

/** The screen kept by the application, then the page loaded afresh with an empty root. */
function keptThenReloaded(entryKeys: string[] = ['quillmer-locale']): void {
  drawScreen(root);
  keepPinPadPicture({ userId: 'u-1', maxLength: 5, entryKeys, look: LOOK }, root);
  root.replaceChildren();
}

const key = (k: string) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
const shownDots = () => root.querySelector('[data-pin-dots]')?.getAttribute('data-pin-dots');

describe('the sign-in screen drawn ahead', () => {
  it('draws the kept screen in its language, direction and colours, and its pad takes keys and clicks', () => {
    localStorage.setItem('quillmer-locale', 'ur');
    keptThenReloaded();
    expect(showPinPadPicture(root)).toBe(true);
    expect(root.querySelector('[data-pin-pad="ready"][data-pin-pad-early]')).not.toBeNull();
    expect({ lang: document.documentElement.lang, dir: document.documentElement.dir, dark: document.documentElement.classList.contains('dark') }).toEqual({ lang: 'ur-PK', dir: 'rtl', dark: true });
    expect(document.documentElement.dataset).toMatchObject({ colorTheme: 'teal', neutral: 'stone', radius: 'lg' });
    expect(document.documentElement.style.fontSize).toBe('18px');
    expect(document.getElementById('quillmer-font-override')?.textContent).toContain('QuillmerSans');

    key('۱');
    key('2');
    root.querySelector<HTMLElement>('[data-pin-key="3"]')?.click();
    expect(shownDots()).toBe('3');
    const dots = [...(root.querySelector('[data-pin-dots]')?.children ?? [])];
    expect(dots.map((d) => d.hasAttribute('data-filled'))).toEqual([true, true, true, false, false]);
    expect(dots[3]?.getAttribute('class')).toBe(pinDotClass(false, true));
    key('Backspace');
    expect(earlyPinDigits('u-1')).toBe('12');
    key('Escape');
    expect(earlyPinDigits('u-1')).toBe('');
    for (const k of ['1', '2', '3', '4', '5', '6']) key(k);
    expect(earlyPinDigits('u-1')).toBe('12345');
  });

  it.each([
    ['someone is signed in on the page', () => { sessionStorage.setItem('auth-storage', JSON.stringify({ state: { isAuthenticated: true } })); }],
    ['an entry it was drawn from has changed', () => { localStorage.setItem('quillmer-locale', 'en'); }],
    ['the picture is not one this version reads', () => { localStorage.setItem(PIN_PAD_PICTURE_KEY, '{"v":2}'); }],
    ['the picture is broken', () => { localStorage.setItem(PIN_PAD_PICTURE_KEY, '{"v":1,'); }],
  ])('draws nothing when %s', (_, change) => {
    localStorage.setItem('quillmer-locale', 'ur');
    keptThenReloaded();
    change();
    expect(showPinPadPicture(root)).toBe(false);
    expect(root.childElementCount).toBe(0);
    key('1');
    expect(earlyPinDigits('u-1')).toBeNull();
  });

  it('keeps the same screen as the same text, whatever ids the page generated', () => {
    const kept = (id: string) => {
      drawScreen(root);
      root.querySelector('[data-user-select]')?.setAttribute('id', id);
      keepPinPadPicture({ userId: 'u-1', maxLength: 5, entryKeys: [], look: LOOK }, root);
      return localStorage.getItem(PIN_PAD_PICTURE_KEY);
    };
    const first = kept('radix-:r1:');
    expect(first).not.toContain('radix');
    expect(kept('radix-:r7:')).toBe(first);
  });

  it('keeps no picture of a pad that is not standing idle', () => {
    drawScreen(root);
    root.querySelector('[data-pin-dots]')?.setAttribute('data-pin-dots', '2');
    keepPinPadPicture({ userId: 'u-1', maxLength: 5, entryKeys: [], look: LOOK }, root);
    expect(localStorage.getItem(PIN_PAD_PICTURE_KEY)).toBeNull();
  });

  it('hands its digits to the pad of the same user, and then stops taking keys', () => {
    keptThenReloaded();
    showPinPadPicture(root);
    key('4');
    expect(followEarlyPin('u-2', () => undefined)).toBe(false);
    expect(earlyPinDigits('u-2')).toBeNull();
    expect(earlyPinDigits('u-1')).toBe('4');
    const followed: string[] = [];
    expect(followEarlyPin('u-1', (d) => followed.push(d))).toBe(true);
    key('7');
    expect(followed).toEqual(['47']);
    endEarlyPin();
    key('9');
    expect(followed).toEqual(['47']);
    expect(earlyPinDigits('u-1')).toBeNull();
  });
});

describe('the picture’s markup', () => {
  it('keeps what draws the screen and drops scripts, addresses, handlers, styles and the screen’s own marks', () => {
    const html = `<main dir="rtl" class="p-4" data-pin-login="list" onclick="alert(1)" style="background:url(https://x.test/a)">
      <script>alert(1)</script><img src="x" onerror="alert(1)"><a href="javascript:alert(1)">x</a><iframe></iframe>
      <button type="button" data-action="restore-backup" data-state="closed" aria-label="Back" id="b1">Restore</button>
      <svg viewBox="0 0 9 9" aria-hidden="true"><path d="M0 0" fill="url(https://x.test/p)"></path><circle cx="1" cy="1" r="1" fill="#fff"></circle></svg>
      <div data-pin-pad="ready"><span data-filled="" class="size-4">•</span></div></main>`;
    const out = document.createElement('div');
    out.append(cleanMarkup(html));
    expect(out.innerHTML).not.toMatch(/script|img|iframe|<a\b|onclick|onerror|style=|https:|data-action|data-pin-login|id="b1"/);
    const button = out.querySelector('button');
    expect(button?.getAttribute('data-state')).toBe('closed');
    expect(button?.getAttribute('aria-label')).toBe('Back');
    expect(button?.textContent).toBe('Restore');
    expect(out.querySelector('path')?.getAttribute('d')).toBe('M0 0');
    expect(out.querySelector('path')?.hasAttribute('fill')).toBe(false);
    expect(out.querySelector('circle')?.getAttribute('fill')).toBe('#fff');
    expect(out.querySelector('main')?.getAttribute('dir')).toBe('rtl');
    expect(out.querySelector('[data-pin-pad="ready"] [data-filled]')?.textContent).toBe('•');
  });
});
