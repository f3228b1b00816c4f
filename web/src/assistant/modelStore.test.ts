/**
 * The model store against the real program and the fake model hub: a
 * download's progress reaching the store, a cancel leaving the tier paused
 * with its partial file, a resume asking only for the rest and finishing
 * with the whole file; a placed file showing as ready; a tier outside the
 * table never reaching the program; the graphics layers a load asks for.
 */
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startModelHost, type ModelHost } from '../../../tests/fakes/model-host';
import { installMemoryStorage } from '../../test/database';
import { startNativeServer, type NativeServer } from '../../test/native-server';
import { configureHost, invoke, listen } from '../host';
import { gpuLayersFor, useAiModelStore, type ProgressPayload } from './modelStore';
import { formatModelSize, tierRow, type AiTier } from './tiers';

installMemoryStorage();

const MODEL = Buffer.alloc(256 * 1024);
for (let i = 0; i < MODEL.length; i++) MODEL[i] = (i * 31 + 7) % 251;
const HELD_AT = 64 * 1024;

let host: ModelHost;
let server: NativeServer;
const offs: (() => void)[] = [];

beforeAll(async () => {
  host = await startModelHost(MODEL);
  server = await startNativeServer(undefined, { env: host.env });
  configureHost({ baseUrl: server.baseUrl, token: server.token, window: 'main' });
  offs.push(await listen<ProgressPayload>('ai:progress', (p) => { useAiModelStore.getState().onProgress(p); }));
  offs.push(await listen<{ tier: string }>('ai:download-done', (p) => void useAiModelStore.getState().onDownloadDone(p.tier)));
}, 60_000);

afterAll(async () => {
  for (const off of offs) off();
  await server.stop();
  await host.stop();
});

beforeEach(async () => {
  await useAiModelStore.getState().refreshStatus();
});

describe('download, cancel and resume', () => {
  it('shows progress, pauses on cancel with the partial kept, and resumes from where it stopped', async () => {
    host.setHoldAfter(HELD_AT);
    const store = useAiModelStore.getState;
    const first = store().downloadModel('standard');
    await expect.poll(() => store().tierStatus.standard.downloadedBytes, { timeout: 30_000 }).toBe(HELD_AT);
    const during = store().tierStatus.standard;
    expect(during).toMatchObject({ isDownloading: true, downloadPct: 25, totalBytes: MODEL.length });

    await store().cancelDownload();
    await first;
    await store().refreshStatus();
    expect(store().tierStatus.standard).toMatchObject({ exists: false, incomplete: true, isDownloading: false, downloadPct: 0 });
    expect(store().error).toBeNull();
    expect(readFileSync(join(server.dataDir, 'ai', 'standard.gguf.tmp')).length).toBe(HELD_AT);

    host.setHoldAfter(null);
    await store().downloadModel('standard');
    await expect.poll(() => store().tierStatus.standard.exists, { timeout: 30_000 }).toBe(true);
    expect(store().tierStatus.standard).toMatchObject({ size: MODEL.length, incomplete: false, isDownloading: false });
    expect(readFileSync(join(server.dataDir, 'ai', 'standard.gguf')).equals(MODEL)).toBe(true);
    // The resume asked only for what the partial file lacked, at the table's own address on the mirror.
    expect(host.ranges.slice(-2)).toEqual(['', `bytes=${HELD_AT}-`]);
    expect(host.paths.at(-1)).toBe(new URL(tierRow('standard')?.url ?? '').pathname);
  }, 90_000);
});

describe('tier files', () => {
  it('shows a model file placed in the data folder as on disk, and its removal as not installed', async () => {
    mkdirSync(join(server.dataDir, 'ai'), { recursive: true });
    writeFileSync(join(server.dataDir, 'ai', 'max.gguf'), Buffer.alloc(3000));
    const store = useAiModelStore.getState;
    await store().refreshStatus();
    expect(store().tierStatus.max).toMatchObject({ exists: true, size: 3000, incomplete: false });
    await store().deleteModel('max');
    expect(existsSync(join(server.dataDir, 'ai', 'max.gguf'))).toBe(false);
    expect(store().tierStatus.max.exists).toBe(false);
  });

  it.each(['../../secrets', 'LITE', 'medium'])('never sends the tier %j, which is not in the table', async (tier) => {
    const asked = host.paths.length;
    const store = useAiModelStore.getState;
    await store().downloadModel(tier as AiTier);
    expect(store().error).toBe(`Unknown model tier '${tier}'.`);
    await expect(store().deleteModel(tier as AiTier)).rejects.toThrow(`Unknown model tier '${tier}'.`);
    expect(host.paths.length).toBe(asked);
    expect(await invoke('get_ai_status', {})).toMatchObject({ downloading_tier: null });
  });

  it('fails a load of a tier with no file with the program\'s text, on that tier', async () => {
    const store = useAiModelStore.getState;
    await store().loadModel('lite');
    expect(store()).toMatchObject({ error: "Model 'lite' not downloaded yet.", selectedTier: 'lite', isLoading: false, loadedTier: null });
  });
});

describe('gpuLayersFor', () => {
  const gpu = { ramTotalMb: 8192, cpuName: 'x', cpuCores: 4, hasGpu: true, gpuName: 'NVIDIA' };
  it.each([
    [true, gpu, 999],
    [true, { ...gpu, hasGpu: false }, 0],
    [false, gpu, 0],
    [true, null, 0],
  ] as const)('switch %s on %j asks for %i layers', (useGpu, info, layers) => {
    expect(gpuLayersFor(useGpu, info)).toBe(layers);
  });
});

describe('formatModelSize', () => {
  it.each([
    [0, '0 B'],
    [1_073_741_824, '1.00 GB'],
    [2 * 1024 ** 3, '2.00 GB'],
    [524_288_000, '500.0 MB'],
    [512 * 1024 ** 2, '512.0 MB'],
    [1024 ** 3 - 1, '1024.0 MB'],
    [4_928_307_200, '4.59 GB'],
  ])('writes %i bytes as %s', (bytes, text) => {
    expect(formatModelSize(bytes)).toBe(text);
  });
});
