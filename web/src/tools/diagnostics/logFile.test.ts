/**
 * The diagnostics log file against the real binary: its name, the header
 * line and the entries, the plain file when the web view cannot compress,
 * the gzip file when it can, secrets staying redacted, and the text lines
 * Copy puts on the clipboard.
 */
import { gunzipSync } from 'node:zlib';
import { beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { freshCatalogueDatabase, TEST_BUSINESS_ID, TEST_DEVICE_ID } from '../../catalogue/testing';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { logError, logInfo, logWarn, type LogEntry } from '../../diagnostics';
import { buildLogFile, entriesToText, logFileName, type LogFileEnvironment } from './logFile';

startFileNativeServer();
silenceConsoleInEachTest();

const AT = new Date('2026-02-03T04:05:06.789Z'); // 09:05 in Karachi

const plainEnv = (over: Partial<LogFileEnvironment> = {}): LogFileEnvironment => ({
  now: () => AT,
  hostVersion: () => Promise.resolve('1.0.0'),
  ...over,
});

beforeEach(async () => {
  await freshCatalogueDatabase(switchToMigratedDatabase);
  useBusinessSettingsStore.setState({ businessName: 'City Corner Store', classification: 'retail' });
});

describe('logFileName', () => {
  it.each([
    ['City Corner Store', 'quillmer-log_city-corner-store_2026-02-03_09-05.jsonl'],
    ['  ***Al Noor  Pharmaceutical & Distributors***', 'quillmer-log_al-noor-pharmaceutical-d_2026-02-03_09-05.jsonl'],
    ['', 'quillmer-log_quillmer_2026-02-03_09-05.jsonl'],
  ])('names the file of %j', (name, expected) => {
    expect(logFileName(name, AT)).toBe(expected);
  });
});

describe('buildLogFile', () => {
  it('writes the header line, then every entry oldest first, as plain JSON lines without a compression stream', async () => {
    logInfo('sale', 'first line');
    logWarn('sync', 'second line');
    const file = await buildLogFile(plainEnv());
    expect(file).toMatchObject({ filename: 'quillmer-log_city-corner-store_2026-02-03_09-05.jsonl', mimeType: 'application/x-ndjson', gzipped: false });
    const text = await file.blob.text();
    expect(text.endsWith('\n')).toBe(true);
    const lines = text.trimEnd().split('\n').map((l) => JSON.parse(l) as Record<string, unknown>);
    const meta = (lines[0] as { _meta: Record<string, unknown> })._meta;
    expect(Object.keys(lines[0] ?? {})).toEqual(['_meta']);
    expect(Object.keys(meta)).toEqual(['type', 'v', 'exportedAt', 'timezone', 'entries', 'counts', 'app', 'device', 'business', 'sync']);
    expect(meta).toMatchObject({
      type: 'quillmer-diagnostics',
      v: 1,
      exportedAt: '2026-02-03T04:05:06.789Z',
      timezone: 'Asia/Karachi',
      entries: lines.length - 1,
      app: { version: '1.0.0', lanMode: 'standalone', platform: 'web', dev: false, logStore: 'memory-only' },
      device: { id: TEST_DEVICE_ID },
      business: { id: TEST_BUSINESS_ID, name: 'City Corner Store', type: 'retail' },
      sync: { enabled: false, pendingPush: 0, quarantined: 0, quarantinedByTable: {} },
    });
    const counts = meta.counts as Record<'debug' | 'info' | 'warn' | 'error', number>;
    expect(Object.keys(counts)).toEqual(['debug', 'info', 'warn', 'error']);
    expect(counts.debug + counts.info + counts.warn + counts.error).toBe(meta.entries);
    const entries = lines.slice(1);
    expect(entries.every((e) => !('id' in e))).toBe(true);
    const msgs = entries.map((e) => e.msg);
    expect(msgs.indexOf('first line')).toBeLessThan(msgs.indexOf('second line'));
    expect(file.bytes).toBe(file.blob.size);
  });

  it('compresses with gzip when it can, and falls back to the plain file when compression fails', async () => {
    const gzip = (blob: Blob) => new Response(blob.stream().pipeThrough(new CompressionStream('gzip'))).blob();
    const file = await buildLogFile(plainEnv({ compress: gzip }));
    expect(file).toMatchObject({ filename: 'quillmer-log_city-corner-store_2026-02-03_09-05.jsonl.gz', mimeType: 'application/gzip', gzipped: true });
    const text = gunzipSync(Buffer.from(await file.blob.arrayBuffer())).toString('utf8');
    expect(JSON.parse(text.split('\n')[0] ?? '')).toHaveProperty('_meta.type', 'quillmer-diagnostics');

    const failing = await buildLogFile(plainEnv({ compress: () => Promise.reject(new Error('no')) }));
    expect(failing).toMatchObject({ mimeType: 'application/x-ndjson', gzipped: false });
    expect(failing.filename.endsWith('.jsonl')).toBe(true);
  });

  it('keeps secrets out of the file and falls back to the release version when the host cannot tell', async () => {
    logError('lan', 'pairing failed with pin=482913', { sessionToken: 'tok-5f3a9c', url: 'http://127.0.0.1:5000/#token=abcdef123' });
    const file = await buildLogFile(plainEnv({ hostVersion: () => Promise.reject(new Error('no host')) }));
    const text = await file.blob.text();
    expect(text).toContain('pairing failed');
    for (const secret of ['482913', 'tok-5f3a9c', 'abcdef123']) expect(text).not.toContain(secret);
    const meta = (JSON.parse(text.split('\n')[0] ?? '') as { _meta: { app: { version: string } } })._meta;
    expect(meta.app.version).toMatch(/^\d+\.\d+\.\d+$/);
  });
});

describe('entriesToText', () => {
  const at = new Date('2026-02-03T09:05:06+05:00').getTime();
  const entry = (over: Partial<LogEntry>): LogEntry => ({ ts: at, lvl: 'info', scope: 'pos', msg: 'sale saved', sid: 's', ...over });
  const circular: Record<string, unknown> = {};
  circular.self = circular;

  it.each([
    ['an info line padded to five', entry({}), '03/02/2026 09:05:06 INFO  [pos] sale saved'],
    ['an error line', entry({ lvl: 'error' }), '03/02/2026 09:05:06 ERROR [pos] sale saved'],
    ['repeats and text data', entry({ rep: 3, data: 'drawer' }), '03/02/2026 09:05:06 INFO  [pos] sale saved (+3 repeats) drawer'],
    ['object data as JSON', entry({ data: { n: 1 } }), '03/02/2026 09:05:06 INFO  [pos] sale saved {"n":1}'],
    ['data of 5,000 characters cut at 600', entry({ data: 'x'.repeat(5000) }), `03/02/2026 09:05:06 INFO  [pos] sale saved ${'x'.repeat(600)}…`],
    ['data that cannot be serialised left out', entry({ data: circular }), '03/02/2026 09:05:06 INFO  [pos] sale saved'],
  ])('writes %s', (_case, e, expected) => {
    expect(entriesToText([e])).toBe(expected);
  });

  it('joins the lines in the order given, with no final line break', () => {
    expect(entriesToText([entry({ msg: 'b' }), entry({ msg: 'a' })])).toBe('03/02/2026 09:05:06 INFO  [pos] b\n03/02/2026 09:05:06 INFO  [pos] a');
  });
});
