// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installMemoryStorage } from '../../test/database';
import { setSignedInUserSource, type AccessUser } from '../access/currentUser';
import { resetPermissionRegistry } from '../access/permissions';
import { shopInitials } from '../workspace/badge';
import { BranchBanner, WorkspaceSwitcher } from './WorkspaceSwitcher';
import { ACTIVE_WORKSPACE_KEY, loadWorkspaces, setPageReloader, WORKSPACES_CACHE_KEY, type Workspace } from '../workspace/workspaces';

installMemoryStorage();

const GULBERG: Workspace = { id: 'ws-gulberg', kind: 'branch', businessId: 'ws-gulberg', name: 'Gulberg Branch', addedAt: '2025-03-01 09:30:00', activatedAt: '2025-03-02 10:00:00' };
const DHA: Workspace = { id: 'ws-dha', kind: 'branch', businessId: 'ws-dha', name: 'DHA', addedAt: '2025-03-05 09:30:00' };

const reload = vi.fn();

function signedIn(user: AccessUser | null): void {
  setSignedInUserSource({ current: () => user, subscribe: () => () => undefined });
}

/** The registry as the page last cached it; the native side is not reachable in this test. */
async function registry(...list: Workspace[]): Promise<void> {
  localStorage.setItem(WORKSPACES_CACHE_KEY, JSON.stringify(list));
  await loadWorkspaces();
}

async function openSwitcher(): Promise<void> {
  render(<WorkspaceSwitcher />);
  // The list is refreshed on mount; a failing call keeps the cached one.
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

function openMenu(): void {
  const trigger = document.querySelector('[data-switcher-trigger]');
  if (!trigger) throw new Error('no switcher');
  fireEvent.keyDown(trigger, { key: 'Enter' });
}

beforeEach(() => {
  localStorage.clear();
  reload.mockReset();
  setPageReloader(reload);
  resetPermissionRegistry();
  signedIn({ id: 'u1', role: 'admin' });
});

afterEach(() => {
  cleanup();
  setPageReloader();
  setSignedInUserSource();
});

describe('the shop switcher', () => {
  it('is not there without branches, whatever the user may do', async () => {
    await registry();
    await openSwitcher();
    expect(document.querySelector('[data-workspace-switcher]')).toBeNull();
  });

  it('is not there for a user without the right to manage branches, even with branches', async () => {
    signedIn({ id: 'u2', role: 'cashier' });
    await registry(GULBERG, DHA);
    await openSwitcher();
    expect(document.querySelector('[data-workspace-switcher]')).toBeNull();
  });

  it('lists the head office first, marks a branch still setting up, and closes on the active entry', async () => {
    await registry(GULBERG, DHA);
    await openSwitcher();
    expect(document.querySelector('[data-switcher-trigger]')?.textContent).toBe('Head OfficeHead Office');
    openMenu();
    const entries = [...document.querySelectorAll('[data-switch-to]')];
    expect(entries.map((e) => e.getAttribute('data-switch-to'))).toEqual(['own', 'ws-gulberg', 'ws-dha']);
    expect(entries.map((e) => e.textContent.includes('Setting up'))).toEqual([false, false, true]);
    const own = entries[0];
    if (!own) throw new Error('no own entry');
    fireEvent.click(own);
    expect(document.querySelector('[data-switch-to]')).toBeNull();
    expect(reload).not.toHaveBeenCalled();
    expect(localStorage.getItem(ACTIVE_WORKSPACE_KEY)).toBeNull();
  });

  it('reloads into another shop, or says why it may not', async () => {
    await registry(GULBERG, DHA);
    await openSwitcher();
    openMenu();
    fireEvent.click(screen.getByText('Gulberg Branch'));
    expect(localStorage.getItem(ACTIVE_WORKSPACE_KEY)).toBe('ws-gulberg');
    expect(reload).toHaveBeenCalledOnce();

    localStorage.removeItem(ACTIVE_WORKSPACE_KEY);
    localStorage.setItem('quillmer-lan-mode', 'client');
    openMenu();
    fireEvent.click(screen.getByText('DHA'));
    expect(screen.getByRole('alert').textContent).toBe('This device is connected to another one as a counter. Open branches on a standalone device.');
    expect(localStorage.getItem(ACTIVE_WORKSPACE_KEY)).toBeNull();
    expect(reload).toHaveBeenCalledOnce();
  });

  it('shows a branch by its initials and name while it is open', async () => {
    await registry(GULBERG, DHA);
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, 'ws-gulberg');
    await openSwitcher();
    expect(document.querySelector('[data-switcher-trigger]')?.textContent).toBe('GBGulberg BranchBranch');
  });

  it.each([
    ['Gulberg', 'G'],
    ['model town branch', 'MT'],
    ['   ', '?'],
    ['', '?'],
  ])('takes %j as the badge %s', (name, initials) => {
    expect(shopInitials(name)).toBe(initials);
  });
});

describe('the branch banner', () => {
  it('names the open branch and is absent in the own shop', async () => {
    await registry(GULBERG);
    render(<BranchBanner />);
    expect(document.querySelector('[data-branch-banner]')).toBeNull();
    cleanup();
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, 'ws-gulberg');
    render(<BranchBanner />);
    expect(document.querySelector('[data-branch-banner]')?.textContent).toBe('You are working in Gulberg Branch');
  });
});
