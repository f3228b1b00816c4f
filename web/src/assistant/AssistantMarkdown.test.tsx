/**
 * The answer rendering: run-together items split onto their own lines,
 * lists renumbered, amounts marked, and the model's text never taken as
 * HTML.
 */
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { AssistantMarkdown, splitInlineLists } from './AssistantMarkdown';

const html = (text: string, symbol = 'Rs') => renderToStaticMarkup(<AssistantMarkdown text={text} symbol={symbol} />);
const amounts = (text: string, symbol = 'Rs') => [...html(text, symbol).matchAll(/<span [^>]*data-amount="true">([^<]*)<\/span>/g)].map((m) => m[1]);

describe('splitInlineLists', () => {
  it.each([
    ['Top sellers: 1. **Rice** sold most 2. **Tea** came next', 'Top sellers:\n1. **Rice** sold most\n2. **Tea** came next'],
    ['Low: - Rice - Tea', 'Low:\n- Rice\n- Tea'],
    ['Items: • Sugar • Salt', 'Items:\n• Sugar\n• Salt'],
    ['We sold 2. more than last week', 'We sold 2. more than last week'],
    ['a\r\nb', 'a\nb'],
  ])('%j becomes %j', (text, split) => {
    expect(splitInlineLists(text)).toBe(split);
  });
});

describe('AssistantMarkdown', () => {
  it('shows a sentence ending in a colon and two bold items on its line as the sentence and a list of two', () => {
    const out = html('Best sellers: 1. **Rice** with Rs 5,000 2. **Tea** with Rs 1,200');
    expect(out).toMatch(/^<div data-assistant-markdown="true"><p [^>]*>Best sellers:<\/p><ol data-list="numbered">/);
    expect(out.match(/<li /g)).toHaveLength(2);
  });

  it('renumbers a list the model numbered 3 and 7', () => {
    const out = html('3. Rice\n7. Tea');
    expect([...out.matchAll(/<span class="shrink-0">([^<]*)<\/span>/g)].map((m) => m[1])).toEqual(['1.', '2.']);
  });

  it.each([
    ['Rs 1,250 today', 'Rs', ['Rs 1,250']],
    ['about 1,250 today', 'Rs', ['1,250']],
    ['about 1250 today', 'Rs', []],
    ['1,250.50Rs and Rs1,000,000', 'Rs', ['1,250.50Rs', 'Rs1,000,000']],
    ['$ 99 and 1,000', '$', ['$ 99', '1,000']],
  ])('in %j with %s marks %j as amounts', (text, symbol, found) => {
    expect(amounts(text, symbol)).toEqual(found);
  });

  it('marks an amount inside bold text, bold around it', () => {
    expect(html('Today **Rs 1,250** so far')).toContain('<strong><span class="font-mono underline underline-offset-2" data-amount="true">Rs 1,250</span></strong>');
  });

  it('draws headings, bullets, italics and code, and leaves markup in the text as text', () => {
    const out = html('## Stock\n- *low* on `Rice`\n<img src=x onerror=alert(1)>');
    expect(out).toContain('<div class="font-semibold" style="font-size:0.95em">Stock</div>');
    expect(out).toContain('<ul data-list="bullets"><li class="flex gap-1.5"><span class="shrink-0">•</span><span><em>low</em> on <code');
    expect(out).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(out).not.toContain('<img');
  });
});
