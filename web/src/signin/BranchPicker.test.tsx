// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../test/database';
import { freshAccessDatabase, TEST_BUSINESS_ID } from '../access/testing';
import { invoke } from '../host';
import { ACTIVE_WORKSPACE_KEY, loadWorkspaces, setPageReloader, upsertWorkspace } from '../workspace/workspaces';
import { BranchPicker, setOrganisationBranchSource } from './BranchPicker';
import type { OrganisationBranch } from '../sync/branchRows';

startFileNativeServer();
silenceConsoleInEachTest();

const GULBERG = 'b0000000-0000-4000-8000-00000000000a';
const DHA = 'b0000000-0000-4000-8000-00000000000b';
const MALL = 'b0000000-0000-4000-8000-00000000000c';

const organisation: OrganisationBranch[] = [
  { businessId: GULBERG, businessName: 'Gulberg', isHeadquarters: false, lastSeenAt: null, deviceSeats: 3 },
  { businessId: TEST_BUSINESS_ID, businessName: 'Head Office', isHeadquarters: true, lastSeenAt: null, deviceSeats: 1 },
  { businessId: MALL, businessName: 'Mall Road', isHeadquarters: false, lastSeenAt: null, deviceSeats: null },
];

const reload = vi.fn();
let ownWorkspaceKey: string | null = null;

beforeAll(async () => {
  await freshAccessDatabase(switchToMigratedDatabase);
  // The database of the test is this device's own shop for the picker.
  ownWorkspaceKey = localStorage.getItem(ACTIVE_WORKSPACE_KEY);
});

beforeEach(async () => {
  if (ownWorkspaceKey) localStorage.setItem(ACTIVE_WORKSPACE_KEY, ownWorkspaceKey);
  localStorage.removeItem('quillmer-lan-mode');
  reload.mockReset();
  setPageReloader(reload);
  await invoke('save_workspaces', { workspaces: [] });
  await loadWorkspaces();
  await upsertWorkspace({ id: GULBERG, kind: 'branch', businessId: GULBERG, name: 'Gulberg', addedAt: '2025-03-01 09:30:00', activatedAt: '2025-03-01 10:00:00' });
  await upsertWorkspace({ id: DHA, kind: 'branch', businessId: DHA, name: 'DHA Phase 5', addedAt: '2025-03-01 09:30:00' });
  setOrganisationBranchSource(() => Promise.resolve(organisation));
});

afterEach(() => {
  cleanup();
  setPageReloader();
  setOrganisationBranchSource();
});

async function openPicker(onContinue = vi.fn()) {
  render(<BranchPicker onContinue={onContinue} />);
  await waitFor(() => {
    expect(document.querySelector(`[data-branch-card="${TEST_BUSINESS_ID}"]`)).not.toBeNull();
  });
  return onContinue;
}

function card(id: string): HTMLElement {
  const found = document.querySelector<HTMLElement>(`[data-branch-card="${id}"]`);
  if (!found) throw new Error(`no card for ${id}`);
  return found;
}

describe('the branch picker', () => {
  it('lists this device’s shop first, then the organisation’s, then branches only this device holds', async () => {
    await openPicker();
    const cards = [...document.querySelectorAll('[data-branch-card]')].map((c) => [c.getAttribute('data-branch-card'), c.getAttribute('data-chip')]);
    expect(cards).toEqual([
      [TEST_BUSINESS_ID, 'openNow'],
      [GULBERG, 'ready'],
      [MALL, 'notOnThisDevice'],
      [DHA, 'finishSetup'],
    ]);
    expect(card(TEST_BUSINESS_ID).textContent).toContain('Head office');
    expect(card(MALL).querySelector('[data-device-count]')?.textContent).toBe('— devices');
    expect(card(GULBERG).querySelector('[data-last-activity]')?.textContent).toBe('Active never');
  });

  it.each([
    ['this device’s own shop', () => TEST_BUSINESS_ID],
    ['“Stay on this shop”', () => null],
  ])('goes on to the sign-in from %s', async (_what, target) => {
    const onContinue = await openPicker();
    const id = target();
    fireEvent.click(id ? card(id) : screen.getByRole('button', { name: 'Stay on this shop' }));
    expect(onContinue).toHaveBeenCalledOnce();
    expect(reload).not.toHaveBeenCalled();
  });

  it('switches into a branch on this device by reloading the page into it', async () => {
    await openPicker();
    fireEvent.click(card(GULBERG));
    expect(localStorage.getItem(ACTIVE_WORKSPACE_KEY)).toBe(GULBERG);
    expect(reload).toHaveBeenCalledOnce();
  });

  it.each([
    ['a shop not added to this device', MALL, null, "Mall Road hasn't been added to this computer yet. Add it under Settings → Organization first."],
    ['a branch while working as a counter', GULBERG, 'client', 'This device is connected to another one as a counter. Open branches on a standalone device.'],
  ])('refuses %s with a message and stays', async (_what, id, lanMode, message) => {
    await openPicker();
    if (lanMode) localStorage.setItem('quillmer-lan-mode', lanMode);
    fireEvent.click(card(id));
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect(reload).not.toHaveBeenCalled();
    expect(localStorage.getItem(ACTIVE_WORKSPACE_KEY)).toBe(ownWorkspaceKey);
  });

  it('shows the organisation’s failure and still offers the branches this device holds', async () => {
    setOrganisationBranchSource(() => Promise.reject(new Error('account service unreachable')));
    const onContinue = vi.fn();
    render(<BranchPicker onContinue={onContinue} />);
    expect((await screen.findByRole('alert')).textContent).toBe('account service unreachable');
    expect([...document.querySelectorAll('[data-branch-card]')].map((c) => c.getAttribute('data-branch-card'))).toEqual([GULBERG, DHA]);
    fireEvent.click(screen.getByRole('button', { name: 'Stay on this shop' }));
    expect(onContinue).toHaveBeenCalledOnce();
  });
});
