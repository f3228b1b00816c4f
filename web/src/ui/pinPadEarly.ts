/**
 * The sign-in screen drawn the moment the page's storage is in, before the
 * application's script has loaded: the screen as this device last showed
 * it, kept as a picture in the page's storage, with a pad that already
 * takes digits. The application then draws its own screen in its place; its
 * pad takes over the digits when it shows the same user, and any other
 * screen drops them. Nothing is signed in from here: only the application
 * checks a PIN.
 *
 * A picture is drawn only while everything it was drawn from is as it was:
 * nobody signed in on this page, and the same language, mode, server, last
 * user and lockout entries in the storage. Its markup passes a list of the
 * elements and attributes such a screen has; anything else is dropped.
 */
import { buildFontCss, applyFontCss, isArabicFont, isLatinFont, rootFontSize } from '../i18n/fonts';
import { isLanguageCode, languageInfo } from '../messages/languages';
import { readKey, readSessionKey, removeKey, writeKey } from '../workspace/storage';
import { applyPinKey, pinDotClass, pinKeyOf, pinKeyOfButton, type PinKey } from './pinEntry';

export const PIN_PAD_PICTURE_KEY = 'quillmer-sign-in-picture';
const AUTH_SESSION_KEY = 'auth-storage';
/** Larger markup than a sign-in screen has is not kept. */
const MAX_MARKUP = 200_000;
/** Marks the pad of the picture, so a watcher can tell it from the application's. */
export const EARLY_PAD_ATTRIBUTE = 'data-pin-pad-early';

/** How the document looked: language, colours, sizes and fonts. */
export interface PictureLook {
  locale: string;
  dark: boolean;
  colorTheme?: string;
  neutral?: string;
  radius?: string;
  fontSize: string;
  fontLatin: string;
  fontArabic: string;
  fontMono: string;
}

interface Picture {
  v: 1;
  html: string;
  userId: string;
  maxLength: number;
  /** The storage entries the screen was drawn from, as they were. */
  entries: Record<string, string | null>;
  look: PictureLook;
}

export interface PictureOf {
  userId: string;
  maxLength: number;
  /** The storage entries the screen depends on; the picture is drawn only while each holds what it does now. */
  entryKeys: readonly string[];
  look: PictureLook;
}

/** Keeps the screen now in `#root` as the next start's first picture. */
export function keepPinPadPicture(of: PictureOf, root: HTMLElement | null = document.getElementById('root')): void {
  if (!root || live || !root.querySelector('[data-pin-pad="ready"] [data-pin-dots="0"]')) return;
  // Kept as it will be drawn: the same screen is the same text each time (no generated ids), and the storage
  // skips writing what it already holds.
  const clean = document.createElement('div');
  clean.append(cleanMarkup(root.innerHTML));
  const html = clean.innerHTML;
  if (html.length > MAX_MARKUP) return;
  const entries: Record<string, string | null> = {};
  for (const key of of.entryKeys) entries[key] = readKey(key);
  const picture: Picture = { v: 1, html, userId: of.userId, maxLength: of.maxLength, entries, look: of.look };
  writeKey(PIN_PAD_PICTURE_KEY, JSON.stringify(picture));
}

export function forgetPinPadPicture(): void {
  removeKey(PIN_PAD_PICTURE_KEY);
}

/** The kept picture's look, to tell whether the device's appearance has moved on since. */
export function pinPadPictureLook(): PictureLook | undefined {
  return readPicture()?.look;
}

function readPicture(): Picture | undefined {
  try {
    const p = JSON.parse(readKey(PIN_PAD_PICTURE_KEY) ?? 'null') as Partial<Picture> | null;
    if (p?.v !== 1 || typeof p.html !== 'string' || typeof p.userId !== 'string' || !p.entries) return undefined;
    if (typeof p.look?.locale !== 'string' || typeof p.look.dark !== 'boolean' || typeof p.look.fontSize !== 'string') return undefined;
    if (typeof p.maxLength !== 'number' || !Number.isInteger(p.maxLength) || p.maxLength < 1 || p.maxLength > 12) return undefined;
    return p as Picture;
  } catch {
    return undefined;
  }
}

function signedInHere(): boolean {
  try {
    const s = JSON.parse(readSessionKey(AUTH_SESSION_KEY) ?? 'null') as { state?: { isAuthenticated?: unknown } } | null;
    return s?.state?.isAuthenticated === true;
  } catch {
    // a record that cannot be read is the application's to judge
    return true;
  }
}

const TAGS = new Set([
  'DIV', 'SPAN', 'P', 'H1', 'H2', 'H3', 'H4', 'MAIN', 'HEADER', 'FOOTER', 'SECTION', 'NAV', 'BUTTON', 'LABEL', 'BDI', 'STRONG', 'SMALL',
  'svg', 'g', 'path', 'circle', 'ellipse', 'rect', 'line', 'polyline', 'polygon',
]);
const ATTRIBUTES = new Set([
  'class', 'dir', 'lang', 'role', 'type', 'title', 'disabled', 'aria-label', 'aria-hidden',
  'viewBox', 'xmlns', 'fill', 'stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin', 'fill-rule', 'clip-rule', 'opacity',
  'd', 'cx', 'cy', 'r', 'rx', 'ry', 'x', 'y', 'x1', 'y1', 'x2', 'y2', 'width', 'height', 'points', 'transform',
]);
/**
 * Of the data attributes, the pad's own and those the style sheet draws by. The screen's other marks (which
 * button does what, which user is chosen) stay with the application's screen: nothing may take the picture
 * for it.
 */
const DATA_ATTRIBUTES = /^data-(?:pin-pad|pin-dots|pin-key|filled|state|placeholder|disabled|orientation|slot|variant|size)$/;
// No value of the picture names an address or a script.
const SAFE_VALUE = /^(?!.*(?:javascript:|url\())/i;

/** The picture's markup with only the elements and attributes a sign-in screen has. */
export function cleanMarkup(html: string, doc: Document = document): DocumentFragment {
  const template = doc.createElement('template');
  template.innerHTML = html;
  const walk = (parent: Element | DocumentFragment) => {
    for (const node of [...parent.childNodes]) {
      if (node.nodeType === Node.TEXT_NODE) continue;
      if (node.nodeType !== Node.ELEMENT_NODE || !TAGS.has((node as Element).tagName)) {
        node.remove();
        continue;
      }
      const el = node as Element;
      for (const { name, value } of [...el.attributes]) {
        const kept = (ATTRIBUTES.has(name) || DATA_ATTRIBUTES.test(name)) && SAFE_VALUE.test(value);
        if (!kept) el.removeAttribute(name);
      }
      walk(el);
    }
  };
  walk(template.content);
  return template.content;
}

const TOKEN = /^[\w-]{1,40}$/;

function applyLook(look: PictureLook): void {
  const root = document.documentElement;
  if (isLanguageCode(look.locale)) {
    const info = languageInfo(look.locale);
    if (info) {
      root.lang = info.lang;
      root.dir = info.dir;
    }
  }
  root.classList.toggle('dark', look.dark);
  if (typeof look.colorTheme === 'string' && TOKEN.test(look.colorTheme)) root.dataset.colorTheme = look.colorTheme;
  if (typeof look.neutral === 'string' && TOKEN.test(look.neutral)) root.dataset.neutral = look.neutral;
  if (typeof look.radius === 'string' && TOKEN.test(look.radius)) root.dataset.radius = look.radius;
  root.style.fontSize = rootFontSize(look.fontSize);
  if (isLatinFont(look.fontLatin) && isLatinFont(look.fontMono) && isArabicFont(look.fontArabic) && isLanguageCode(look.locale)) {
    applyFontCss(buildFontCss({ fontLatin: look.fontLatin, fontArabic: look.fontArabic, fontMono: look.fontMono, locale: look.locale }));
  }
}

interface Live {
  userId: string;
  maxLength: number;
  digits: string;
  dots: Element;
  follower?: (digits: string) => void;
  stop: () => void;
}

let live: Live | undefined;

function setDigits(pad: Live, digits: string): void {
  if (digits === pad.digits) return;
  pad.digits = digits;
  pad.dots.setAttribute('data-pin-dots', String(digits.length));
  [...pad.dots.children].forEach((dot, i) => {
    dot.setAttribute('class', pinDotClass(i < digits.length, i === digits.length));
    if (i < digits.length) dot.setAttribute('data-filled', '');
    else dot.removeAttribute('data-filled');
  });
  pad.follower?.(digits);
}

/**
 * Draws the kept sign-in screen into `#root` when it still stands for this
 * start; answers whether it did. The application's first render replaces it.
 */
export function showPinPadPicture(root: HTMLElement | null = document.getElementById('root')): boolean {
  if (!root || live || root.childElementCount > 0 || signedInHere()) return false;
  const picture = readPicture();
  if (!picture) return false;
  for (const [key, value] of Object.entries(picture.entries)) if (readKey(key) !== value) return false;
  const content = cleanMarkup(picture.html);
  const pad = content.querySelector('[data-pin-pad="ready"]');
  if (!pad) return false;
  const dots = pad.querySelector('[data-pin-dots]');
  if (dots?.children.length !== picture.maxLength) return false;
  pad.setAttribute(EARLY_PAD_ATTRIBUTE, '');
  applyLook(picture.look);

  const press = (key: PinKey) => {
    if (live) setDigits(live, applyPinKey(live.digits, key, live.maxLength));
  };
  const onKey = (e: KeyboardEvent) => {
    const key = pinKeyOf(e);
    if (key === null) return;
    if (key !== 'clear') e.preventDefault();
    press(key);
  };
  const onClick = (e: MouseEvent) => {
    const button = e.target instanceof Element ? e.target.closest('[data-pin-key]') : null;
    const key = button ? pinKeyOfButton(button.getAttribute('data-pin-key')) : null;
    if (key !== null) press(key);
  };
  window.addEventListener('keydown', onKey);
  root.addEventListener('click', onClick);
  live = {
    userId: picture.userId,
    maxLength: picture.maxLength,
    digits: '',
    dots,
    stop: () => {
      window.removeEventListener('keydown', onKey);
      root.removeEventListener('click', onClick);
    },
  };
  root.replaceChildren(content);
  return true;
}

/** The digits typed on the early pad so far, when it showed this user; null otherwise. */
export function earlyPinDigits(userId: string): string | null {
  return live?.userId === userId ? live.digits : null;
}

/** Every further change of the early pad's digits goes to `follower`, when the pad showed this user; answers whether it did. */
export function followEarlyPin(userId: string, follower: (digits: string) => void): boolean {
  if (live?.userId !== userId) return false;
  live.follower = follower;
  return true;
}

/** The early pad stops taking keys; its digits are gone unless a pad took them over. */
export function endEarlyPin(): void {
  live?.stop();
  live = undefined;
}

/** Whether the early pad is up and taking keys. */
export function earlyPinShowing(): boolean {
  return live !== undefined;
}
