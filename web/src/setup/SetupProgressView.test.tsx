// @vitest-environment jsdom
/**
 * The setup screen's progress view on a hand-driven clock: the count of
 * changes from its baseline, the release rules (a ready state and a reload
 * 900 ms later when changes came in, at once when nothing was applied,
 * never while the data is still expected), the 5 s and 10 s requests, the
 * 45 s stall with its Try again, and the download bar.
 */
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HandClock } from '../../test/hand-clock';
import { readCatchUpMarker, writeCatchUpMarker } from '../sync/restore';
import { INITIAL_SYNC_FIELDS, useSyncStore, type SyncFields } from '../sync/status';
import { SetupDownloadProgress } from './SetupDownloadProgress';
import { SetupProgressView, type SetupProgressDeps } from './SetupProgressView';

let clock: HandClock;
let fixup: boolean;
let desktop: boolean;

function handDeps() {
  return {
    setTimer: clock.setTimer,
    clearTimer: clock.clearTimer,
    reconcile: vi.fn<() => Promise<unknown>>(() => Promise.resolve(false)),
    pullNow: vi.fn<() => void>(),
    syncNow: vi.fn<() => void>(),
    fixupPending: () => fixup,
    reload: vi.fn<() => void>(),
    desktop: () => desktop,
  } satisfies SetupProgressDeps;
}
let deps: ReturnType<typeof handDeps>;

beforeEach(() => {
  localStorage.clear();
  useSyncStore.setState({ ...INITIAL_SYNC_FIELDS });
  clock = new HandClock(1_000_000);
  fixup = false;
  desktop = true;
  deps = handDeps();
});
afterEach(cleanup);

const store = (fields: Partial<SyncFields>) => {
  act(() => {
    useSyncStore.getState().patch(fields);
  });
};
const advance = async (ms: number) => {
  await act(() => clock.advance(ms));
};
const heading = () => document.querySelector('[data-setup-heading]')?.textContent;
const desc = () => document.querySelector('[data-setup-desc]')?.textContent;
const applied = () => document.querySelector('[data-setup-applied-count]')?.textContent;
const percent = () => document.querySelector('[data-setup-applied-percent]')?.textContent;

function open(onRelease = vi.fn()) {
  render(<SetupProgressView onRelease={onRelease} deps={deps} />);
  return onRelease;
}

describe('catching up', () => {
  it('counts from the first cursor to the latest, then shows the ready state and reloads 900 ms later', async () => {
    store({ setupState: 'loading', tail: { cursor: 100, latest: 250 }, pullActive: true });
    const release = open();
    expect(heading()).toBe('Getting the latest changes');
    expect([applied(), percent()]).toEqual(['0 of 150 updates', '0%']);

    store({ tail: { cursor: 175, latest: 250 } });
    expect([applied(), percent()]).toEqual(['75 of 150 updates', '50%']);
    store({ tail: { cursor: 250, latest: 250 } });
    // Still pulling: not caught up yet.
    expect([applied(), percent(), heading()]).toEqual(['150 of 150 updates', '100%', 'Getting the latest changes']);

    // A marker written meanwhile (baseline already taken) is cleared on release.
    writeCatchUpMarker({ businessId: 'b1', fromSeq: 100 });
    store({ pullActive: false });
    expect([heading(), desc()]).toEqual(['All set', 'Opening your business…']);
    expect(readCatchUpMarker()).toBeUndefined();
    await advance(899);
    expect(deps.reload).not.toHaveBeenCalled();
    await advance(1);
    expect(deps.reload).toHaveBeenCalledOnce();
    expect(release).not.toHaveBeenCalled();
  });

  it('counts from the post-restore catch-up, not from the first cursor seen', () => {
    writeCatchUpMarker({ businessId: 'b1', fromSeq: 100 });
    store({ setupState: 'loading', tail: { cursor: 180, latest: 300 }, pullActive: true });
    open();
    expect([applied(), percent()]).toEqual(['80 of 200 updates', '40%']);
  });

  it.each([
    ['unknown', true],
    ['ready', true],
    ['loading', false],
  ] as const)('a device already caught up in setup state %s is released at once: %s', async (setupState, released) => {
    writeCatchUpMarker({ businessId: 'b1', fromSeq: 250 });
    store({ setupState, tail: { cursor: 250, latest: 250 } });
    const release = open();
    expect(release).toHaveBeenCalledTimes(released ? 1 : 0);
    // Nothing came in: no ready state, no reload.
    expect(heading()).toBe('Getting the latest changes');
    await advance(60_000);
    expect(deps.reload).not.toHaveBeenCalled();
    expect(readCatchUpMarker()).toEqual(released ? undefined : { businessId: 'b1', fromSeq: 250 });
  });

  it('shows no percent while there is nothing to count', () => {
    store({ setupState: 'loading', tail: { cursor: 100, latest: 100 }, pullActive: true });
    open();
    expect(document.querySelector('[data-setup-applied]')).toBeNull();
  });

  it('mentions changes set aside, outside the data phase only', () => {
    store({ setupState: 'loading', tail: { cursor: 100, latest: 120 }, pullActive: true, quarantined: 3 });
    open();
    expect(document.querySelector('[data-setup-set-aside]')?.textContent).toBe(
      "3 change(s) couldn't be applied here and were set aside — carrying on with the rest.",
    );
    store({ restorePhase: 'downloading' });
    expect(document.querySelector('[data-setup-set-aside]')).toBeNull();
  });
});

describe('asking again', () => {
  it('re-checks and pulls at once and every 5 s, with an extra pull every 10 s, and stops when closed', async () => {
    store({ setupState: 'loading' });
    const { unmount } = render(<SetupProgressView onRelease={vi.fn()} deps={deps} />);
    expect([deps.reconcile.mock.calls.length, deps.pullNow.mock.calls.length]).toEqual([1, 1]);
    await advance(5_000);
    expect([deps.reconcile.mock.calls.length, deps.pullNow.mock.calls.length]).toEqual([2, 2]);
    await advance(5_000);
    expect([deps.reconcile.mock.calls.length, deps.pullNow.mock.calls.length]).toEqual([3, 4]);

    // The fix-up flag is read again after each re-check.
    fixup = true;
    expect(heading()).toBe('Getting the latest changes');
    await advance(5_000);
    expect(heading()).toBe('Setting up this device');

    unmount();
    expect(clock.pending()).toEqual([]);
  });
});

describe('what holds it up', () => {
  it('counts as stalled after 45 s without a change, offers Try again, and forgets it at the next change', async () => {
    store({ setupState: 'unknown', tail: { cursor: 100, latest: 250 }, lastError: 'Request failed with status 503' });
    const release = open();
    await advance(44_999);
    expect(document.querySelector('[data-setup-retry]')).toBeNull();
    await advance(1);
    expect(desc()).toBe('This is taking longer than usual. Check your internet connection and try again.');
    expect(document.querySelector('[data-setup-last-error]')?.textContent).toBe('Request failed with status 503');

    let finish: (v: boolean) => void = () => undefined;
    deps.reconcile.mockImplementationOnce(
      () =>
        new Promise<boolean>((done) => {
          finish = done;
        }),
    );
    const retry = screen.getByRole('button', { name: 'Try again' });
    fireEvent.click(retry);
    expect(deps.syncNow).toHaveBeenCalledOnce();
    expect(retry).toHaveProperty('disabled', true);
    expect(retry.querySelector('svg')?.getAttribute('class')).toContain('animate-spin');
    await act(async () => {
      finish(false);
      await Promise.resolve();
    });
    expect(retry).toHaveProperty('disabled', false);

    store({ tail: { cursor: 110, latest: 250 } });
    expect(document.querySelector('[data-setup-retry]')).toBeNull();
    expect(desc()).toBe('Almost there. Your most recent changes are coming down now.');

    await advance(45_000);
    fireEvent.click(screen.getByRole('button', { name: 'Continue without waiting' }));
    expect(release).toHaveBeenCalledOnce();
  });

  it.each([
    [{ offline: true }, "You're offline. Connect to the internet to finish loading your business's data."],
    [{ updateRequired: true }, 'Some changes need a newer version of the app. Update the app to finish.'],
  ] as const)('says %o and offers Try again at once', (fields, text) => {
    store({ setupState: 'unknown', tail: { cursor: 1, latest: 9 }, ...fields });
    open();
    expect(desc()).toBe(text);
    expect(screen.getByRole('button', { name: 'Try again' })).toBeDefined();
    expect(screen.getByRole('button', { name: 'Continue without waiting' })).toBeDefined();
  });

  it('offers no way past while the data is still expected, and no problem during a download', () => {
    store({ setupState: 'loading', tail: { cursor: 1, latest: 9 }, offline: true });
    open();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeDefined();
    expect(screen.queryByRole('button', { name: 'Continue without waiting' })).toBeNull();
    store({ restorePhase: 'downloading' });
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
    expect(desc()).toBe("Getting your business's data from the cloud. This only happens once — please keep the app open.");
  });
});

describe('the data phase', () => {
  it.each([
    [false, 'Nearly done', true],
    [true, 'Setting up this device', false],
  ])('with a fix-up pending, the desktop program %s shows %s (reopen box: %s)', (onDesktop, title, reopen) => {
    desktop = onDesktop;
    fixup = true;
    store({ setupState: 'loading', tail: { cursor: 5, latest: 5 } });
    open();
    expect(heading()).toBe(title);
    expect(document.querySelector('[data-setup-reopen]')?.textContent ?? null).toBe(reopen ? 'Fully close the app (swipe it away), then open it again.' : null);
    expect(document.querySelector('[data-setup-rail]')?.getAttribute('data-setup-rail')).toBe('data');
  });

  it('explains a rebuild with its safety backup and the changes only that backup holds', () => {
    store({ setupState: 'loading', rebuilding: true, rebuildBackup: 'quillmer-manual-2026-01-01.qbk', rebuildUnsent: 4 });
    open();
    expect(heading()).toBe('Refreshing this device');
    expect(document.querySelector('[data-setup-rebuild]')?.textContent).toBe(
      'Everything this device had already sent is included in the copy coming down.' +
        'A backup of this device was saved first: quillmer-manual-2026-01-01.qbk' +
        '4 change(s) on this device could not be sent to the cloud and are only in that backup file. Contact support before making them again.',
    );
  });
});

describe('the download bar', () => {
  it.each([
    ['downloading', { received: 0, total: null }, "Downloading your business's data…", null],
    ['downloading', { received: 1, total: 10_000_000 }, "Downloading your business's data…", '1%'],
    ['downloading', { received: 9_996_000, total: 10_000_000 }, "Downloading your business's data…", '100%'],
    ['downloading', { received: 12, total: 0 }, "Downloading your business's data…", null],
    ['staging', null, 'Preparing your data…', null],
    ['checking', null, 'Contacting the cloud…', null],
  ])('in phase %s with %o shows %s and percent %s', (restorePhase, restoreProgress, label, pct) => {
    store({ restorePhase, restoreProgress });
    render(<SetupDownloadProgress />);
    const bar = document.querySelector('[data-setup-download]');
    expect(bar?.textContent).toContain(label);
    expect(document.querySelector('[data-setup-download-percent]')?.textContent ?? null).toBe(pct);
    expect(document.querySelector('[data-setup-download-indeterminate]') !== null).toBe(pct === null);
  });

  it('shows nothing while no download runs', () => {
    render(<SetupDownloadProgress />);
    expect(document.querySelector('[data-setup-download]')).toBeNull();
  });
});
