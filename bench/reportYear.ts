/**
 * The seeded year the report benchmarks read: a fresh migrated database on
 * the running native server, filled by `seedSalesYear`, and the harness
 * that times reads over it through the bridge and replays their statements
 * directly on the same SQLCipher file (bench/sql_replay.cpp).
 */
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { installMemoryStorage, switchToFreshDatabase } from '../web/test/database';
import { loopbackClient } from '../web/test/loopback-client';
import { nativeBinaryPath, startNativeServer } from '../web/test/native-server';
import { captureStatements, type CapturedRead } from '../web/test/statement-capture';
import { configureHost, invoke } from '../web/src/host';
import { freshReportDatabase, seedSalesYear } from '../web/src/reports/testing';

/** Answers the seeded year's workspace id. */
export async function openSeededYear(): Promise<string> {
  const workspace = switchToFreshDatabase();
  // The migration's notes would bury the figures.
  const warn = console.warn;
  console.warn = () => undefined;
  try {
    await freshReportDatabase(() => workspace);
  } finally {
    console.warn = warn;
  }
  await seedSalesYear();
  return workspace;
}

export function median(list: number[]): number {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

export interface TimedRun<T> {
  medianMs: number;
  /** The last run's answer and the reads it sent. */
  result: T;
  reads: CapturedRead[];
}

export interface DirectReplay {
  median_ms: number;
  statements: number;
  rows: number;
}

export interface SeededYear {
  workspace: string;
  /** Runs `work` `runs` times, each on fresh sockets, and answers the median time. */
  time<T>(work: () => Promise<T>, runs: number): Promise<TimedRun<T>>;
  /** Replays `reads` `runs` times directly on the year's file. */
  replay(reads: readonly CapturedRead[], runs: number): DirectReplay;
}

/**
 * Starts the native server, seeds the year and hands `measure` the
 * harness; stops the server and removes the replay's files after.
 */
export async function benchSeededYear(measure: (year: SeededYear) => Promise<void>): Promise<void> {
  installMemoryStorage();
  const binary = nativeBinaryPath();
  const runner = join(dirname(binary), 'quillmer_sql_replay');
  if (!existsSync(runner)) throw new Error(`the replay runner ${runner} is missing: build it (make bench builds it)`);
  const server = await startNativeServer(binary);
  const folder = mkdtempSync(join(tmpdir(), 'quillmer-report-bench-'));
  try {
    let capture = captureStatements(loopbackClient(server.baseUrl));
    // A socket left idle through a long read is closed by the server: each run starts on fresh ones.
    const freshSockets = () => {
      capture = captureStatements(loopbackClient(server.baseUrl));
      configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main', fetch: capture.fetch });
    };
    freshSockets();
    const workspace = await openSeededYear();
    const key = await invoke<string>('get_or_create_db_key', { workspace });
    const file = join(server.dataDir, `quillmer-ws-${workspace}.db`);
    if (!existsSync(file)) throw new Error(`no database file at ${file}`);
    const statementsFile = join(folder, 'statements.json');

    await measure({
      workspace,
      async time<T>(work: () => Promise<T>, runs: number) {
        const times: number[] = [];
        let last: { result: T; reads: CapturedRead[] } | undefined;
        for (let i = 0; i < runs; i += 1) {
          freshSockets();
          const start = performance.now();
          last = await capture.record(work);
          times.push(performance.now() - start);
        }
        if (!last) throw new Error('a timed run needs at least one run');
        return { medianMs: median(times), result: last.result, reads: last.reads };
      },
      replay(reads, runs) {
        writeFileSync(statementsFile, JSON.stringify(reads));
        return JSON.parse(execFileSync(runner, [file, key, statementsFile, String(runs)], { encoding: 'utf8' })) as DirectReplay;
      },
    });
  } finally {
    rmSync(folder, { recursive: true, force: true });
    await server.stop();
  }
}
