/**
 * Who is told that a table changed: the stores that show it (they register
 * here) and, on a device that serves the local network, its clients.
 */
import { invoke } from '../host';
import { isLanServerHere, isOwnWorkspace } from '../workspace/workspaces';
import type { WrittenRows } from './statements';

/**
 * The rows a change wrote in one table, by key column (see `writtenRows`):
 * every row it wrote holds one of a listed column's values. Null when the
 * change cannot say (another device's notice, a sync pull, a write whose
 * rows no key pins): any row may have changed.
 */
export type ChangedRows = ReadonlyMap<string, ReadonlySet<string>> | null;

/** What a refresh is told: the table, and the rows when the change knows them. */
export interface TableChange {
  table: string;
  rows: ChangedRows;
}

type Refresh = (change?: TableChange) => unknown;

/**
 * The tables many writes changed, each with the rows all of them could name:
 * a key column stays only while every write pinned it.
 */
export class ChangeSet {
  private readonly tables = new Map<string, WrittenRows | null>();

  add(table: string, rows: ChangedRows): void {
    if (!this.tables.has(table)) {
      this.tables.set(table, rows ? new Map([...rows].map(([column, ids]) => [column, new Set(ids)])) : null);
      return;
    }
    const held = this.tables.get(table);
    if (!held) return;
    if (!rows) {
      this.tables.set(table, null);
      return;
    }
    for (const [column, ids] of held) {
      const more = rows.get(column);
      if (!more) held.delete(column);
      else for (const id of more) ids.add(id);
    }
    if (!held.size) this.tables.set(table, null);
  }

  names(): string[] {
    return [...this.tables.keys()];
  }

  entries(): [string, ChangedRows][] {
    return [...this.tables];
  }

  clear(): void {
    this.tables.clear();
  }
}

const refreshers = new Map<string, Set<Refresh>>();
// The tables changed so far in this page: refreshes registered later catch up on them (`withChangesCaughtUp`).
const changedTables = new Set<string>();
// How many changes this page has heard of: its own commits (told before the
// write answers its caller) and other devices' notices. A read issued when it
// was n sees at least those n changes, so of two reads of one row the one
// issued at the higher count is never the older, whichever answers first.
let changesHeard = 0;

/** The count of changes heard so far; read it just before issuing a read (see `changesHeard`). */
export function changesHeardCount(): number {
  return changesHeard;
}

/** Registers a refresh for a table; the returned function removes it. */
export function onTableChange(table: string, refresh: Refresh): () => void {
  let set = refreshers.get(table);
  if (!set) {
    set = new Set();
    refreshers.set(table, set);
  }
  set.add(refresh);
  return () => set.delete(refresh);
}

function run(refresh: Refresh, change?: TableChange): void {
  try {
    const out = refresh(change);
    if (out instanceof Promise) out.catch(() => undefined);
  } catch {
    // one store's failed refresh does not stop the others
  }
}

/** Runs the refreshes registered for the table, telling them the rows when known. Never fails. */
export function handleTableChange(table: string, rows: ChangedRows = null): void {
  changesHeard += 1;
  changedTables.add(table);
  const change = { table, rows };
  for (const refresh of refreshers.get(table) ?? []) run(refresh, change);
}

/**
 * Runs every registered refresh once, each only once however many tables
 * it is registered for (the window coming back, a counter's stream opening).
 * Never fails.
 */
export function refreshAllStores(): void {
  // Called when changes may have been missed: what is read from now on is newer than anything read before.
  changesHeard += 1;
  const all = new Set<Refresh>();
  for (const set of refreshers.values()) for (const refresh of set) all.add(refresh);
  for (const refresh of all) run(refresh);
}

/**
 * Runs `register`, then each refresh it registered once (however many of its
 * tables changed) when one of its tables changed earlier in the page: a store
 * that loaded before its refresh was listening is read again, so it misses
 * no change. Refreshes registered before are not run again.
 */
export function withChangesCaughtUp(register: () => void): void {
  const before = new Set<Refresh>();
  for (const set of refreshers.values()) for (const refresh of set) before.add(refresh);
  register();
  const due = new Set<Refresh>();
  for (const table of changedTables) for (const refresh of refreshers.get(table) ?? []) if (!before.has(refresh)) due.add(refresh);
  for (const refresh of due) run(refresh);
}

/**
 * The tables whose rows make up sales, stock or money: every one a sale, a
 * return or void, an exchange, an invoice, a purchase, a payment, an expense,
 * a shift or a stock change writes. A screen or store that shows any figure
 * of sales, stock or money follows all of them (through `onTablesChange`),
 * so that a change made on another device, or on a counter of this server,
 * shows without a Refresh.
 */
export const SALES_STOCK_MONEY_TABLES: readonly string[] = [
  'orders',
  'order_items',
  'payments',
  'shifts',
  'sales_invoices',
  'sales_invoice_items',
  'exchanges',
  'exchange_items',
  'customer_transactions',
  'supplier_transactions',
  'purchases',
  'purchase_items',
  'variants',
  'stocks',
  'stock_movements',
  'serial_units',
  'stock_transfers',
  'stock_transfer_items',
  'productions',
  'ledger_accounts',
  'journal_entries',
  'journal_lines',
  'expenses',
];

export const LIVE_REFRESH_COALESCE_MS = 250;

/**
 * Registers one refresh for every table of the list: the notices that come
 * within `delayMs` of the first become one run. Answers the remover, which
 * also drops a run still waiting.
 */
export function onTablesChange(tables: readonly string[], refresh: Refresh, delayMs = LIVE_REFRESH_COALESCE_MS): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const later = () => {
    if (timer) return;
    timer = setTimeout(() => {
      timer = null;
      run(refresh);
    }, delayMs);
  };
  const removers = tables.map((table) => onTableChange(table, later));
  return () => {
    for (const remove of removers) remove();
    if (timer) clearTimeout(timer);
    timer = null;
  };
}

/** Sends the change notice to the local network's clients; failures are ignored. */
export function broadcastLocalChange(table: string): void {
  if (!isOwnWorkspace()) return;
  invoke('broadcast_change', { table }).catch(() => undefined);
}

// Open write runs, and the tables (with their rows) this page's commits changed while one was open.
let runsOpen = 0;
const heldTables = new ChangeSet();

function tellNow(table: string, rows: ChangedRows): void {
  handleTableChange(table, rows);
  if (isLanServerHere()) broadcastLocalChange(table);
}

/**
 * Tells the stores (and, on a server, its clients) that a commit of this
 * page changed the table. While a write run is open (`asOneWriteRun`) the
 * table is held and told once when the run ends, so a run of many commits
 * costs the screens one refresh, not one a commit, told the rows of all
 * its commits (see `ChangeSet`). The count of changes
 * heard still rises with each commit: a read issued after it is newer.
 */
export function tellStoresOfChange(table: string, rows: ChangedRows = null): void {
  if (runsOpen === 0) {
    tellNow(table, rows);
    return;
  }
  changesHeard += 1;
  heldTables.add(table, rows);
}

/**
 * Runs work whose many commits belong together (an import, a bulk edit):
 * the page's commits while it runs are told once, at its end, whether it
 * succeeds or fails. Runs may nest; the outermost one tells.
 */
export async function asOneWriteRun<T>(work: () => Promise<T>): Promise<T> {
  runsOpen += 1;
  try {
    return await work();
  } finally {
    runsOpen -= 1;
    if (runsOpen === 0) {
      const tables = heldTables.entries();
      heldTables.clear();
      for (const [table, rows] of tables) tellNow(table, rows);
    }
  }
}
