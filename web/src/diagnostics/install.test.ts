// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { installInto } from './install';
import { createDiagnostics, type Diagnostics } from './logger';

let diag: Diagnostics;
const originals = { ...console };

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval'] });
  for (const m of ['error', 'warn', 'log', 'info', 'debug'] as const) vi.spyOn(console, m).mockImplementation(() => undefined);
  diag = createDiagnostics({ mobile: false, indexedDB: null, storage: null, requestIdle: () => undefined });
  installInto(diag, { nativeHost: false });
});

afterEach(() => {
  Object.assign(console, originals);
  vi.useRealTimers();
});

const msgs = () => diag.recentEntries().map((e) => `${e.lvl} ${e.scope} ${e.msg}`);

it('starts with a session line', () => {
  expect(diag.recentEntries()[0]).toMatchObject({ scope: 'diag', msg: 'session started' });
  expect(diag.recentEntries()[0]?.data).toMatchObject({ store: 'memory', profile: 'desktop' });
});

it('records console lines and still prints them', () => {
  const printed = vi.fn();
  console.warn = printed;
  installInto(diag, { nativeHost: false });
  console.warn('[settings.service] Failed to save settings:', 'disk full');
  console.log('untagged chatter');
  expect(printed).toHaveBeenCalledWith('[settings.service] Failed to save settings:', 'disk full');
  expect(msgs()[0]).toBe('warn settings.service Failed to save settings: disk full');
  expect(msgs()).not.toContain('info app untagged chatter');
});

it('does not log console output written while logging', () => {
  diag.subscribeDiagnostics(() => {
    console.error('[listener] echo');
  });
  console.error('[a] once');
  expect(msgs().filter((m) => m.includes('echo'))).toEqual([]);
});

it('records failed resource loads, uncaught errors, rejections and connectivity', () => {
  const img = document.createElement('img');
  img.src = 'http://127.0.0.1/missing.png';
  document.body.appendChild(img);
  img.dispatchEvent(new Event('error'));
  window.dispatchEvent(new ErrorEvent('error', { message: 'x is not defined', filename: 'a.js', lineno: 3, colno: 4 }));
  const rejection = new Event('unhandledrejection') as Event & { reason: unknown };
  rejection.reason = new TypeError('nope');
  window.dispatchEvent(rejection);
  window.dispatchEvent(new Event('offline'));
  expect(msgs().slice(0, 4)).toEqual([
    'warn net offline',
    'error promise unhandled rejection: TypeError: nope',
    'error window x is not defined',
    'warn resource failed to load img',
  ]);
  expect(diag.recentEntries()[3]?.data).toEqual({ src: 'http://127.0.0.1/missing.png' });
});
