// @vitest-environment jsdom
/**
 * Closing the window: the title bar's button and the window's own close
 * request (sent by the native side as an event) both go through the page's
 * questions. The close request travels through the real native server.
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { useAuthStore } from '../auth/store';
import { invoke } from '../host';
import { en } from '../messages/en';
import { useShiftStore, type ShiftRow } from '../ledger/shifts/shiftStore';
import { CLOSE_REQUESTED_EVENT, nextCloseStep, useWindowClose } from './closeWindow';
import { useSignOutFlow } from '../pos/shifts/screens/signOutFlow';

startFileNativeServer();
silenceConsoleInEachTest();

function Harness({ destroy }: { destroy: () => void }) {
  const { request, dialogs } = useWindowClose(destroy);
  return (
    <>
      <button type="button" onClick={request}>
        close window
      </button>
      {dialogs}
    </>
  );
}

const openShift = { id: 's1', status: 'open' } as ShiftRow;

afterEach(() => {
  cleanup();
  useShiftStore.getState().setActiveShift(null);
});

/** What the window does when the window manager asks it to close. */
async function windowManagerCloses(): Promise<void> {
  await act(async () => {
    await invoke('plugin:event|emit', { event: CLOSE_REQUESTED_EVENT, payload: { label: 'main' } });
  });
}

describe('closing the window', () => {
  it.each([
    ['idle', false, 'confirm'],
    ['idle', true, 'shift'],
    ['shift', true, 'shift'],
    ['confirm', false, 'confirm'],
  ] as const)('a request at %s with a shift open=%s goes to %s', (step, shiftOpen, next) => {
    expect(nextCloseStep(step, shiftOpen)).toBe(next);
  });

  it('a close request from the window asks before anything closes; cancelling keeps the window', async () => {
    const destroy = vi.fn();
    render(<Harness destroy={destroy} />);
    // The page takes the window's close over once it listens.
    await act(async () => {
      await new Promise((r) => setTimeout(r, 300));
    });
    await windowManagerCloses();
    await screen.findByText(en.auth.titlebar.closeTitle);
    fireEvent.click(screen.getByRole('button', { name: en.auth.titlebar.cancel }));
    expect(screen.queryByText(en.auth.titlebar.closeTitle)).toBeNull();
    expect(destroy).not.toHaveBeenCalled();

    await windowManagerCloses();
    await screen.findByText(en.auth.titlebar.closeTitle);
    fireEvent.click(screen.getByRole('button', { name: en.auth.titlebar.close }));
    expect(destroy).toHaveBeenCalledTimes(1);
  });

  it('with a shift open the shift comes first, then the confirmation', async () => {
    useShiftStore.getState().setActiveShift(openShift);
    const destroy = vi.fn();
    render(<Harness destroy={destroy} />);
    fireEvent.click(screen.getByText('close window'));
    await screen.findByText(en.settings.shift.interceptTitle);
    // A second request while it asks changes nothing.
    fireEvent.click(screen.getByText('close window', { selector: 'button' }), {});
    fireEvent.click(screen.getByRole('button', { name: en.settings.shift.interceptSkipClose }));
    await screen.findByText(en.auth.titlebar.closeTitle);
    expect(screen.queryByText(en.settings.shift.interceptTitle)).toBeNull();
    expect(destroy).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: en.auth.titlebar.close }));
    expect(destroy).toHaveBeenCalledTimes(1);
  });

  it('dismissing the shift question with Escape cancels the close: no confirmation follows, a new request asks again', async () => {
    useShiftStore.getState().setActiveShift(openShift);
    const destroy = vi.fn();
    render(<Harness destroy={destroy} />);
    fireEvent.click(screen.getByText('close window'));
    await screen.findByText(en.settings.shift.interceptTitle);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await waitFor(() => {
      expect(screen.queryByText(en.settings.shift.interceptTitle)).toBeNull();
    });
    expect(screen.queryByText(en.auth.titlebar.closeTitle)).toBeNull();
    fireEvent.click(screen.getByText('close window'));
    await screen.findByText(en.settings.shift.interceptTitle);
    expect(destroy).not.toHaveBeenCalled();
  });
});

function SignOutHarness() {
  const { request, dialogs } = useSignOutFlow();
  return (
    <>
      <button type="button" onClick={request}>
        sign out
      </button>
      {dialogs}
    </>
  );
}

describe('signing out', () => {
  it('with a shift open asks first; skipping still signs out', async () => {
    useAuthStore.getState().signIn({ id: 'u1', name: 'Sana', role: 'cashier' });
    useShiftStore.getState().setActiveShift(openShift);
    render(<SignOutHarness />);
    fireEvent.click(screen.getByText('sign out'));
    await screen.findByText(en.settings.shift.interceptTitle);
    expect(useAuthStore.getState().currentUser).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: en.settings.shift.interceptSkipLogout }));
    await waitFor(() => {
      expect(useAuthStore.getState().currentUser).toBeNull();
    });
  });

  it('with a shift open, dismissing the question with Escape leaves the user signed in', async () => {
    useAuthStore.getState().signIn({ id: 'u1', name: 'Sana', role: 'cashier' });
    useShiftStore.getState().setActiveShift(openShift);
    render(<SignOutHarness />);
    fireEvent.click(screen.getByText('sign out'));
    await screen.findByText(en.settings.shift.interceptTitle);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await waitFor(() => {
      expect(screen.queryByText(en.settings.shift.interceptTitle)).toBeNull();
    });
    expect(useAuthStore.getState().currentUser).not.toBeNull();
  });

  it('without a shift signs out at once', async () => {
    useAuthStore.getState().signIn({ id: 'u1', name: 'Sana', role: 'cashier' });
    render(<SignOutHarness />);
    fireEvent.click(screen.getByText('sign out'));
    await waitFor(() => {
      expect(useAuthStore.getState().currentUser).toBeNull();
    });
    expect(screen.queryByText(en.settings.shift.interceptTitle)).toBeNull();
  });
});
