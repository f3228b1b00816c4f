// @vitest-environment jsdom
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LEAVE_GUARD_STATE, useGuardedNavigate, useLeaveGuard } from './leaveGuard';

function back(): void {
  act(() => {
    window.history.back();
  });
}

/** A history of our own: jsdom's does not fire popstate on back(), a browser's does. */
function wirePopstate(): void {
  const states: unknown[] = [null];
  let at = 0;
  const push = window.history.pushState.bind(window.history);
  vi.spyOn(window.history, 'pushState').mockImplementation((state, title, url) => {
    push(state, title, url);
    states.splice(at + 1, states.length, state);
    at += 1;
  });
  vi.spyOn(window.history, 'state', 'get').mockImplementation(() => states[at]);
  vi.spyOn(window.history, 'back').mockImplementation(() => {
    if (at === 0) return;
    at -= 1;
    window.dispatchEvent(new PopStateEvent('popstate', { state: states[at] }));
  });
}

beforeEach(() => {
  wirePopstate();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const markerOf = () => (window.history.state as Record<string, unknown> | null)?.[LEAVE_GUARD_STATE];

describe('back button', () => {
  it('keeps a dirty editor on the page and asks; confirming goes back past the marker', () => {
    const onBack = vi.fn();
    const { result } = renderHook(() => useLeaveGuard(true, onBack));
    expect(typeof markerOf()).toBe('number');

    back();
    expect(result.current.asking).toBe(true);
    expect(typeof markerOf()).toBe('number');
    expect(onBack).not.toHaveBeenCalled();

    act(() => {
      result.current.discard();
    });
    expect(onBack).toHaveBeenCalledTimes(1);
    expect(result.current.asking).toBe(false);
    expect(markerOf()).toBeUndefined();
  });

  it('lets only the newest of two guards ask', () => {
    const pageBack = vi.fn();
    const dialogBack = vi.fn();
    const page = renderHook(() => useLeaveGuard(true, pageBack));
    const dialog = renderHook(() => useLeaveGuard(true, dialogBack));
    back();
    expect(dialog.result.current.asking).toBe(true);
    expect(page.result.current.asking).toBe(false);
  });

  it('pushes no marker and never asks while clean', () => {
    const { result } = renderHook(() => useLeaveGuard(false, vi.fn()));
    expect(markerOf()).toBeUndefined();
    const action = vi.fn();
    act(() => {
      result.current.request(action);
    });
    expect(action).toHaveBeenCalledTimes(1);
    expect(result.current.asking).toBe(false);
  });
});

describe('requests and in-app navigation', () => {
  it('holds a request while dirty; dismiss drops it, take hands it over', () => {
    const { result } = renderHook(() => useLeaveGuard(true, vi.fn()));
    const action = vi.fn();
    act(() => {
      result.current.request(action);
    });
    expect(result.current.asking).toBe(true);
    act(() => {
      result.current.dismiss();
    });
    expect(result.current.asking).toBe(false);
    act(() => {
      result.current.request(action);
    });
    let taken: (() => void) | null = null;
    act(() => {
      taken = result.current.take();
    });
    expect(taken).toBe(action);
    expect(result.current.asking).toBe(false);
    expect(action).not.toHaveBeenCalled();
  });

  it('asks before a guarded navigation from a dirty editor, and lets it through once confirmed', () => {
    const navigate = vi.fn();
    const guard = renderHook(({ dirty }) => useLeaveGuard(dirty, vi.fn()), { initialProps: { dirty: true } });
    const nav = renderHook(() => useGuardedNavigate(navigate));
    act(() => {
      nav.result.current('/sales');
    });
    expect(navigate).not.toHaveBeenCalled();
    expect(guard.result.current.asking).toBe(true);
    act(() => {
      guard.result.current.discard();
    });
    expect(navigate).toHaveBeenCalledWith('/sales');
  });

  it('navigates at once with no dirty editor or with navGate off', () => {
    const navigate = vi.fn();
    renderHook(() => useLeaveGuard(true, vi.fn(), { navGate: false }));
    const nav = renderHook(() => useGuardedNavigate(navigate));
    act(() => {
      nav.result.current('/pos');
    });
    expect(navigate).toHaveBeenCalledWith('/pos');
  });

  it('runs a leave at once when its marker is no longer the current entry', () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useLeaveGuard(true, vi.fn()));
    act(() => {
      window.history.pushState({ other: true }, '');
    });
    const action = vi.fn();
    act(() => {
      result.current.leave(action);
    });
    expect(action).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
  });
});
