// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { outsideLinkTarget } from './links';

function click(html: string, init: MouseEventInit = {}): string | undefined {
  document.body.innerHTML = html;
  const a = document.querySelector('a');
  if (!a) throw new Error('fixture has no link');
  let seen: string | undefined;
  document.addEventListener('click', (e) => { seen = outsideLinkTarget(e); }, { once: true });
  a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init }));
  return seen;
}

describe('outsideLinkTarget', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it.each([
    { what: 'a new-tab web link', html: '<a href="https://example.org/x" target="_blank">x</a>', init: {}, want: 'https://example.org/x' },
    { what: 'a plain link stays inside', html: '<a href="https://example.org/">x</a>', init: {}, want: undefined },
    { what: 'the same link with Ctrl opens outside', html: '<a href="https://example.org/">x</a>', init: { ctrlKey: true }, want: 'https://example.org/' },
    { what: 'Shift opens outside', html: '<a href="mailto:a@b.c">x</a>', init: { shiftKey: true }, want: 'mailto:a@b.c' },
    { what: 'Alt keeps it inside', html: '<a href="https://e.org/" target="_blank">x</a>', init: { altKey: true }, want: undefined },
    { what: 'Meta keeps it inside', html: '<a href="https://e.org/" target="_blank">x</a>', init: { metaKey: true }, want: undefined },
    { what: 'a middle click is the web view\'s own', html: '<a href="https://e.org/" target="_blank">x</a>', init: { button: 1 }, want: undefined },
    { what: 'a file address is never opened outside', html: '<a href="file:///etc/passwd" target="_blank">x</a>', init: {}, want: undefined },
    { what: 'a click inside the anchor counts', html: '<a href="tel:+92300" target="_blank"><span>call</span></a>', init: {}, want: 'tel:+92300' },
  ])('$what', ({ html, init, want }) => {
    expect(click(html, init)).toBe(want);
  });
});
