// @vitest-environment jsdom
/**
 * The editor's draft and the id its document was given at the first save
 * attempt: kept at once with the editor's content, kept through every later
 * rewrite of the draft, and let go only when the editor is emptied.
 */
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DRAFT_DEBOUNCE_MS, DraftAutosave, draftIdSlot, readDraft } from './DraftAutosave';

const KEY = 'test-draft';
const isEmpty = (form: { lines: string[] }) => form.lines.length === 0;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('a draft and its document id', () => {
  it('keeps the id through rewrites and lets it go when the editor is emptied', () => {
    const view = render(<DraftAutosave storageKey={KEY} form={{ lines: ['tea'] }} extra={null} isEmpty={isEmpty} />);
    const slot = draftIdSlot(KEY, () => ({ form: { lines: ['tea', 'sugar'] }, extra: null }));
    expect(slot.read()).toBeNull();
    // Kept at once, with the content as it stands, before the debounced write comes.
    slot.keep('doc-1');
    expect(readDraft(KEY)).toEqual({ form: { lines: ['tea', 'sugar'] }, extra: null, id: 'doc-1' });

    view.rerender(<DraftAutosave storageKey={KEY} form={{ lines: ['tea', 'salt'] }} extra={null} isEmpty={isEmpty} />);
    act(() => {
      vi.advanceTimersByTime(DRAFT_DEBOUNCE_MS);
    });
    expect(readDraft(KEY)).toEqual({ form: { lines: ['tea', 'salt'] }, extra: null, id: 'doc-1' });
    expect(slot.read()).toBe('doc-1');

    view.rerender(<DraftAutosave storageKey={KEY} form={{ lines: [] }} extra={null} isEmpty={isEmpty} />);
    act(() => {
      vi.advanceTimersByTime(DRAFT_DEBOUNCE_MS);
    });
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(slot.read()).toBeNull();
  });
});
