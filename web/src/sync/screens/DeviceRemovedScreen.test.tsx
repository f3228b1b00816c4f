// @vitest-environment jsdom
/**
 * The device-removed screen: its words from the eviction marker (with or
 * without the business's name, with the safety backup when one is named),
 * and "Continue": the wipe is finished before the program is restarted, a
 * restart that cannot be asked for reloads the page, and a failed wipe
 * stops there with "Try again".
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setPageReloader } from '../../workspace/workspaces';
import { EVICTION_MARKER_KEY } from '../eviction';
import { DeviceRemovedScreen } from './DeviceRemovedScreen';

const calls = vi.hoisted(() => ({ order: [] as string[], wipe: vi.fn(), relaunch: vi.fn() }));
vi.mock('../eviction', async (original) => ({
  ...(await original<typeof import('../eviction')>()),
  completeEviction: async () => {
    calls.order.push('wipe');
    await calls.wipe();
  },
}));
vi.mock('../../host', async (original) => ({
  ...(await original<typeof import('../../host')>()),
  invoke: async (command: string) => {
    calls.order.push(command);
    await calls.relaunch();
  },
}));

const reload = vi.fn();
beforeEach(() => {
  localStorage.clear();
  calls.order = [];
  calls.wipe.mockReset();
  calls.relaunch.mockReset();
  reload.mockReset();
  setPageReloader(reload);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  setPageReloader();
  vi.restoreAllMocks();
});

const mark = (marker: Record<string, unknown>) => {
  localStorage.setItem(EVICTION_MARKER_KEY, JSON.stringify({ businessId: 'b1', at: '2026-01-01 09:00:00', ...marker }));
};
const text = (attr: string) => document.querySelector(`[data-${attr}]`)?.textContent ?? null;

describe('the device-removed screen', () => {
  it.each([
    [
      { businessName: 'Shah Traders', backupName: 'quillmer-manual-2026-01-01.qbk' },
      'This device is no longer part of "Shah Traders". An admin removed its access.',
      'A backup of this device was saved first: quillmer-manual-2026-01-01.qbk',
    ],
    [{ businessName: '' }, 'This device is no longer part of the business it was connected to. An admin removed its access.', null],
  ])('tells what happened for %o', (marker, desc, backup) => {
    mark(marker);
    render(<DeviceRemovedScreen />);
    expect(text('device-removed-title')).toBe('Removed from business');
    expect(text('device-removed-desc')).toBe(desc);
    expect(text('device-removed-cleared')).toBe(
      "For security, everything on this device has been cleared — the business's records, its files and this device's settings. The app will start again as a new installation.",
    );
    expect(text('device-removed-backup')).toBe(backup);
  });

  it('finishes the wipe, then restarts the program, and reloads when the restart cannot be asked for', async () => {
    mark({ businessName: 'Shah Traders' });
    calls.relaunch.mockRejectedValueOnce(new Error('command relaunch_app is not available here'));
    render(<DeviceRemovedScreen />);
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    await waitFor(() => {
      expect(reload).toHaveBeenCalledOnce();
    });
    expect(calls.order).toEqual(['wipe', 'relaunch_app']);
  });

  it('stops on a failed wipe with Try again, and goes on once it succeeds', async () => {
    mark({ businessName: 'Shah Traders' });
    calls.wipe.mockRejectedValueOnce(new Error('database reset failed'));
    render(<DeviceRemovedScreen />);
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'The data could not be cleared. The app will not continue until it has been. Please try again, or restart the app.',
    );
    expect(calls.order).toEqual(['wipe']);
    expect(text('device-removed-cleared')).toBeNull();

    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
      await Promise.resolve();
    });
    await waitFor(() => {
      expect(calls.order).toEqual(['wipe', 'wipe', 'relaunch_app']);
    });
    expect(reload).not.toHaveBeenCalled();
  });
});
