// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PinPad, type PinPadProps } from './PinPad';
import { endEarlyPin, keepPinPadPicture, showPinPadPicture } from './pinPadEarly';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function pad(props: Partial<PinPadProps> = {}) {
  const onComplete = vi.fn();
  const view = render(<PinPad onComplete={onComplete} {...props} />);
  const dots = () => Number(document.querySelector('[data-pin-dots]')?.getAttribute('data-pin-dots'));
  const press = (...keys: string[]) => {
    for (const key of keys) {
      const button = document.querySelector(`[data-pin-key="${key}"]`);
      if (!button) throw new Error(`no key ${key}`);
      fireEvent.click(button);
    }
  };
  const type = (...keys: string[]) => {
    for (const key of keys) fireEvent.keyDown(window, { key });
  };
  return { onComplete, view, dots, press, type };
}

describe('the PIN pad', () => {
  it('completes at the fifth digit, ignores a sixth and keeps what was entered', () => {
    const { onComplete, dots, press } = pad();
    press('1', '2', '3', '4');
    expect(onComplete).not.toHaveBeenCalled();
    press('0', '9');
    expect(onComplete).toHaveBeenCalledExactlyOnceWith('12340');
    expect(dots()).toBe(5);
  });

  it('takes the physical keyboard: digits, Backspace, and Escape, Delete or C to clear', () => {
    const { onComplete, dots, type } = pad();
    type('7', '3', 'Backspace');
    expect(dots()).toBe(1);
    for (const clearKey of ['Escape', 'Delete', 'c', 'C']) {
      type('5', '5');
      type(clearKey);
      expect(dots(), clearKey).toBe(0);
    }
    type('2', '4', '6', '8', '0');
    expect(onComplete).toHaveBeenCalledWith('24680');
    // An Urdu or an Arabic keyboard's digits are the same PIN.
    type('C', '۲', '۴', '٦', '٨', '0');
    expect(onComplete).toHaveBeenLastCalledWith('24680');
  });

  it.each([
    ['with Ctrl held', { ctrlKey: true }],
    ['with Alt held', { altKey: true }],
    ['with Meta held', { metaKey: true }],
  ])('ignores a digit typed %s', (_what, modifier) => {
    const { dots } = pad();
    fireEvent.keyDown(window, { key: '4', ...modifier });
    expect(dots()).toBe(0);
  });

  it('leaves digits typed into a text field to the field', () => {
    const { dots } = pad();
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    fireEvent.keyDown(field, { key: '4' });
    expect(dots()).toBe(0);
    field.remove();
  });

  it('starts afresh when an error arrives', () => {
    const { view, dots, press, onComplete } = pad();
    press('1', '1', '1', '1', '1');
    view.rerender(<PinPad onComplete={onComplete} errorText="Incorrect PIN. Please try again." />);
    expect(dots()).toBe(0);
    expect(screen.getByRole('alert').textContent).toBe('Incorrect PIN. Please try again.');
  });

  it('shows the countdown while locked, refuses input, and opens again when it runs out', () => {
    vi.useFakeTimers({ now: Date.parse('2025-03-01T09:00:00Z') });
    const locked = pad({ lockedUntil: Date.now() + 30_000 });
    expect(document.querySelector('[data-pin-pad]')?.getAttribute('data-pin-pad')).toBe('locked');
    expect(screen.getByText('Too many incorrect attempts')).toBeTruthy();
    expect(screen.getByText('Try again after the timer ends.')).toBeTruthy();
    expect(document.querySelector('[data-lockout-remaining]')?.textContent).toBe('30s');
    expect(document.querySelector('[data-pin-key]')).toBeNull();
    locked.type('1', '2', '3', '4', '5');
    expect(locked.dots()).toBe(0);
    expect(locked.onComplete).not.toHaveBeenCalled();

    act(() => {
      vi.advanceTimersByTime(12_000);
    });
    expect(document.querySelector('[data-lockout-remaining]')?.textContent).toBe('18s');
    act(() => {
      vi.advanceTimersByTime(18_500);
    });
    expect(document.querySelector('[data-pin-pad]')?.getAttribute('data-pin-pad')).toBe('ready');
    locked.type('9');
    expect(locked.dots()).toBe(1);
  });

  it('clears what was entered when a lock begins', () => {
    vi.useFakeTimers({ now: Date.parse('2025-03-01T09:00:00Z') });
    const { view, press, dots, onComplete } = pad();
    press('1', '2', '3');
    view.rerender(<PinPad onComplete={onComplete} lockedUntil={Date.now() + 60_000} />);
    view.rerender(<PinPad onComplete={onComplete} lockedUntil={0} />);
    expect(dots()).toBe(0);
  });

  it('shows the spinner while verifying and the check mark on success, taking no digits', () => {
    const { view, onComplete, type } = pad({ isVerifying: true });
    expect(screen.getByText('Verifying PIN...')).toBeTruthy();
    type('1');
    view.rerender(<PinPad onComplete={onComplete} isSuccess />);
    expect(screen.getByText('Success!')).toBeTruthy();
    expect(document.querySelector('[data-pin-key]')).toBeNull();
    expect(onComplete).not.toHaveBeenCalled();
  });

  it('always reads left to right and hides the heading when asked', () => {
    pad({ title: '' });
    expect(document.querySelector('[data-pin-pad]')?.getAttribute('dir')).toBe('ltr');
    expect(screen.queryByText('Enter PIN')).toBeNull();
  });
});

describe('the PIN pad after the sign-in screen drawn ahead', () => {
  /** The application's sign-in screen was kept for user u-1; the page loads afresh and draws it ahead. */
  function drawnAhead(typed: string) {
    const root = document.createElement('div');
    document.body.append(root);
    const dots = '<span></span>'.repeat(5);
    root.innerHTML = `<main><div data-pin-pad="ready"><div data-pin-dots="0">${dots}</div></div></main>`;
    const look = { locale: 'en', dark: false, fontSize: 'md', fontLatin: 'Geist', fontArabic: 'Cairo', fontMono: 'Geist Mono' };
    keepPinPadPicture({ userId: 'u-1', maxLength: 5, entryKeys: [], look }, root);
    root.replaceChildren();
    expect(showPinPadPicture(root)).toBe(true);
    for (const key of typed) fireEvent.keyDown(window, { key });
    return root;
  }

  afterEach(() => {
    endEarlyPin();
    localStorage.clear();
  });

  it('carries on with the digits typed there for the same user, and each later key counts once', () => {
    const early = drawnAhead('12');
    early.remove();
    const { onComplete, dots, type } = pad({ earlyFor: 'u-1' });
    expect(dots()).toBe(2);
    type('3', '4');
    expect(dots()).toBe(4);
    type('5');
    expect(onComplete).toHaveBeenCalledExactlyOnceWith('12345');
  });

  it('completes at once when the whole PIN was typed there', () => {
    drawnAhead('13579').remove();
    const { onComplete } = pad({ earlyFor: 'u-1' });
    expect(onComplete).toHaveBeenCalledExactlyOnceWith('13579');
  });

  it.each([
    ['for another user', { earlyFor: 'u-2' }],
    ['of another screen', {}],
  ])('starts empty as the pad %s, and the keys typed there are gone', (_, props: Partial<PinPadProps>) => {
    drawnAhead('12').remove();
    const { dots, type } = pad(props);
    expect(dots()).toBe(0);
    type('7');
    expect(dots()).toBe(1);
  });
});
