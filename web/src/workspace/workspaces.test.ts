import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer } from '../../test/database';
import { configureHost, invoke } from '../host';
import {
  ACTIVE_WORKSPACE_KEY,
  clearBranchPicked,
  deviceIdForWorkspace,
  findWorkspace,
  getActiveWorkspaceId,
  getAllWorkspaces,
  hasPickedBranch,
  isOwnSchemaCurrent,
  loadWorkspaces,
  markBranchPicked,
  markOwnSchemaVersion,
  readWorkspacesAhead,
  OWN_WORKSPACE,
  purgeWorkspaceStorage,
  reconcileActiveWorkspace,
  removeWorkspace,
  setPageReloader,
  shouldOfferBranchPicker,
  shouldOfferShopSwitch,
  switchBlockedBy,
  switchWorkspace,
  upsertWorkspace,
  workspaceDbUrl,
  type Workspace,
} from './workspaces';

const server = startFileNativeServer();

const branch = (id: string, extra: Partial<Workspace> = {}): Workspace => ({
  id,
  kind: 'branch',
  businessId: id,
  name: `Shop ${id}`,
  addedAt: '2025-03-01 09:30:00',
  ...extra,
});

let reloads = 0;

beforeEach(async () => {
  localStorage.clear();
  sessionStorage.clear();
  reloads = 0;
  setPageReloader(() => {
    reloads += 1;
  });
  await invoke('save_workspaces', { workspaces: [] });
  await loadWorkspaces();
});

afterEach(() => {
  setPageReloader();
});

describe('the registry mirror', () => {
  it('adds, merges and removes records, natively and in the cache', async () => {
    await upsertWorkspace(branch('b1'));
    await upsertWorkspace(branch('b2', { organizationId: 'org-1' }));
    await upsertWorkspace({ ...branch('b1'), name: 'Gulberg', activatedAt: '2025-03-02 10:00:00' });

    const native = await invoke<Workspace[]>('list_workspaces');
    expect(native.map((w) => [w.id, w.name, w.activatedAt])).toEqual([
      ['b1', 'Gulberg', '2025-03-02 10:00:00'],
      ['b2', 'Shop b2', undefined],
    ]);
    expect(JSON.parse(localStorage.getItem('quillmer-workspaces') ?? '[]')).toEqual(native);
    expect(getAllWorkspaces().map((w) => w.id)).toEqual(['own', 'b1', 'b2']);

    await removeWorkspace('b1');
    expect((await loadWorkspaces()).map((w) => w.id)).toEqual(['b2']);
    await expect(removeWorkspace('own')).rejects.toThrow('the own workspace cannot be removed');
  });

  it('falls back to the cached list when the native registry cannot be read', async () => {
    await upsertWorkspace(branch('b1'));
    configureHost({ baseUrl: 'http://127.0.0.1:9', token: 'none', window: 'main' });
    try {
      expect((await loadWorkspaces()).map((w) => w.id)).toEqual(['b1']);
    } finally {
      configureHost({ baseUrl: server().baseUrl, token: server().token, window: 'main' });
    }
  });

  it('answers its first load with the registry read ahead, and asks anew after that', async () => {
    await upsertWorkspace(branch('b1'));
    let asked = 0;
    configureHost({
      baseUrl: server().baseUrl,
      token: server().token,
      window: 'main',
      fetch: (url, init) => {
        if (url.endsWith('/list_workspaces')) asked += 1;
        return fetch(url, init);
      },
    });
    try {
      readWorkspacesAhead();
      expect(asked).toBe(1);
      expect((await loadWorkspaces()).map((w) => w.id)).toEqual(['b1']);
      expect(asked).toBe(1);
      await upsertWorkspace(branch('b2'));
      expect((await loadWorkspaces()).map((w) => w.id)).toEqual(['b1', 'b2']);
      expect(asked).toBeGreaterThan(1);
    } finally {
      configureHost({ baseUrl: server().baseUrl, token: server().token, window: 'main' });
    }
  });

  it('falls back to the cached list when the registry read ahead failed', async () => {
    await upsertWorkspace(branch('b1'));
    configureHost({ baseUrl: 'http://127.0.0.1:9', token: 'none', window: 'main' });
    try {
      readWorkspacesAhead();
      expect((await loadWorkspaces()).map((w) => w.id)).toEqual(['b1']);
    } finally {
      configureHost({ baseUrl: server().baseUrl, token: server().token, window: 'main' });
    }
  });

  it.each([
    ['no cache at all', null, []],
    ['an unreadable cache', '{not json', []],
    ['a cache that is no list', '{"id":"b1"}', []],
  ])('reads %s as an empty registry before the first load', (_what, cached, expected) => {
    vi.resetModules();
    return import('./workspaces').then((fresh) => {
      if (cached === null) localStorage.removeItem('quillmer-workspaces');
      else localStorage.setItem('quillmer-workspaces', cached);
      expect(fresh.getWorkspaces()).toEqual(expected);
    });
  });

  it('always answers the own workspace for "own", even when the registry lists one', async () => {
    await upsertWorkspace({ ...branch('own'), name: 'Impostor' });
    expect(findWorkspace('own')).toBe(OWN_WORKSPACE);
    expect(findWorkspace('nope')).toBeNull();
  });
});

describe('the active workspace', () => {
  it.each([
    ['absent', null, 'own', 'sqlite:quillmer.db'],
    ['empty', '', 'own', 'sqlite:quillmer.db'],
    ['a branch', 'b/1 x', 'b/1 x', 'sqlite:quillmer-ws-b_1_x.db'],
    ['the upper-case OWN', 'OWN', 'OWN', 'sqlite:quillmer-ws-OWN.db'],
  ])('reads an active id that is %s', (_what, stored, id, url) => {
    if (stored !== null) localStorage.setItem(ACTIVE_WORKSPACE_KEY, stored);
    expect(getActiveWorkspaceId()).toBe(id);
    expect(workspaceDbUrl()).toBe(url);
  });

  it('gives a branch a device id of at most 64 characters', () => {
    const device = 'D'.repeat(70);
    const inBranch = deviceIdForWorkspace(device, 'b1');
    expect(inBranch).toMatch(/^D{54}-w[0-9a-f]{8}$/);
    expect(deviceIdForWorkspace(device, 'own')).toBe(device);
  });

  it.each<[string, string[], string | null, string, string | null]>([
    ['the own shop', [], null, 'own', null],
    ['a shop not on this device', [], null, 'b9', 'unknown'],
    ['a registered branch', ['b1'], null, 'b1', null],
    ['a registered branch from a counter', ['b1'], 'client', 'b1', 'lan-client'],
    ['a registered branch from the server', ['b1'], 'server', 'b1', null],
  ])('knows what blocks switching to %s', async (_what, registered, lanMode, target, reason) => {
    for (const id of registered) await upsertWorkspace(branch(id));
    if (lanMode) localStorage.setItem('quillmer-lan-mode', lanMode);
    expect(switchBlockedBy(target)).toBe(reason);
  });

  it('switches by recording the id and reloading; a blocked switch changes nothing', async () => {
    await upsertWorkspace(branch('b1'));
    expect(() => {
      switchWorkspace('b9');
    }).toThrow('workspace switch blocked: unknown');
    expect([localStorage.getItem(ACTIVE_WORKSPACE_KEY), reloads]).toEqual([null, 0]);

    switchWorkspace('b1');
    expect([localStorage.getItem(ACTIVE_WORKSPACE_KEY), reloads]).toEqual(['b1', 1]);
    switchWorkspace('own');
    expect([localStorage.getItem(ACTIVE_WORKSPACE_KEY), reloads]).toEqual([null, 2]);
  });

  it('never reloads into a shop it could not record', async () => {
    await upsertWorkspace(branch('b1'));
    vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(() => {
      switchWorkspace('b1');
    }).toThrow('cannot record the workspace switch — storage is unavailable');
    expect(reloads).toBe(0);
  });

  it('forgets an active id that is no longer registered', async () => {
    await upsertWorkspace(branch('b1'));
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, 'b1');
    reconcileActiveWorkspace();
    expect(getActiveWorkspaceId()).toBe('b1');
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, 'gone');
    reconcileActiveWorkspace();
    expect(getActiveWorkspaceId()).toBe('own');
    expect(reloads).toBe(0);
  });

  it.each<[string, string | null, number, boolean]>([
    ['never recorded', null, 51, false],
    ['behind', '50', 51, false],
    ['current', '51', 51, true],
    ['ahead', '52', 51, true],
  ])('knows whether the own schema is %s', (_what, stored, version, current) => {
    if (stored !== null) markOwnSchemaVersion(Number(stored));
    expect(isOwnSchemaCurrent(version)).toBe(current);
  });
});

describe('the branch picker flags', () => {
  it('offers the picker in the own shop with branches, until one was picked this session', async () => {
    expect(shouldOfferBranchPicker()).toBe(false);
    await upsertWorkspace(branch('b1'));
    expect(shouldOfferBranchPicker()).toBe(true);
    expect(shouldOfferShopSwitch()).toBe(false);
    markBranchPicked();
    expect([hasPickedBranch(), shouldOfferBranchPicker()]).toEqual([true, false]);
    clearBranchPicked();
    expect(shouldOfferBranchPicker()).toBe(true);

    await upsertWorkspace(branch('b2'));
    expect(shouldOfferShopSwitch()).toBe(true);
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, 'b1');
    expect([shouldOfferBranchPicker(), shouldOfferShopSwitch()]).toEqual([false, false]);
  });

  it('counts a session storage that cannot be read as picked', async () => {
    await upsertWorkspace(branch('b1'));
    vi.spyOn(sessionStorage, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect([hasPickedBranch(), shouldOfferBranchPicker()]).toEqual([true, false]);
  });
});

describe('purging a branch’s storage', () => {
  it('deletes exactly that branch’s keys from both storages, and nothing for the own shop', () => {
    localStorage.setItem('quillmer-pos-cart', 'own');
    localStorage.setItem('ws:b1/quillmer-pos-cart', 'b1');
    localStorage.setItem('ws:b12/quillmer-pos-cart', 'b12');
    sessionStorage.setItem('ws:b1/auth-storage', 'b1 session');
    purgeWorkspaceStorage('own');
    expect(localStorage.getItem('ws:b1/quillmer-pos-cart')).toBe('b1');
    expect(localStorage.getItem('quillmer-pos-cart')).toBe('own');
    purgeWorkspaceStorage('b1');
    expect([localStorage.getItem('quillmer-pos-cart'), localStorage.getItem('ws:b1/quillmer-pos-cart'), localStorage.getItem('ws:b12/quillmer-pos-cart')]).toEqual([
      'own',
      null,
      'b12',
    ]);
    expect(sessionStorage.getItem('ws:b1/auth-storage')).toBeNull();
  });
});

