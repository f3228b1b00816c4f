import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { freshAccessDatabase, TEST_BUSINESS_ID } from '../access/testing';
import { resetDbConnection } from './database';
import { clearDeviceCache } from './identity';
import { runMigrations } from './migrate';
import { invoke } from '../host';
import { assertWorkspaceIntegrity, isBusinessAlreadyHeld } from './integrity';
import { ACTIVE_WORKSPACE_KEY, getActiveWorkspaceId, loadWorkspaces, setPageReloader, upsertWorkspace } from '../workspace/workspaces';

startFileNativeServer();
// Real database work: on a busy machine a test may need more than the default.
vi.setConfig({ testTimeout: 20_000 });
silenceConsoleInEachTest();

const reload = vi.fn();

/** The test database is opened as a branch workspace; the registry names the business given. */
async function registerActiveAs(businessId: string): Promise<string> {
  const id = getActiveWorkspaceId();
  await upsertWorkspace({ id, kind: 'branch', businessId, name: 'Gulberg', addedAt: '2025-03-01 09:30:00' });
  return id;
}

// One migrated database for the file; a mismatch forgets the active workspace, so each test names it again.
let accessDb = '';
beforeAll(async () => {
  await freshAccessDatabase(() => (accessDb = switchToFreshDatabase()));
}, 60_000);

beforeEach(async () => {
  reload.mockReset();
  setPageReloader(reload);
  localStorage.setItem(ACTIVE_WORKSPACE_KEY, accessDb);
  resetDbConnection();
  await invoke('save_workspaces', { workspaces: [] });
  await loadWorkspaces();
});

afterEach(() => {
  setPageReloader();
});

describe('a branch database', () => {
  it('that holds the business the registry names is worked in', async () => {
    await registerActiveAs(TEST_BUSINESS_ID);
    expect(await assertWorkspaceIntegrity()).toBe(true);
    expect(reload).not.toHaveBeenCalled();
  });

  it('that holds another business sends the page back to the own shop', async () => {
    const id = await registerActiveAs('5e1f0000-0000-4000-8000-00000000beef');
    expect(localStorage.getItem(ACTIVE_WORKSPACE_KEY)).toBe(id);
    expect(await assertWorkspaceIntegrity()).toBe(false);
    expect(reload).toHaveBeenCalledOnce();
    expect(localStorage.getItem(ACTIVE_WORKSPACE_KEY)).toBeNull();
  });

  it('that is still empty is a branch being set up, not a mismatch', async () => {
    switchToFreshDatabase();
    resetDbConnection();
    clearDeviceCache();
    await runMigrations();
    await registerActiveAs('5e1f0000-0000-4000-8000-00000000beef');
    expect(await assertWorkspaceIntegrity()).toBe(true);
    expect(reload).not.toHaveBeenCalled();
  }, 60_000);
});

it('knows a business the device already holds, in the registry or in the open database', async () => {
  await registerActiveAs('a0000000-0000-4000-8000-0000000000b2');
  expect(await isBusinessAlreadyHeld('a0000000-0000-4000-8000-0000000000b2')).toBe(true);
  expect(await isBusinessAlreadyHeld(TEST_BUSINESS_ID)).toBe(true);
  expect(await isBusinessAlreadyHeld('c0000000-0000-4000-8000-0000000000c3')).toBe(false);
});
