// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { execute, selectRows } from '../../test/sql';
import { useSyncStore } from '../sync/status';
import { createFreshBusiness } from './freshStart';
import { DeviceSetupScreen } from './DeviceSetupScreen';
import { emptyDevice, migrateEmptyDevice } from './testing';
import { HandClock } from '../../test/hand-clock';

startFileNativeServer();
silenceConsoleInEachTest();
// Real database work: on a busy machine a test may need more than the default.
vi.setConfig({ testTimeout: 20_000 });

beforeAll(async () => {
  await migrateEmptyDevice(switchToMigratedDatabase, 'HW-L-00de5e7000de5e70');
}, 60_000);

beforeEach(emptyDevice);

afterEach(cleanup);

const field = () => screen.getByLabelText('Business name');
const next = () => {
  fireEvent.click(screen.getByRole('button', { name: 'Next' }));
};

describe('a device without a business', () => {
  it('asks for the name, refuses a bad one with nothing written, and is released once the business exists', async () => {
    const release = vi.fn();
    render(<DeviceSetupScreen onRelease={release} />);
    fireEvent.click(await screen.findByRole('button', { name: /Start fresh/ }));

    for (const [entered, message] of [
      ['   ', 'Business name is required'],
      ['x'.repeat(101), 'Business name is too long (max 100 characters)'],
    ] as const) {
      fireEvent.change(field(), { target: { value: entered } });
      next();
      expect((await screen.findByRole('alert')).textContent).toBe(message);
      fireEvent.change(field(), { target: { value: `${entered}!` } });
      expect(screen.queryByRole('alert')).toBeNull();
    }
    expect(await selectRows('SELECT id FROM businesses')).toEqual([]);

    fireEvent.change(field(), { target: { value: ' Madina Store ' } });
    next();
    await waitFor(() => {
      expect(release).toHaveBeenCalledOnce();
    });
    expect(await selectRows('SELECT name FROM businesses')).toEqual([{ name: 'Madina Store' }]);
    expect(useSyncStore.getState().setupState).toBe('ready');
  });

  it('shows a failed write on the step, so that it can be tried again', async () => {
    const release = vi.fn();
    render(<DeviceSetupScreen onRelease={release} />);
    fireEvent.click(await screen.findByRole('button', { name: /Start fresh/ }));
    await execute('ALTER TABLE locations RENAME TO locations_away');
    try {
      fireEvent.change(field(), { target: { value: 'Madina Store' } });
      next();
      expect((await screen.findByRole('alert')).textContent).toBe('An error occurred during setup.');
      expect(release).not.toHaveBeenCalled();
      expect(useSyncStore.getState().setupState).toBe('unknown');
    } finally {
      await execute('ALTER TABLE locations_away RENAME TO locations');
    }
    next();
    await waitFor(() => {
      expect(release).toHaveBeenCalledOnce();
    });
  });

  it('leads from the backup choice to the restore screen, and back', async () => {
    render(<DeviceSetupScreen onRelease={vi.fn()} />);
    fireEvent.click(await screen.findByRole('button', { name: /Restore a backup/ }));
    await screen.findByText('Restore from a backup');
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    await screen.findByText('Set up your business');
  });
});

it('goes on without a name for a device that reached the choice holding its business', async () => {
  await createFreshBusiness('Madina Store');
  useSyncStore.getState().setSetupState('choose');
  const release = vi.fn();
  render(<DeviceSetupScreen onRelease={release} />);
  fireEvent.click(await screen.findByRole('button', { name: /Start fresh/ }));
  await waitFor(() => {
    expect(release).toHaveBeenCalledOnce();
  });
  expect(screen.queryByLabelText('Business name')).toBeNull();
  expect(useSyncStore.getState().setupState).toBe('ready');
  expect(await selectRows('SELECT COUNT(*) AS n FROM businesses')).toEqual([{ n: 1 }]);
});

it('shows a device holding its business the progress while its data is expected, and the choice once asked for', async () => {
  await createFreshBusiness('Madina Store');
  useSyncStore.getState().setSetupState('loading');
  const clock = new HandClock(0);
  const pullNow = vi.fn();
  const progressDeps = {
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
    reconcile: () => Promise.resolve(false),
    pullNow,
    syncNow: () => undefined,
    fixupPending: () => false,
    reload: () => undefined,
    desktop: () => true,
  };
  const release = vi.fn();
  render(<DeviceSetupScreen onRelease={release} progressDeps={progressDeps} />);
  expect((await screen.findByRole('heading', { level: 2 })).textContent).toBe('Getting the latest changes');
  // The view asks for a pull as it mounts, in an effect that may run just after it is drawn.
  await waitFor(() => {
    expect(pullNow).toHaveBeenCalledOnce();
  });

  act(() => {
    useSyncStore.getState().setSetupState('choose');
  });
  await screen.findByText('Set up your business');
  // The progress view's requests end with it (its clean-up may run just after the choice is drawn).
  await waitFor(() => {
    expect(clock.pending()).toEqual([]);
  });
  expect(release).not.toHaveBeenCalled();
});
