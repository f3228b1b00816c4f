/**
 * Data custody through the real binary: database keys, the credentials the
 * front end keeps, encryption of a plaintext database, the workspace registry
 * and files, and the snapshot state. Each test uses workspace ids of its own,
 * so it never meets another file's database on the shared server; what needs
 * a look at the data folder runs on a server of its own.
 */
import { randomUUID } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { startNativeServer, type NativeServer } from '../../test/native-server';
import { configureHost, invoke } from './index';

const shared = { baseUrl: inject('baseUrl'), token: inject('token') };

beforeAll(() => {
  configureHost(shared);
});

const HEX_KEY = /^[0-9a-f]{64}$/;
const KEY_A = 'a'.repeat(64);
const KEY_B = '0123456789abcdef'.repeat(4);

async function rejection(call: Promise<unknown>): Promise<string> {
  try {
    await call;
  } catch (err) {
    return String(err);
  }
  throw new Error('the call was expected to fail');
}

interface Workspace {
  id: string;
  kind: string;
  businessId: string;
  name: string;
  organizationId?: string;
  activatedAt?: string;
  addedAt: string;
}

function branch(name: string, extra: Partial<Workspace> = {}): Workspace {
  const id = randomUUID();
  return { id, kind: 'branch', businessId: id, name, addedAt: '2025-03-01 14:05:09', ...extra };
}

describe('database keys', () => {
  it('answers one key per workspace, the own one with or without the argument', async () => {
    const own = await invoke<string>('get_or_create_db_key', {});
    expect(own).toMatch(HEX_KEY);
    expect(await invoke('get_or_create_db_key', { workspace: '' })).toBe(own);
    expect(await invoke('get_or_create_db_key', { workspace: null })).toBe(own);
    expect(await invoke('get_or_create_db_key', { workspace: 'own' })).toBe(own);
    const id = randomUUID();
    const first = await invoke<string>('get_or_create_db_key', { workspace: id });
    expect(first).toMatch(HEX_KEY);
    expect(first).not.toBe(own);
    expect(await invoke('get_or_create_db_key', { workspace: id })).toBe(first);
  });

  it('adopts a key only as far as the existing one allows', async () => {
    const workspace = randomUUID();
    expect(await rejection(invoke('adopt_db_key', { key: 'abc', force: true, workspace }))).toBe('malformed key');
    expect(await rejection(invoke('adopt_db_key', { key: KEY_A, workspace }))).toMatch(
      /^invalid args `force` for command `adopt_db_key`: /,
    );
    await expect(invoke('adopt_db_key', { key: KEY_A, force: false, workspace })).resolves.toBeNull();
    await expect(invoke('adopt_db_key', { key: KEY_A, force: false, workspace })).resolves.toBeNull();
    expect(await rejection(invoke('adopt_db_key', { key: KEY_B, force: false, workspace }))).toBe(
      'a different DB key already exists on this device',
    );
    expect(await invoke('get_or_create_db_key', { workspace })).toBe(KEY_A);
    await expect(invoke('adopt_db_key', { key: KEY_B, force: true, workspace })).resolves.toBeNull();
    expect(await invoke('get_or_create_db_key', { workspace })).toBe(KEY_B);
  });
});

describe('credentials', () => {
  it.each([
    { get: 'get_cloud_credential', set: 'set_cloud_credential' },
    { get: 'get_device_credential', set: 'set_device_credential' },
  ])('$set keeps one token per workspace', async ({ get, set }) => {
    const a = randomUUID();
    const b = randomUUID();
    await expect(invoke(get, { workspace: a })).resolves.toBeNull();
    await expect(invoke(set, { token: 'token-a', workspace: a })).resolves.toBeNull();
    await expect(invoke(set, { token: 'token-b ✓', workspace: b })).resolves.toBeNull();
    expect(await invoke(get, { workspace: a })).toBe('token-a');
    expect(await invoke(get, { workspace: b })).toBe('token-b ✓');
    // Cleared with the empty token: then the empty text, not null.
    await invoke(set, { token: '', workspace: a });
    expect(await invoke(get, { workspace: a })).toBe('');
    expect(await rejection(invoke(set, { workspace: a }))).toMatch(/^invalid args `token` for command /);
  });

  it('keeps one organisation session token for the device', async () => {
    const token = `org-${randomUUID()}`;
    await expect(invoke('set_org_credential', { token })).resolves.toBeNull();
    expect(await invoke('get_org_credential', {})).toBe(token);
  });
});

describe('encryption of a plaintext database', () => {
  it('converts a branch database in place, keeping its rows', async () => {
    const workspace = randomUUID();
    const db = `sqlite:quillmer-ws-${workspace}.db`;
    // An older installation's database, in the clear.
    await invoke('plugin:sql|load', { db });
    await invoke('plugin:sql|execute', { db, query: 'CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)', values: [] });
    for (let i = 0; i < 25; i++)
      await invoke('plugin:sql|execute', { db, query: 'INSERT INTO items (name) VALUES ($1)', values: [`item ${i}`] });

    const key = await invoke<string>('get_or_create_db_key', { workspace });
    // While the bridge still has the file open it is not moved away under it.
    expect(await rejection(invoke('ensure_db_encrypted', { workspace }))).toMatch(
      /^bak rename failed — is another Quillmer window\/instance or the LAN server holding the database\? /,
    );
    await invoke('plugin:sql|close', { db });
    expect(await invoke('ensure_db_encrypted', { workspace })).toBe('migrated');
    expect(await invoke('ensure_db_encrypted', { workspace })).toBe('encrypted');

    await invoke('plugin:sql|load', { db, key });
    const rows = await invoke<{ n: number }[]>('plugin:sql|select', {
      db,
      query: 'SELECT count(*) AS n FROM items',
      values: [],
    });
    expect(rows).toEqual([{ n: 25 }]);
    await invoke('plugin:sql|close', { db });
  });

  it('answers fresh when there is no database yet', async () => {
    expect(await invoke('ensure_db_encrypted', { workspace: randomUUID() })).toBe('fresh');
  });
});

describe('workspace registry', () => {
  it('stores the records it is given, in order, with only the optional keys that are set', async () => {
    const list = [branch('First'), branch('Second', { organizationId: 'org', activatedAt: '2025-03-02 09:00:00' })];
    await expect(invoke('save_workspaces', { workspaces: list })).resolves.toBeNull();
    expect(await invoke('list_workspaces', {})).toEqual(list);
    const [first] = await invoke<Workspace[]>('list_workspaces', {});
    expect(first && Object.keys(first).sort()).toEqual(['addedAt', 'businessId', 'id', 'kind', 'name']);
  });

  it('refuses a record without a required key and keeps the registry', async () => {
    const list = [branch('Kept')];
    await invoke('save_workspaces', { workspaces: list });
    const { addedAt: _dropped, ...broken } = branch('Broken');
    expect(await rejection(invoke('save_workspaces', { workspaces: [broken] }))).toBe(
      'invalid args `workspaces` for command `save_workspaces`: missing field `addedAt`',
    );
    expect(await invoke('list_workspaces', {})).toEqual(list);
  });
});

describe('deleting a branch', () => {
  it('refuses the own workspace', async () => {
    for (const workspace of ['own', ''])
      expect(await rejection(invoke('delete_workspace_data', { workspace }))).toBe(
        "the device's own database cannot be deleted this way",
      );
  });

  it('waits for the bridge to let go, then removes the database and forgets its key', async () => {
    const workspace = randomUUID();
    const db = `sqlite:quillmer-ws-${workspace}.db`;
    const key = await invoke<string>('get_or_create_db_key', { workspace });
    await invoke('plugin:sql|load', { db, key });
    await invoke('plugin:sql|execute', { db, query: 'CREATE TABLE t (v)', values: [] });
    expect(await rejection(invoke('delete_workspace_data', { workspace }))).toBe(
      "This shop's data file is still in use, so it was not removed. Close any other Quillmer window and try again.",
    );
    expect(await invoke('get_or_create_db_key', { workspace })).toBe(key);
    await invoke('plugin:sql|close', { db });
    await expect(invoke('delete_workspace_data', { workspace })).resolves.toBeNull();
    const next = await invoke<string>('get_or_create_db_key', { workspace });
    expect(next).toMatch(HEX_KEY);
    expect(next).not.toBe(key);
    expect(await invoke('ensure_db_encrypted', { workspace })).toBe('fresh');
  });
});

describe('snapshot state', () => {
  it('keeps one text per workspace, unread before the first write', async () => {
    const workspace = randomUUID();
    expect(await invoke('read_snapshot_state', { workspace })).toBe('');
    const doc = JSON.stringify({ applied: [{ snapshot_id: 's1' }] }, null, 2);
    await expect(invoke('write_snapshot_state', { content: doc, workspace })).resolves.toBeNull();
    expect(await invoke('read_snapshot_state', { workspace })).toBe(doc);
    expect(await rejection(invoke('write_snapshot_state', { workspace }))).toMatch(
      /^invalid args `content` for command `write_snapshot_state`: /,
    );
  });
});

describe('the data folder', () => {
  let server: NativeServer;

  beforeAll(async () => {
    server = await startNativeServer();
    configureHost({ baseUrl: server.baseUrl, token: server.token });
  }, 60_000);

  afterAll(async () => {
    configureHost(shared);
    await server.stop();
  });

  function filesWith(text: string): string[] {
    const found: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir, { withFileTypes: true })) {
        const path = join(dir, name.name);
        if (name.isDirectory()) walk(path);
        else if (readFileSync(path).includes(text)) found.push(path.slice(server.dataDir.length + 1));
      }
    };
    walk(server.dataDir);
    return found.sort();
  }

  it('never holds a key in the clear outside the user-only credential file', async () => {
    const own = await invoke<string>('get_or_create_db_key', {});
    const branchKey = await invoke<string>('get_or_create_db_key', { workspace: 'b-1' });
    await invoke('set_device_credential', { token: 'device-secret', workspace: 'b-1' });
    expect(filesWith(own)).toEqual(['credentials.json']);
    expect(filesWith(branchKey)).toEqual(['credentials.json']);
    expect(filesWith('device-secret')).toEqual(['credentials.json']);
    expect(readFileSync(join(server.dataDir, 'quillmer.dbkey'), 'utf8')).toMatch(/^QMKW1:[A-Za-z0-9+/]+=*$/);
    expect(readFileSync(join(server.dataDir, 'quillmer-ws-b-1.dbkey'), 'utf8')).toMatch(/^QMKW1:/);
    expect(statSync(join(server.dataDir, 'credentials.json')).mode & 0o777).toBe(0o600);
  });

  it('writes the registry file as two-space JSON', async () => {
    await invoke('save_workspaces', { workspaces: [] });
    expect(readFileSync(join(server.dataDir, 'workspaces.json'), 'utf8')).toBe('[]');
    const one = branch('Only');
    await invoke('save_workspaces', { workspaces: [one] });
    expect(readFileSync(join(server.dataDir, 'workspaces.json'), 'utf8')).toBe(JSON.stringify([one], null, 2));
  });

  it('purges the own shop files, and only media files inside the media folder', async () => {
    const media = join(server.dataDir, 'media');
    mkdirSync(media, { recursive: true });
    writeFileSync(join(media, 'logo.png'), 'png');
    writeFileSync(join(server.dataDir, 'server_pin.txt'), '123456');
    writeFileSync(join(server.dataDir, 'snapshot-state.json'), '{}');
    writeFileSync(join(server.dataDir, 'not-media.txt'), 'keep');
    const mediaPaths = [join(media, 'logo.png'), join(server.dataDir, 'not-media.txt'), join(server.dataDir, 'quillmer.dbkey')];

    expect(await rejection(invoke('purge_local_business_files', { mediaPaths, workspace: 'b-1' }))).toBe(
      'this purge is a factory reset of the device — a branch is removed with delete_workspace_data',
    );
    await expect(invoke('purge_local_business_files', { mediaPaths })).resolves.toBeNull();
    const left = readdirSync(server.dataDir);
    expect(left).not.toContain('media');
    expect(left).not.toContain('server_pin.txt');
    expect(left).not.toContain('snapshot-state.json');
    expect(left).toEqual(expect.arrayContaining(['not-media.txt', 'quillmer.dbkey', 'workspaces.json']));
  });
});
