// @vitest-environment jsdom
/**
 * The SVG and CSS cleaners on a corpus of hostile pictures: what must go,
 * what must stay, and what is refused outright (then shown as a plain picture).
 */
import { describe, expect, it } from 'vitest';
import { sanitizeCss, sanitizeSvg } from './sanitize';

const NS = 'xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"';
const svg = (inner: string, attrs = '') => `<svg ${NS} ${attrs}>${inner}</svg>`;
const scriptUrl = ['java', 'script:alert(1)'].join('');
const PNG_URL = 'data:image/png;base64,iVBORw0KGgo=';
const SVG_URL = 'data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=';

function cleaned(text: string): Document {
  const out = sanitizeSvg(text);
  expect(out).not.toBeNull();
  return new DOMParser().parseFromString(out ?? '', 'image/svg+xml');
}

describe('sanitizeSvg', () => {
  it.each([
    ['a script element', svg('<script>alert(1)</script><rect width="5" height="5"/>'), 'script'],
    ['a foreign object with HTML inside', svg('<foreignObject><iframe src="https://evil.example"/></foreignObject>'), 'foreignObject'],
    ['an unknown element with children', svg('<blink><rect id="inner"/></blink>'), 'blink'],
  ])('removes %s with everything inside it', (_what, text, tag) => {
    const doc = cleaned(text);
    expect(doc.getElementsByTagName(tag)).toHaveLength(0);
    expect(doc.getElementById('inner')).toBeNull();
  });

  it('removes event handlers and navigation attributes, on the root too', () => {
    const doc = cleaned(svg('<a target="_blank" xlink:show="new" ping="https://x"><rect onclick="x()" ONMOUSEOVER="y()" width="1"/></a>', 'onload="boom()"'));
    const root = doc.documentElement;
    expect(root.getAttribute('onload')).toBeNull();
    const a = doc.getElementsByTagName('a')[0];
    expect([a?.getAttribute('target'), a?.getAttribute('ping'), a?.getAttributeNS('http://www.w3.org/1999/xlink', 'show')]).toEqual([null, null, null]);
    const rect = doc.getElementsByTagName('rect')[0];
    expect(rect?.attributes).toHaveLength(1);
    expect(rect?.getAttribute('width')).toBe('1');
  });

  it('keeps in-document references and inline raster pictures, drops the rest', () => {
    const doc = cleaned(
      svg(
        `<defs><rect id="r" width="2"/></defs><use href="#r"/><use xlink:href="  #r"/>` +
          `<image id="png" href="${PNG_URL}"/><image id="svg" href="${SVG_URL}"/>` +
          `<image id="far" xlink:href="https://evil.example/track.png"/><a id="js" href="${scriptUrl}"><text>x</text></a>`,
      ),
    );
    const uses = doc.getElementsByTagName('use');
    expect(uses[0]?.getAttribute('href')).toBe('#r');
    expect(uses[1]?.getAttributeNS('http://www.w3.org/1999/xlink', 'href')).toBe('  #r');
    expect(doc.getElementById('png')?.getAttribute('href')).toBe(PNG_URL);
    expect(doc.getElementById('svg')?.hasAttribute('href')).toBe(false);
    expect(doc.getElementById('far')?.attributes).toHaveLength(1);
    expect(doc.getElementById('js')?.hasAttribute('href')).toBe(false);
  });

  it('cleans style attributes and style elements', () => {
    const doc = cleaned(
      svg(
        `<style>@import url(https://evil.example/a.css); .a { fill: url(#grad); background: url("https://evil.example/x.png") }</style>` +
          `<rect id="r" style="fill: url(https://evil.example/p.png); stroke: url(#g)"/>`,
      ),
    );
    const css = doc.getElementsByTagName('style')[0]?.textContent ?? '';
    expect(css).not.toContain('@import');
    expect(css).toContain('url(#grad)');
    expect(css).toContain('background: none');
    expect(doc.getElementById('r')?.getAttribute('style')).toBe('fill: none; stroke: url(#g)');
  });

  it.each([
    ['a declared entity', `<!DOCTYPE svg [<!EnTiTy x "boom">]>${svg('<text>&x;</text>')}`],
    ['text that does not parse', '<svg><rect></svg>'],
    ['a root that is not svg', '<html xmlns="http://www.w3.org/1999/xhtml"><body/></html>'],
    ['an empty text', ''],
  ])('refuses %s', (_what, text) => {
    expect(sanitizeSvg(text)).toBeNull();
  });
});

describe('sanitizeCss', () => {
  it.each([
    ['@IMPORT "x.css"; a { color: red }', ' a { color: red }'],
    ['a { b: url( \'https://x/y\' ) }', 'a { b: none }'],
    ['a { b: url(data:image/png;base64,AA) }', 'a { b: url(data:image/png;base64,AA) }'],
    ['a { b: url(data:text/html,<x>) }', 'a { b: none }'],
    ['a { width: EXPRESSION (alert(1)) }', 'a { width: (alert(1)) }'],
    [`a { b: url(#x) } c { d: ${['JAVA', 'SCRIPT  :'].join('')}go() }`, 'a { b: url(#x) } c { d: go() }'],
  ])('%s becomes %s', (input, output) => {
    expect(sanitizeCss(input)).toBe(output);
  });
});
