// @vitest-environment jsdom
/** The status panel's "Repair this device": shown only with set-aside events, asked first, "Repairing…" until the answer. */
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installMemoryStorage } from '../../test/database';
import { en } from '../messages/en';
import { CloudSyncStatusPanel } from './CloudSyncStatusPanel';
import { INITIAL_SYNC_FIELDS, useSyncStore } from './status';

const rebuild = vi.hoisted(() => ({ answer: undefined as ((done: boolean) => void) | undefined, calls: 0 }));
vi.mock('./engine', () => ({
  triggerSyncNow: () => undefined,
  rebuildThisDeviceFromCloud: () => {
    rebuild.calls += 1;
    return new Promise<boolean>((resolve) => {
      rebuild.answer = resolve;
    });
  },
}));

installMemoryStorage();

function openPanel(): void {
  render(<CloudSyncStatusPanel />);
  fireEvent.click(screen.getByLabelText(en.sync.title));
}
const repairButton = () => document.querySelector<HTMLButtonElement>('[data-sync-repair]');

beforeEach(() => {
  rebuild.calls = 0;
  rebuild.answer = undefined;
  useSyncStore.setState({ ...INITIAL_SYNC_FIELDS, enabled: true, seedComplete: true });
});
afterEach(cleanup);

describe('the repair action', () => {
  it('is not offered while nothing is set aside', () => {
    openPanel();
    expect(screen.getByText(en.sync.syncNow)).toBeTruthy();
    expect(repairButton()).toBeNull();
  });

  it('asks first, then runs the rebuild request and ends "Repairing…" when it answers false', async () => {
    useSyncStore.setState({ quarantined: 2, quarantinedByTable: { brands: 2 } });
    openPanel();
    fireEvent.click(repairButton() ?? document.body);
    expect(await screen.findByText(en.sync.repairTitle)).toBeTruthy();
    expect(rebuild.calls).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: en.sync.repairConfirm }));
    expect(rebuild.calls).toBe(1);
    await vi.waitFor(() => {
      expect(repairButton()?.textContent).toBe(en.sync.repairRunning);
    });
    expect(repairButton()?.disabled).toBe(true);
    rebuild.answer?.(false);
    await vi.waitFor(() => {
      expect(repairButton()?.textContent).toBe(en.sync.repairAction);
    });
    expect(repairButton()?.disabled).toBe(false);
  });
});
