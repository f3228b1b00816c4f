// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { AppContextMenu, entriesForTarget } from './ContextMenu';

const t = (key: string) => key;
afterEach(cleanup);

function entries(html: string, select?: [number, number]) {
  document.body.innerHTML = html;
  const el = document.body.firstElementChild as HTMLInputElement;
  if (select) el.setSelectionRange(...select);
  return Object.fromEntries(entriesForTarget(el, t).map((e) => [e.label, !e.disabled]));
}

describe('context menu entries', () => {
  it.each([
    ['a field with a selection', '<input value="milk">', [0, 2], { 'common.cut': true, 'common.copy': true, 'common.paste': true, 'common.selectAll': true }],
    ['a password field', '<input type="password" value="12345">', [0, 5], { 'common.cut': false, 'common.copy': false, 'common.paste': true, 'common.selectAll': true }],
    ['a read-only field', '<input readonly value="x">', [0, 1], { 'common.cut': false, 'common.copy': true, 'common.paste': false, 'common.selectAll': true }],
    ['an empty field', '<input>', undefined, { 'common.cut': false, 'common.copy': false, 'common.paste': true, 'common.selectAll': false }],
  ] as const)('%s', (_name, html, select, enabled) => {
    expect(entries(html, select as [number, number] | undefined)).toEqual(enabled);
  });

  it('plain text without a selection gives no menu', () => {
    document.body.innerHTML = '<p>Receipt total</p>';
    expect(entriesForTarget(document.body.firstElementChild, t)).toEqual([]);
  });

  it('a right click in a field opens the menu instead of the browser’s', () => {
    render(
      <>
        <input aria-label="name" defaultValue="tea" />
        <AppContextMenu />
      </>,
    );
    const field = screen.getByLabelText('name');
    let prevented = false;
    act(() => {
      prevented = !fireEvent.contextMenu(field, { clientX: 10, clientY: 10 });
    });
    expect(prevented).toBe(true);
    expect(screen.getAllByRole('menuitem').map((b) => b.textContent)).toEqual([
      'CutCtrl X',
      'CopyCtrl C',
      'PasteCtrl V',
      'Select allCtrl A',
    ]);
  });
});
