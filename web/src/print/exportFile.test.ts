/**
 * Handing files over: the desktop way through the real binary's save
 * command (the bytes saved are the bytes given; a cancelled dialog writes
 * nothing and says nothing), and the Android bridge, share sheet, mobile
 * Downloads and browser download ways with stand-ins for what the page
 * would reach.
 */
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { startNativeServer, type NativeServer } from '../../test/native-server';
import { configureHost, invoke } from '../host';
import { bytesToBase64, exportFile, type ExportEnvironment } from './exportFile';

const server = startFileNativeServer();
silenceConsoleInEachTest();

interface Recorded {
  env: ExportEnvironment;
  calls: string[];
  downloads: { type: string; bytes: number[]; filename: string }[];
  alerts: string[];
}

/** A page with the given reach; commands go to the real binary unless `call` is given. */
function page(over: Partial<ExportEnvironment>): Recorded {
  const calls: string[] = [];
  const downloads: Recorded['downloads'] = [];
  const alerts: string[] = [];
  const env: ExportEnvironment = {
    native: false,
    mobile: false,
    callbackHost: {},
    alert: (text) => alerts.push(text),
    download: (blob, filename) => {
      void blob.arrayBuffer().then((b) => downloads.push({ type: blob.type, bytes: [...new Uint8Array(b)], filename }));
    },
    ...over,
    call: <T,>(command: string, args: Record<string, unknown>) => {
      calls.push(command);
      return (over.call ?? ((c: string, a: Record<string, unknown>) => invoke<T>(c, a)))(command, args);
    },
  };
  return { env, calls, downloads, alerts };
}

const settle = () => new Promise((r) => setTimeout(r, 10));
const downloadsDir = () => join(server().dataDir, '..', 'home', 'Downloads');

describe('on the desktop', () => {
  it('saves the very bytes given through the save dialog, then shows the file in its folder', async () => {
    const text = '\uFEFF"Name","Qty"\r\n"چائے","2"';
    const p = page({ native: true });
    expect(await exportFile(text, 'sales-summary.csv', 'text/csv', p.env)).toBe('saved');
    expect(p.calls).toEqual(['save_file_dialog', 'plugin:opener|reveal_item_in_dir']);
    expect(readFileSync(join(downloadsDir(), 'sales-summary.csv'))).toEqual(Buffer.from(text, 'utf8'));

    const binary = Uint8Array.from({ length: 300 }, (_, i) => (i * 7) % 256);
    expect(await exportFile(binary, 'stock.xlsx', 'application/octet-stream', page({ native: true }).env)).toBe('saved');
    expect([...readFileSync(join(downloadsDir(), 'stock.xlsx'))]).toEqual([...binary]);
    expect(p.downloads).toEqual([]);
  });

  describe('when the user cancels the dialog', () => {
    let cancelling: NativeServer;
    beforeAll(async () => {
      vi.stubEnv('QUILLMER_SAVE_DIALOG', 'cancel');
      cancelling = await startNativeServer();
      vi.unstubAllEnvs();
      configureHost({ baseUrl: cancelling.baseUrl, token: cancelling.token, window: 'main' });
    }, 60_000);
    afterAll(async () => {
      const first = server();
      configureHost({ baseUrl: first.baseUrl, token: first.token, window: 'main' });
      await cancelling.stop();
    });

    it('writes nothing, downloads nothing and says nothing', async () => {
      const p = page({ native: true });
      const errors = vi.spyOn(console, 'error');
      expect(await exportFile('"a"', 'report.csv', 'text/csv', p.env)).toBe('cancelled');
      await settle();
      expect(p.calls).toEqual(['save_file_dialog']);
      expect(p.downloads).toEqual([]);
      expect(errors).not.toHaveBeenCalled();
      const folder = join(cancelling.dataDir, '..', 'home', 'Downloads');
      expect(existsSync(folder) ? readdirSync(folder) : []).toEqual([]);
    });
  });

  it('falls back to the plain download when the dialog fails for another reason', async () => {
    const p = page({ native: true, call: () => Promise.reject(new Error('Dialog error: there is no window to show it in')) });
    expect(await exportFile('x', 'r.csv', 'text/csv', p.env)).toBe('downloaded');
    await settle();
    expect(p.downloads).toEqual([{ type: 'text/csv;charset=utf-8;', bytes: [0x78], filename: 'r.csv' }]);
  });
});

describe('on Android and phones', () => {
  /** An Android bridge that answers each save with the next answer given. */
  function android(...answers: string[]) {
    const saved: { filename: string; mimeType: string; base64: string }[] = [];
    const host: ExportEnvironment['callbackHost'] = {};
    const androidSave = (filename: string, mimeType: string, base64: string) => {
      saved.push({ filename, mimeType, base64 });
      const answer = answers.shift() ?? 'saved';
      setTimeout(() => host.__quillmerSaveFileDone?.(answer), 0);
    };
    return { saved, host, androidSave };
  }

  it('passes a 100 KB file through the bridge intact and removes its callback once answered', async () => {
    const bytes = Uint8Array.from({ length: 100 * 1024 }, (_, i) => (i * 31 + 7) % 256);
    const bridge = android('saved');
    const p = page({ native: true, mobile: true, androidSave: bridge.androidSave, callbackHost: bridge.host });
    expect(await exportFile(bytes, 'export.zip', 'application/zip', p.env)).toBe('saved');
    expect(bridge.saved).toHaveLength(1);
    expect([...Buffer.from(bridge.saved[0]?.base64 ?? '', 'base64')]).toEqual([...bytes]);
    expect(bridge.saved[0]?.base64).toBe(bytesToBase64(bytes));
    expect(bridge.host.__quillmerSaveFileDone).toBeUndefined();
    expect(p.calls).toEqual([]);
  });

  it.each([
    ['cancelled', 'cancelled', []],
    ['error', 'saved', ['save_binary_file']],
  ])('a bridge answer of %j ends as %j after %j', async (answer, outcome, calls) => {
    const bridge = android(answer);
    const p = page({ native: true, mobile: true, androidSave: bridge.androidSave, callbackHost: bridge.host, call: <T,>() => Promise.resolve('/storage/Download/r.csv' as T) });
    expect(await exportFile('a', 'r.csv', 'text/csv', p.env)).toBe(outcome);
    expect(p.calls).toEqual(calls);
    expect(p.alerts).toEqual(calls.length ? ['File saved to your Downloads folder:\n/storage/Download/r.csv'] : []);
  });

  it('shares a file on a phone browser; a share the user aborts ends quietly, another failure downloads', async () => {
    const shared: ShareData[] = [];
    const share = (data: ShareData) => {
      shared.push(data);
      return Promise.resolve();
    };
    expect(await exportFile('a,b', 'r.csv', 'text/csv', page({ mobile: true, share, canShare: () => true }).env)).toBe('shared');
    expect(shared[0]?.files?.[0]?.name).toBe('r.csv');
    // Without file sharing, text goes as text; binary goes on to the download.
    expect(await exportFile('a,b', 'r.csv', 'text/csv', page({ mobile: true, share, canShare: () => false }).env)).toBe('shared');
    expect(shared[1]).toEqual({ title: 'r.csv', text: 'a,b' });
    expect(await exportFile(new Uint8Array([1]), 'r.bin', 'application/octet-stream', page({ mobile: true, share, canShare: () => false }).env)).toBe('downloaded');

    const abort = Object.assign(new Error('Share canceled'), { name: 'AbortError' });
    const aborted = page({ mobile: true, share: () => Promise.reject(abort), canShare: () => true });
    expect(await exportFile('a', 'r.csv', 'text/csv', aborted.env)).toBe('cancelled');
    const broken = page({ mobile: true, share: () => Promise.reject(new Error('NotAllowedError')), canShare: () => true });
    expect(await exportFile('a', 'r.csv', 'text/csv', broken.env)).toBe('downloaded');
  });

  it('a plain browser downloads the file as UTF-8 text of its type', async () => {
    const p = page({});
    expect(await exportFile('é', 'r.csv', 'text/csv', p.env)).toBe('downloaded');
    await settle();
    expect(p.downloads).toEqual([{ type: 'text/csv;charset=utf-8;', bytes: [0xc3, 0xa9], filename: 'r.csv' }]);
    expect(p.calls).toEqual([]);
  });
});
