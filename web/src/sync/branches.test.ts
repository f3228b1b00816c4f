/**
 * Adding, activating and removing branch workspaces against the real
 * native binary (registry, credential store, database files) and the fake
 * account service (the release of a branch's device seat): what is refused
 * and leaves everything as it was, and that a removal whose release fails
 * still deletes the branch's data, storage and registry entry.
 */
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { startFakeSyncServer, type FakeSyncServer } from '../../../tests/fakes/sync-server';
import { getRawDbConnection, resetDbConnection } from '../data/database';
import { runMigrationsWithReport } from '../data/migrate';
import { MIGRATIONS } from '../data/migrations';
import { recentEntries } from '../diagnostics';
import { invoke } from '../host';
import { ACTIVE_WORKSPACE_KEY, findWorkspace, getWorkspaces, loadWorkspaces, setPageReloader, upsertWorkspace, type Workspace } from '../workspace/workspaces';
import { attachBranch, detachBranch, markWorkspaceActivated } from './branches';
import { configureSyncEnv } from './env';

startFileNativeServer();
silenceConsoleInEachTest();

const OWN_BIZ = 'a0000000-0000-4000-8000-000000000001';
const HELD = 'b0000000-0000-4000-8000-00000000000b';
const NEW_SHOP = 'c0000000-0000-4000-8000-00000000000c';
const T = Date.UTC(2026, 11, 16, 9, 30, 0);

let fake: FakeSyncServer;
let reloads = 0;

const branch = (id: string, extra: Partial<Workspace> = {}): Workspace => ({
  id,
  kind: 'branch',
  businessId: id,
  name: `Shop ${id.slice(0, 4)}`,
  organizationId: 'org-1',
  addedAt: '2026-12-01 08:00:00',
  ...extra,
});

beforeAll(async () => {
  fake = await startFakeSyncServer();
  // The own shop's database holds its business, as on a head office.
  localStorage.removeItem(ACTIVE_WORKSPACE_KEY);
  resetDbConnection();
  const db = await getRawDbConnection();
  await runMigrationsWithReport(MIGRATIONS);
  await db.execute('INSERT INTO businesses (id, name) VALUES (?, ?)', [OWN_BIZ, 'Head Office']);
});
afterAll(async () => {
  await fake.stop();
});

beforeEach(async () => {
  localStorage.clear();
  fake.reset();
  localStorage.setItem('quillmer-cloud-url', fake.url);
  reloads = 0;
  setPageReloader(() => {
    reloads += 1;
  });
  configureSyncEnv({ now: () => T });
  await invoke('save_workspaces', { workspaces: [] });
  await loadWorkspaces();
  await upsertWorkspace(branch(HELD));
});
afterEach(() => {
  setPageReloader();
  configureSyncEnv();
});

async function registry(): Promise<Workspace[]> {
  return invoke<Workspace[]>('list_workspaces', {});
}

describe('adding a branch', () => {
  it.each<[string, () => void, string, string]>([
    ['from a branch workspace', () => { localStorage.setItem(ACTIVE_WORKSPACE_KEY, HELD); }, NEW_SHOP, "Branches are added from this device's own shop."],
    ['of a shop already held as a branch', () => undefined, HELD, 'This device already holds that shop.'],
    ['of the shop the open database holds', () => undefined, OWN_BIZ, 'This device already holds that shop.'],
    ['without a business id', () => undefined, '', 'a branch needs a business id'],
  ])('is refused %s, registering and switching nothing', async (_case, arrange, businessId, message) => {
    arrange();
    const before = await registry();
    const activeBefore = localStorage.getItem(ACTIVE_WORKSPACE_KEY);
    await expect(attachBranch({ businessId, name: 'Gulberg', organizationId: 'org-1' })).rejects.toThrow(message);
    expect(await registry()).toEqual(before);
    expect(localStorage.getItem(ACTIVE_WORKSPACE_KEY)).toBe(activeBefore);
    expect(reloads).toBe(0);
  });

  it('registers the shop as a branch and reloads into it', async () => {
    await attachBranch({ businessId: NEW_SHOP, name: 'Gulberg', organizationId: 'org-1' });
    expect((await registry()).find((w) => w.id === NEW_SHOP)).toEqual({
      id: NEW_SHOP,
      kind: 'branch',
      businessId: NEW_SHOP,
      name: 'Gulberg',
      organizationId: 'org-1',
      addedAt: '2026-12-16 09:30:00',
    });
    expect(localStorage.getItem(ACTIVE_WORKSPACE_KEY)).toBe(NEW_SHOP);
    expect(reloads).toBe(1);
  });
});

describe('marking a branch set up', () => {
  it('stamps the open branch once, and never the own shop', async () => {
    await markWorkspaceActivated();
    expect(findWorkspace(HELD)?.activatedAt).toBeUndefined();
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, HELD);
    await markWorkspaceActivated();
    configureSyncEnv({ now: () => T + 60_000 });
    await markWorkspaceActivated();
    expect((await registry()).find((w) => w.id === HELD)?.activatedAt).toBe('2026-12-16 09:30:00');
  });
});

describe('removing a branch', () => {
  it.each<[string, string]>([
    ['own', "This device's own shop is not a branch."],
    [HELD, 'Switch to another shop before removing this one.'],
  ])('refuses %s', async (id, message) => {
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, HELD);
    await expect(detachBranch(id)).rejects.toThrow(message);
    expect(findWorkspace(HELD)).not.toBeNull();
  });

  /** A branch with a database file, a device credential of its own and key-value entries. */
  async function heldBranchWithData(): Promise<string> {
    const db = `sqlite:quillmer-ws-${HELD}.db`;
    const key = await invoke<string>('get_or_create_db_key', { workspace: HELD });
    await invoke('plugin:sql|load', { db, key });
    await invoke('plugin:sql|execute', { db, query: 'CREATE TABLE IF NOT EXISTS t (v)', values: [] });
    const token = fake.mintToken(HELD, 'device-here');
    await invoke('set_device_credential', { token, workspace: HELD });
    localStorage.setItem(`ws:${HELD}/quillmer-cart`, '{}');
    sessionStorage.setItem(`ws:${HELD}/quillmer-branch-picked`, '1');
    localStorage.setItem('quillmer-cart', 'own shop');
    return token;
  }

  it.each<[string, () => void, boolean, RegExp | null]>([
    ['the seat is released', () => undefined, true, null],
    ['the release is refused', () => { fake.setSwitch('devices-leave', { status: 500, body: '{"error":"seat store down"}' }); }, false, /not released/],
    ['the account service cannot be reached', () => { localStorage.setItem('quillmer-cloud-url', 'http://127.0.0.1:9'); }, false, /could not be reached/],
    ['this device has no account service address', () => { localStorage.removeItem('quillmer-cloud-url'); }, false, /could not be reached/],
  ])('deletes the data, storage and registry entry when %s', async (_case, arrange, released, logged) => {
    const token = await heldBranchWithData();
    arrange();
    await detachBranch(HELD);
    expect(await registry()).toEqual([]);
    expect(getWorkspaces()).toEqual([]);
    expect(await invoke('ensure_db_encrypted', { workspace: HELD })).toBe('fresh');
    expect(localStorage.getItem(`ws:${HELD}/quillmer-cart`)).toBeNull();
    expect(sessionStorage.getItem(`ws:${HELD}/quillmer-branch-picked`)).toBeNull();
    expect(localStorage.getItem('quillmer-cart')).toBe('own shop');
    const credential = await invoke<string | null>('get_device_credential', { workspace: HELD });
    if (released) {
      expect(credential ?? '').toBe('');
      expect(fake.log.find((e) => e.path === '/api/devices/me/leave')?.authorization).toBe(`Bearer ${token}`);
    }
    if (logged) expect(recentEntries().some((e) => e.scope === 'workspace' && logged.test(e.msg))).toBe(true);
  });
});
