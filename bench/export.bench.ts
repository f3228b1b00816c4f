/**
 * Handing a 10 MB file to the desktop save dialog (target: under 2 s),
 * through `exportFile` over the loopback transport, the bytes sent as bytes
 * after the call's other arguments, against the same bytes written to a file
 * natively in the same run; beside it, the same file sent as the JSON number
 * list the command also takes (the form exports had before). The loopback server answers the dialog with a place in its Downloads
 * folder, so nothing waits for a person.
 *
 * Run: cd web && npx vitest bench --run --dir .. ../bench/export.bench.ts
 * (QUILLMER_BIN picks the native binary, as for the front-end tests).
 */
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bench, describe } from 'vitest';
import { installMemoryStorage } from '../web/test/database';
import { startNativeServer } from '../web/test/native-server';
import { configureHost, invoke } from '../web/src/host';
import { framedMessage, numberList } from '../web/src/host/framing';
import { exportFile, type ExportEnvironment } from '../web/src/print/exportFile';

const SIZE = 10 * 1024 * 1024;
const TARGET_MS = 2_000;
const RUNS = 3;

const bytes = Uint8Array.from({ length: SIZE }, (_, i) => (i * 2654435761) >>> 24);

const desktop: ExportEnvironment = {
  native: true,
  mobile: false,
  callbackHost: {},
  call: (command, args) => invoke(command, args),
  alert: () => undefined,
  download: () => {
    throw new Error('the save dialog was expected to save the file');
  },
};

async function best(work: () => Promise<unknown> | unknown): Promise<number> {
  let fastest = Infinity;
  for (let i = 0; i < RUNS; i += 1) {
    const start = performance.now();
    await work();
    fastest = Math.min(fastest, performance.now() - start);
  }
  return fastest;
}

// Benchmark mode runs no hooks: the figures are measured here, once, before the benches register.
{
  installMemoryStorage();
  const server = await startNativeServer();
  const scratch = mkdtempSync(join(tmpdir(), 'quillmer-export-bench-'));
  try {
    configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main' });
    const saved = join(server.dataDir, '..', 'home', 'Downloads', 'export-bench.bin');
    const dialogMs = await best(() => exportFile(bytes, 'export-bench.bin', 'application/octet-stream', desktop));
    if (!readFileSync(saved).equals(Buffer.from(bytes))) throw new Error('the saved file differs from the bytes given');
    const nativeMs = await best(() => {
      writeFileSync(join(scratch, 'direct.bin'), bytes);
    });
    const listMs = await best(() => invoke('save_file_dialog', { filename: 'export-bench-list.bin', bytes: numberList(bytes) }));
    console.log(
      `\nexport: ${dialogMs.toFixed(0)} ms for ${SIZE / 1024 / 1024} MB through the save dialog` +
        ` = ${(dialogMs / TARGET_MS).toFixed(2)} of the ${TARGET_MS} ms target; ${(dialogMs / nativeMs).toFixed(1)}× writing the same bytes directly (${nativeMs.toFixed(1)} ms);` +
        ` as a number list ${listMs.toFixed(0)} ms (${(listMs / nativeMs).toFixed(1)}×)\n`,
    );
  } finally {
    rmSync(scratch, { recursive: true, force: true });
    await server.stop();
  }
}

describe('export', () => {
  const megabyte = bytes.subarray(0, 1024 * 1024);
  bench('1 MB framed as bytes after the arguments', () => {
    framedMessage({ key: 'bytes', bytes: megabyte, rest: { filename: 'x.bin' } });
  });
  bench('1 MB as the JSON number list (baseline)', () => {
    JSON.stringify({ filename: 'x.bin', bytes: numberList(megabyte) });
  });
});
