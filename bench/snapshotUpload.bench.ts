/**
 * The snapshot upload package of a 200 MB shop database, from the call of
 * "prepare_snapshot_upload" until its bytes are decoded in the page (the
 * real binary, the HTTP transport a page uses under --serve, and the
 * upload's own base64 decode), beside `gzip -6` of the same database file
 * run in the same script, as a ratio; with the peak memory of each: the
 * program's resident peak during the call against `gzip`'s.
 *
 * The rows are sale-like: short repeated texts and numbers with some random
 * codes. The file itself is encrypted, so `gzip` gains nothing on it; the
 * package, made from a plaintext copy, compresses as a shop's data does.
 *
 * Run: cd web && npx vitest bench --run --silent=false --dir .. ../bench/snapshotUpload.bench.ts
 * (QUILLMER_BIN picks the native binary).
 */
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { bench, describe } from 'vitest';
import { installMemoryStorage } from '../web/test/database';
import { loopbackClient } from '../web/test/loopback-client';
import { startNativeServer } from '../web/test/native-server';
import { configureHost, invoke } from '../web/src/host';
import { getRawDbConnection, resetDbConnection } from '../web/src/data/database';
import { decodeBase64 } from '../web/src/sync/snapshots';

const TARGET_BYTES = 200 * 1024 * 1024;
const RUNS = 3;

/** Resident peak of a process so far, in MiB (VmHWM). */
function residentPeakMiB(pid: number): number {
  const status = readFileSync(`/proc/${String(pid)}/status`, 'utf8');
  const kb = Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 'NaN');
  return kb / 1024;
}

/** Resets the peak, so the next reading is of what follows. */
function resetResidentPeak(pid: number): void {
  try {
    execFileSync('sh', ['-c', `echo 5 > /proc/${String(pid)}/clear_refs`]);
  } catch {
    // Without the right to reset it, the peak since start stands (an upper bound).
  }
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? Number.NaN;

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  installMemoryStorage();
  const server = await startNativeServer();
  try {
    configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main', fetch: loopbackClient(server.baseUrl) });
    localStorage.removeItem('quillmer-active-workspace');
    resetDbConnection();
    const raw = await getRawDbConnection();
    await raw.execute(
      'CREATE TABLE IF NOT EXISTS bench_sales (id TEXT PRIMARY KEY, business_id TEXT, order_no TEXT, customer TEXT, item TEXT, qty INTEGER, price_cents INTEGER, note TEXT, created_at TEXT)',
      [],
    );
    const file = join(server.dataDir, 'quillmer.db');
    // In slices, so no one statement holds the writer for long.
    while (statSync(file).size < TARGET_BYTES) {
      await raw.execute(
        `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999)
         INSERT INTO bench_sales SELECT lower(hex(randomblob(16))), 'biz-1', 'REC-' || (abs(random()) % 1000000),
           'Customer ' || (abs(random()) % 5000), 'Item ' || (abs(random()) % 800) || ' 500g pack', 1 + abs(random()) % 12,
           100 * (abs(random()) % 5000), 'paid cash at the counter, receipt printed', '2026-12-' || printf('%02d', 1 + abs(random()) % 28) || ' 10:00:00'
         FROM n`,
        [],
      );
      await raw.execute('PRAGMA wal_checkpoint(TRUNCATE)', []);
    }
    const dbBytes = statSync(file).size;

    const throughThePage = async () => {
      resetResidentPeak(server.pid);
      const start = performance.now();
      const answer = await invoke<{ data_b64: string; size: number }>('prepare_snapshot_upload', {});
      const bytes = decodeBase64(answer.data_b64);
      const ms = performance.now() - start;
      if (bytes.length !== answer.size || bytes[0] !== 0x1f || bytes[1] !== 0x8b) throw new Error('the package is not the gzip file it says');
      return { ms, size: answer.size, peak: residentPeakMiB(server.pid) };
    };
    const gzip = () => {
      const start = performance.now();
      const out = execFileSync('sh', ['-c', `gzip -6 -c '${file}' | wc -c`], { encoding: 'utf8' });
      const ms = performance.now() - start;
      return { ms, size: Number(out.trim()) };
    };
    const gzipPeakMiB = () => {
      const res = execFileSync('sh', ['-c', `/usr/bin/time -f %M gzip -6 -c '${file}' 2>&1 >/dev/null`], { encoding: 'utf8' });
      return Number(res.trim().split('\n').pop()) / 1024;
    };

    const timed = { page: [] as number[], gzip: [] as number[] };
    let page = { ms: 0, size: 0, peak: 0 };
    let gz = { ms: 0, size: 0 };
    // In turns, so a machine slowing down during the run weighs on both alike.
    for (let run = 0; run < RUNS; run += 1) {
      page = await throughThePage();
      timed.page.push(page.ms);
      gz = gzip();
      timed.gzip.push(gz.ms);
    }
    const pageMs = median(timed.page);
    const gzipMs = median(timed.gzip);
    const mib = (b: number) => (b / 1024 / 1024).toFixed(1);
    process.stdout.write(
      `\nsnapshot upload package of a ${mib(dbBytes)} MiB database: ${pageMs.toFixed(0)} ms median until its bytes are in the page (package ${mib(page.size)} MiB)` +
        `\n  gzip -6 of the same file: ${gzipMs.toFixed(0)} ms (${mib(gz.size)} MiB); the package takes ${(pageMs / gzipMs).toFixed(2)}× its time` +
        `\n  peak memory: the program ${page.peak.toFixed(0)} MiB resident during the call, gzip ${gzipPeakMiB().toFixed(1)} MiB\n`,
    );
  } finally {
    await server.stop();
  }
}

// The page's half alone: the upload's decode of a 60 MiB answer, beside Node's own base64 decoder.
const sampleB64 = Buffer.alloc(60 * 1024 * 1024, 7).toString('base64');
describe('snapshot package decoding', () => {
  bench("the upload's decode of 60 MiB", () => {
    if (decodeBase64(sampleB64).length !== 60 * 1024 * 1024) throw new Error('decode lost bytes');
  });
  bench('Buffer.from base64 of the same text (baseline)', () => {
    if (Buffer.from(sampleB64, 'base64').length !== 60 * 1024 * 1024) throw new Error('decode lost bytes');
  });
});
