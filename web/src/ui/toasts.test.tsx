// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { en } from '../messages/en';
import { ToastHost } from '../notifications/ToastHost';
import { TOAST_LIFE_MS, useToastStore } from './toasts';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  act(() => {
    for (const t of useToastStore.getState().toasts) useToastStore.getState().dismiss(t.id);
  });
  vi.useRealTimers();
});

describe('plain toasts', () => {
  it('each goes by itself after its life, the others stay', () => {
    render(<ToastHost />);
    act(() => {
      useToastStore.getState().show('Saved', 'success');
    });
    act(() => {
      vi.advanceTimersByTime(2_000);
      useToastStore.getState().show('Could not save', 'error');
    });
    expect(screen.getByRole('status').textContent).toContain('Saved');
    expect(screen.getByRole('alert').textContent).toContain('Could not save');
    act(() => {
      vi.advanceTimersByTime(TOAST_LIFE_MS - 2_000);
    });
    expect(screen.queryByText('Saved')).toBeNull();
    expect(screen.getByText('Could not save')).toBeTruthy();
    act(() => {
      vi.advanceTimersByTime(2_000);
    });
    expect(document.querySelector('[data-toast-host]')).toBeNull();
  });

  it('is info by default and closes one at once from its button', () => {
    render(<ToastHost />);
    act(() => {
      useToastStore.getState().show('first');
      useToastStore.getState().show('second');
    });
    const toasts = [...document.querySelectorAll('[data-toast]')];
    expect(toasts.map((t) => t.getAttribute('data-toast'))).toEqual(['info', 'info']);
    const closeFirst = screen.getAllByRole('button', { name: en.common.close })[0];
    if (!closeFirst) throw new Error('no close button');
    fireEvent.click(closeFirst);
    expect(screen.queryByText('first')).toBeNull();
    expect(screen.getByText('second')).toBeTruthy();
  });
});
