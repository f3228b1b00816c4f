// @vitest-environment jsdom
/**
 * The drag-and-drop list: when a drag starts (mouse distance, touch press,
 * keyboard), what a drop reports, the vertical lock and the spoken messages.
 * jsdom lays nothing out, so each row is given a 40 px tall box by its place
 * among its siblings.
 */
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadCatalogue } from '../i18n/catalogues';
import { createMemoryLocaleSource, resetLocaleSource, setLocaleSource } from '../i18n/locale';
import { lockToVerticalAxis, reorderAfterDrop, SortableList, useSortableItem } from './SortableList';

const ROW_HEIGHT = 40;

function Row({ id }: { id: string }) {
  const { setNode, style, setHandle, handleProps } = useSortableItem(id);
  return (
    <div ref={setNode} style={style} data-row>
      <button ref={setHandle} type="button" aria-label={`move ${id}`} {...handleProps} />
      {id}
    </div>
  );
}

function List({ onReorder, ids = ['a', 'b', 'c'] }: { onReorder: (next: string[], moved: string) => void; ids?: string[] }) {
  return (
    <SortableList ids={ids} onReorder={onReorder} axis="vertical">
      {ids.map((id) => (
        <Row key={id} id={id} />
      ))}
    </SortableList>
  );
}

function rowBox(el: Element): DOMRect {
  const row = el.closest('[data-row]');
  const index = row?.parentElement ? Array.from(row.parentElement.children).indexOf(row) : 0;
  const top = Math.max(0, index) * ROW_HEIGHT;
  return new DOMRect(0, top, 200, ROW_HEIGHT);
}

/** The keyboard sensor listens for the next keys one tick after the pick-up. */
async function nextTick(): Promise<void> {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

function liveText(): string {
  return Array.from(document.querySelectorAll('[role="status"]'))
    .map((n) => n.textContent)
    .join(' ');
}

beforeEach(() => {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    return rowBox(this);
  });
  // jsdom has no scrolling; the keyboard sensor scrolls the picked item into view.
  Element.prototype.scrollIntoView = vi.fn();
});

afterEach(() => {
  cleanup();
  resetLocaleSource();
  vi.useRealTimers();
});

describe('reorderAfterDrop', () => {
  it.each([
    ['down to the end', 'a', 'c', ['b', 'c', 'a']],
    ['up to the start', 'c', 'a', ['c', 'a', 'b']],
    ['one step down', 'a', 'b', ['b', 'a', 'c']],
    ['onto itself', 'b', 'b', null],
    ['outside every item', 'b', null, null],
    ['onto an id not in the list', 'b', 'zz', null],
  ] as const)('moves %s', (_label, moved, target, expected) => {
    expect(reorderAfterDrop(['a', 'b', 'c'], moved, target)).toEqual(expected);
  });
});

describe('the vertical lock', () => {
  it('drops the sideways part of a move and keeps the rest', () => {
    const moved = lockToVerticalAxis({ transform: { x: 37, y: -12, scaleX: 1, scaleY: 1 } } as Parameters<typeof lockToVerticalAxis>[0]);
    expect(moved).toEqual({ x: 0, y: -12, scaleX: 1, scaleY: 1 });
  });
});

describe('SortableList with the mouse', () => {
  it('starts only beyond 6 px and reports the drop onto the nearest row', () => {
    const onReorder = vi.fn();
    render(<List onReorder={onReorder} />);
    const handle = screen.getByRole('button', { name: 'move a' });
    fireEvent.mouseDown(handle, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.mouseMove(document, { clientX: 10, clientY: 15 });
    expect(liveText()).not.toContain('Picked up');
    fireEvent.mouseMove(document, { clientX: 10, clientY: 17 });
    expect(liveText()).toContain('Picked up a.');
    // Row a's centre moves from 20 to 95: nearest to row c (centre 100).
    fireEvent.mouseMove(document, { clientX: 10, clientY: 85 });
    fireEvent.mouseUp(document, { clientX: 10, clientY: 85 });
    expect(onReorder).toHaveBeenCalledTimes(1);
    expect(onReorder).toHaveBeenCalledWith(['b', 'c', 'a'], 'a');
  });

  it('reports nothing when a drag ends back on its own place', () => {
    const onReorder = vi.fn();
    render(<List onReorder={onReorder} />);
    const handle = screen.getByRole('button', { name: 'move b' });
    fireEvent.mouseDown(handle, { button: 0, clientX: 10, clientY: 60 });
    fireEvent.mouseMove(document, { clientX: 10, clientY: 70 });
    fireEvent.mouseMove(document, { clientX: 10, clientY: 62 });
    fireEvent.mouseUp(document, { clientX: 10, clientY: 62 });
    expect(liveText()).toContain('Item dropped in its new position.');
    expect(onReorder).not.toHaveBeenCalled();
  });
});

describe('SortableList with a finger', () => {
  it.each([
    ['a press of 150 ms', 150, 0, false],
    ['a press of 200 ms', 200, 0, true],
    ['a press that drifts 7 px', 200, 7, true],
    ['a press that drifts 10 px before 200 ms', 200, 10, false],
  ])('%s starts a drag: %s', (_label, holdMs, driftPx, started) => {
    vi.useFakeTimers();
    render(<List onReorder={vi.fn()} />);
    const handle = screen.getByRole('button', { name: 'move a' });
    const at = (y: number) => ({ touches: [{ clientX: 10, clientY: y }] });
    fireEvent.touchStart(handle, at(10));
    act(() => {
      vi.advanceTimersByTime(50);
    });
    // Touch moves are followed on the element the finger went down on.
    if (driftPx) fireEvent.touchMove(handle, at(10 + driftPx));
    act(() => {
      vi.advanceTimersByTime(holdMs - 50);
    });
    expect(liveText().includes('Picked up a.')).toBe(started);
  });
});

describe('SortableList from the keyboard', () => {
  it('picks up with space, moves with the arrows, drops with enter, and speaks each step', async () => {
    const onReorder = vi.fn();
    render(<List onReorder={onReorder} />);
    const handle = screen.getByRole('button', { name: 'move a' });
    expect(document.getElementById(handle.getAttribute('aria-describedby') ?? '')?.textContent).toContain(
      'Press space or enter to pick up an item.',
    );
    handle.focus();
    fireEvent.keyDown(handle, { code: 'Space' });
    expect(liveText()).toContain('Picked up a.');
    await nextTick();
    fireEvent.keyDown(document, { code: 'ArrowDown' });
    expect(liveText()).toContain('Moving item.');
    fireEvent.keyDown(document, { code: 'Enter' });
    expect(onReorder).toHaveBeenCalledWith(['b', 'a', 'c'], 'a');
  });

  it('puts the item back on escape and reports no order', async () => {
    const onReorder = vi.fn();
    render(<List onReorder={onReorder} />);
    const handle = screen.getByRole('button', { name: 'move b' });
    handle.focus();
    fireEvent.keyDown(handle, { code: 'Enter' });
    await nextTick();
    fireEvent.keyDown(document, { code: 'ArrowDown' });
    fireEvent.keyDown(document, { code: 'Escape' });
    expect(liveText()).toContain('Move cancelled — the item returned to where it was.');
    expect(onReorder).not.toHaveBeenCalled();
  });

  it('speaks in the current language', async () => {
    await loadCatalogue('ur');
    setLocaleSource(createMemoryLocaleSource('ur'));
    render(<List onReorder={vi.fn()} />);
    const handle = screen.getByRole('button', { name: 'move c' });
    handle.focus();
    fireEvent.keyDown(handle, { code: 'Space' });
    expect(liveText()).toContain('c اٹھا لیا گیا۔');
  });
});
