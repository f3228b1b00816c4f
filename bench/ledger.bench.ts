/**
 * Account balances and a 500-row account statement through the bridge,
 * each beside the same SQL run directly (plain statements sent together),
 * as ratios measured in the same run, over 200,000 party rows (customer
 * and supplier), 100,000 counter payments, 20,000 journal lines and 20,000
 * expenses:
 * - getAccounts (every account with its balance: five grouped sums) against
 *   the accounts read and the five sums sent as plain statements;
 * - getAccountStatement of the bank account (each source's newest 500
 *   rows, merged) against the same five reads sent as plain statements;
 * - and, without the database, the merge of five sources' rows and their
 *   running balances against a bare pass over the rows.
 *
 * Run: cd web && npx vitest bench --run --dir .. ../bench/ledger.bench.ts
 * (QUILLMER_BIN picks the native binary, as for the front-end tests).
 */
import { sql } from 'drizzle-orm';
import { bench, describe } from 'vitest';
import { installMemoryStorage, switchToFreshDatabase } from '../web/test/database';
import { loopbackClient } from '../web/test/loopback-client';
import { startNativeServer } from '../web/test/native-server';
import { configureHost } from '../web/src/host';
import { db, getRawDbConnection } from '../web/src/data/database';
import { freshLedgerDatabase, TEST_BUSINESS_ID as B, TEST_DEVICE_ID as D } from '../web/src/ledger/testing';
import { getAccounts, getAccountStatement, mergeStatement, runningStatement, seedSystemAccounts, type StatementRow } from '../web/src/ledger';
import { mediansInTurns } from './turns';

const PARTY_ROWS = 200_000;
const PAYMENTS = 100_000;
const JOURNAL_LINES = 20_000;
const EXPENSES = 20_000;
const RUNS = 15;
const CASH = `sysacct-cash-${B}`;
const BANK = `sysacct-bank-${B}`;

async function seed(): Promise<void> {
  await freshLedgerDatabase(switchToFreshDatabase);
  await seedSystemAccounts();
  const raw = await getRawDbConnection();
  const run = (text: string, values: unknown[] = []) => raw.execute(text, values);
  const numbers = (n: number) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1})`;
  // Minutes back from a fixed time, so the newest rows of every source interleave.
  const at = `datetime('2026-03-01 12:00:00', '-' || i || ' minutes')`;
  const account = `CASE i % 3 WHEN 0 THEN '${CASH}' WHEN 1 THEN '${BANK}' ELSE NULL END`;
  await run(`${numbers(500)} INSERT INTO customers (id, business_id, device_id, name, created_at) SELECT 'c' || i, ?, ?, 'Customer ' || i, '2025-01-01 00:00:00' FROM n`, [B, D]);
  await run(`${numbers(200)} INSERT INTO suppliers (id, business_id, device_id, name, created_at) SELECT 's' || i, ?, ?, 'Supplier ' || i, '2025-01-01 00:00:00' FROM n`, [B, D]);
  const types = `CASE i % 4 WHEN 0 THEN 'invoice' WHEN 1 THEN 'payment' WHEN 2 THEN 'credit_adjustment' ELSE 'debit_adjustment' END`;
  await run(
    `${numbers(PARTY_ROWS / 2)} INSERT INTO customer_transactions (id, business_id, device_id, customer_id, type, amount_cents, account_id, txn_no, created_at)
     SELECT 'ct' || i, ?, ?, 'c' || (i % 500), ${types}, 1000 + i % 700, CASE WHEN i % 4 = 0 THEN NULL ELSE ${account} END, 'CTX-' || i, ${at} FROM n`,
    [B, D],
  );
  await run(
    `${numbers(PARTY_ROWS / 2)} INSERT INTO supplier_transactions (id, business_id, device_id, supplier_id, type, amount_cents, account_id, txn_no, created_at)
     SELECT 'st' || i, ?, ?, 's' || (i % 200), ${types}, 1000 + i % 900, CASE WHEN i % 4 = 0 THEN NULL ELSE ${account} END, 'STX-' || i, ${at} FROM n`,
    [B, D],
  );
  await run(
    `${numbers(PAYMENTS)} INSERT INTO orders (id, business_id, device_id, order_no, type, total_cents, created_at) SELECT 'o' || i, ?, ?, 'ORD-B-' || i, CASE WHEN i % 20 = 0 THEN 'return' ELSE 'sale' END, 500 + i % 300, ${at} FROM n`,
    [B, D],
  );
  await run(
    `${numbers(PAYMENTS)} INSERT INTO payments (id, business_id, device_id, order_id, method, amount_cents, account_id, created_at) SELECT 'p' || i, ?, ?, 'o' || i, 'cash', 500 + i % 300, ${account}, ${at} FROM n`,
    [B, D],
  );
  await run(
    `${numbers(JOURNAL_LINES / 2)} INSERT INTO journal_entries (id, business_id, device_id, type, entry_date, voucher_no, created_at) SELECT 'je' || i, ?, ?, 'transfer', date(${at}), 'JV-' || i, ${at} FROM n`,
    [B, D],
  );
  for (const [side, accountId, sign] of [['a', CASH, -1], ['b', BANK, 1]] as const) {
    await run(
      `${numbers(JOURNAL_LINES / 2)} INSERT INTO journal_lines (id, business_id, device_id, entry_id, account_id, amount_cents, created_at) SELECT 'jl' || i || ?, ?, ?, 'je' || i, ?, ? * (100 + i % 50), ${at} FROM n`,
      [side, B, D, accountId, sign],
    );
  }
  await run(
    `${numbers(EXPENSES)} INSERT INTO expenses (id, business_id, device_id, amount_cents, account_id, created_at) SELECT 'e' || i, ?, ?, 300 + i % 200, ${account}, ${at} FROM n`,
    [B, D],
  );
}

/** The five grouped sums of the balances and the accounts, as plain statements sent together. */
async function directBalances(): Promise<number> {
  const raw = await getRawDbConnection();
  const [accounts] = await Promise.all([
    raw.select("SELECT * FROM ledger_accounts WHERE business_id = ? AND deleted_at IS NULL AND active = 1 ORDER BY sort_order, name", [B]),
    raw.select(
      'SELECT jl.account_id, SUM(jl.amount_cents) AS total FROM journal_lines jl JOIN journal_entries je ON je.id = jl.entry_id WHERE jl.business_id = ? AND jl.deleted_at IS NULL AND je.deleted_at IS NULL GROUP BY jl.account_id',
      [B],
    ),
    raw.select(
      "SELECT p.account_id, SUM(CASE WHEN o.type = 'return' THEN -p.amount_cents ELSE p.amount_cents END) AS total FROM payments p JOIN orders o ON o.id = p.order_id WHERE p.business_id = ? AND p.deleted_at IS NULL AND o.deleted_at IS NULL AND p.account_id IS NOT NULL GROUP BY p.account_id",
      [B],
    ),
    raw.select(
      "SELECT account_id, SUM(CASE WHEN type IN ('payment', 'credit_adjustment') THEN amount_cents WHEN type = 'debit_adjustment' THEN -amount_cents ELSE 0 END) AS total FROM customer_transactions WHERE business_id = ? AND deleted_at IS NULL AND account_id IS NOT NULL GROUP BY account_id",
      [B],
    ),
    raw.select(
      "SELECT account_id, SUM(CASE WHEN type = 'debit_adjustment' THEN amount_cents WHEN type IN ('payment', 'credit_adjustment') THEN -amount_cents ELSE 0 END) AS total FROM supplier_transactions WHERE business_id = ? AND deleted_at IS NULL AND account_id IS NOT NULL GROUP BY account_id",
      [B],
    ),
    raw.select('SELECT account_id, SUM(-amount_cents) AS total FROM expenses WHERE business_id = ? AND deleted_at IS NULL AND account_id IS NOT NULL GROUP BY account_id', [B]),
  ]);
  return accounts.length;
}

/** Each source's newest 500 rows of the account, as plain statements sent together. */
async function directStatement(accountId: string): Promise<number> {
  const raw = await getRawDbConnection();
  const lists = await Promise.all([
    raw.select(
      'SELECT jl.id, jl.entry_id, jl.amount_cents, jl.created_at, je.entry_date, je.voucher_no, je.reference, je.note FROM journal_lines jl JOIN journal_entries je ON je.id = jl.entry_id WHERE jl.business_id = ? AND jl.account_id = ? AND jl.deleted_at IS NULL AND je.deleted_at IS NULL ORDER BY je.entry_date DESC, jl.created_at DESC LIMIT 500',
      [B, accountId],
    ),
    raw.select(
      'SELECT p.id, p.created_at, p.amount_cents, p.txn_no, o.id AS order_id, o.order_no, o.type AS order_type FROM payments p JOIN orders o ON o.id = p.order_id WHERE p.business_id = ? AND p.account_id = ? AND p.deleted_at IS NULL AND o.deleted_at IS NULL ORDER BY p.created_at DESC, p.id DESC LIMIT 500',
      [B, accountId],
    ),
    raw.select(
      'SELECT t.*, c.name FROM customer_transactions t LEFT JOIN customers c ON c.id = t.customer_id WHERE t.business_id = ? AND t.account_id = ? AND t.deleted_at IS NULL ORDER BY t.created_at DESC, t.id DESC LIMIT 500',
      [B, accountId],
    ),
    raw.select(
      'SELECT t.*, s.name FROM supplier_transactions t LEFT JOIN suppliers s ON s.id = t.supplier_id WHERE t.business_id = ? AND t.account_id = ? AND t.deleted_at IS NULL ORDER BY t.created_at DESC, t.id DESC LIMIT 500',
      [B, accountId],
    ),
    raw.select(
      'SELECT e.*, c.name AS category FROM expenses e LEFT JOIN expense_categories c ON c.id = e.category_id WHERE e.business_id = ? AND e.account_id = ? AND e.deleted_at IS NULL ORDER BY e.created_at DESC, e.id DESC LIMIT 500',
      [B, accountId],
    ),
  ]);
  return lists.reduce((n, list) => n + list.length, 0);
}

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  installMemoryStorage();
  const server = await startNativeServer();
  try {
    // Long reads leave their kept-alive sockets closed by the server: each one starts on fresh sockets.
    const freshSockets = () => configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main', fetch: loopbackClient(server.baseUrl) });
    const long = <T>(read: () => Promise<T>) => () => read().finally(freshSockets);
    freshSockets();
    await seed();
    const statement = await long(() => getAccountStatement(BANK))();
    if (statement.length !== 500) throw new Error(`the statement answered ${statement.length} rows`);
    const accounts = await long(() => getAccounts())();
    if (!accounts.some((a) => a.id === BANK && a.balance_cents !== 0)) throw new Error('the bank account has no balance');
    await long(directBalances)();
    await long(() => directStatement(BANK))();
    const oneRead = () => db.get(sql`SELECT 1`);
    const [plainBalancesMs = 0, balancesMs = 0, plainStatementMs = 0, statementMs = 0, roundTripMs = 0] = await mediansInTurns(RUNS, [
      long(directBalances),
      long(() => getAccounts()),
      long(() => directStatement(BANK)),
      long(() => getAccountStatement(BANK)),
      oneRead,
    ]);
    // The runner keeps a passing file's console lines to itself: the figures go straight to the terminal.
    process.stdout.write(
      `\nledger balances: ${balancesMs.toFixed(2)} ms median for getAccounts over ${PARTY_ROWS} party rows, ${PAYMENTS} payments, ${JOURNAL_LINES} journal lines and ${EXPENSES} expenses` +
        ` = ${(balancesMs / plainBalancesMs).toFixed(2)}× the same sums run directly as plain statements in one call (${plainBalancesMs.toFixed(2)} ms);` +
        `\naccount statement: ${statementMs.toFixed(2)} ms median for a 500-row getAccountStatement` +
        ` = ${(statementMs / plainStatementMs).toFixed(2)}× the same five reads run directly (${plainStatementMs.toFixed(2)} ms);` +
        ` this machine's round trip of a one-row read: ${roundTripMs.toFixed(2)} ms\n`,
    );
  } finally {
    await server.stop();
  }
}

// The service's own work without the database: merging five sources' 500 rows and walking the balances, against a bare pass.
const sources: StatementRow[][] = (['journal', 'pos', 'customer', 'supplier', 'expense'] as const).map((source, k) =>
  Array.from({ length: 500 }, (_, i) => ({
    id: `${source}-${i}`,
    source,
    created_at: `2026-03-01 ${String(23 - ((i + k) % 24)).padStart(2, '0')}:00:00`,
    entry_date: `2026-02-${String(28 - (i % 28)).padStart(2, '0')}`,
    amount_cents: (i % 2 ? 1 : -1) * (100 + i),
    doc_no: null,
    counterparty: null,
    reference: null,
    note: null,
    ref_id: `${source}-${i}`,
  })),
);

describe('statement merge', () => {
  bench('merge of 5 × 500 rows and their running balances', () => {
    runningStatement(mergeStatement(sources), 1_000_000);
  });

  bench('bare pass over the rows (baseline)', () => {
    let total = 0;
    for (const list of sources) for (const row of list) total += row.amount_cents;
    if (total === Number.MIN_SAFE_INTEGER) throw new Error('unreachable');
  });
});
