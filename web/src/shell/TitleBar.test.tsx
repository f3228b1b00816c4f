// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { startsWindowMove } from './TitleBar';

describe('title bar dragging', () => {
  it.each([
    ['<div id="t"></div>', true],
    ['<button><span id="t">x</span></button>', false],
    ['<div role="tab"><b id="t">x</b></div>', false],
    ['<input id="t">', false],
    ['<div data-no-drag><i id="t"></i></div>', false],
    ['<div id="t" style="cursor: pointer"></div>', false],
  ])('%s starts a move: %s', (html, moves) => {
    document.body.innerHTML = html;
    expect(startsWindowMove(document.getElementById('t'))).toBe(moves);
  });
});
