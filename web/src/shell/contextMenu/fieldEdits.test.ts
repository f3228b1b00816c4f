// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { asTextField, cleanPastedText, insertText } from './fieldEdits';

function field(html: string): HTMLInputElement | HTMLTextAreaElement {
  document.body.innerHTML = html;
  const el = document.body.firstElementChild;
  const f = asTextField(el);
  if (!f) throw new Error('not a text field');
  return f;
}

describe('context menu edits', () => {
  it.each([
    ['<input>', 'two\nlines', 'two lines'],
    ['<input>', 'a  \r\n  b\nc', 'a b c'],
    ['<textarea></textarea>', 'two\nlines', 'two\nlines'],
    ['<input type="number">', 'PKR -1,250.50 only', '-1250.50'],
  ])('%s gets %j as %j', (html, pasted, cleaned) => {
    expect(cleanPastedText(field(html), pasted)).toBe(cleaned);
  });

  it('inserts like typing: an input event, the caret after the text, the maximum length kept', () => {
    const input = field('<input maxlength="8" value="abcdef">') as HTMLInputElement;
    const seen: string[] = [];
    input.addEventListener('input', () => seen.push(input.value));
    input.setSelectionRange(2, 4);
    insertText(input, 'XYZW');
    expect(seen).toEqual(['abXYZWef']);
    expect(input.selectionStart).toBe(6);
    input.setSelectionRange(8, 8);
    insertText(input, '123');
    expect(input.value).toBe('abXYZWef');
  });

  it.each([
    ['<input type="checkbox">', false],
    ['<input disabled>', false],
    ['<input type="email">', true],
    ['<div></div>', false],
  ])('%s is a text field: %s', (html, yes) => {
    document.body.innerHTML = html;
    expect(asTextField(document.body.firstElementChild) !== null).toBe(yes);
  });
});
