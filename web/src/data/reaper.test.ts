import { expect, it } from 'vitest';
import { recentEntries } from '../diagnostics';
import { startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { invoke } from '../host';
import { getRawDbConnection } from './database';

startFileNativeServer();

it('the first open of a page rolls back the transaction a reload left open, and says so', async () => {
  const workspace = switchToFreshDatabase();
  const url = `sqlite:quillmer-ws-${workspace}.db`;
  // What the previous page left: a transaction begun and never ended.
  const key = await invoke<string>('get_or_create_db_key', { workspace });
  await invoke('plugin:sql|load', { db: url, key });
  await invoke('plugin:sql|execute', { db: url, query: 'CREATE TABLE t (x)', values: [] });
  const orphan = await invoke<number>('plugin:sql|tx_begin', { db: url });
  await invoke('plugin:sql|tx_execute', { txId: orphan, query: 'INSERT INTO t VALUES (1)', values: [] });

  const handle = await getRawDbConnection();
  const entry = recentEntries().find((e) => e.scope === 'db' && e.msg === 'rolled back 1 transaction(s) orphaned by a reload');
  expect(entry).toMatchObject({ lvl: 'error', data: { reaped: 1 } });
  await expect(handle.select('SELECT x FROM t')).resolves.toEqual([]);
  await expect(invoke('plugin:sql|tx_commit', { txId: orphan })).rejects.toBe(`transaction ${orphan} is not open`);
});
