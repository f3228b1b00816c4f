/**
 * Realtime sync as a person sees it: two devices of one business, each its
 * own binary, data folder and Chromium page, in realtime mode through the
 * fake sync server. An item saved on device A (the moment its editor closes
 * on the committed save, on A's page clock) until its SKU is on device B's
 * item list (on B's page clock; both clocks read the same system time),
 * median and 95th percentile, beside one HTTP round trip to the sync server
 * (the pull of that very event) plus one native apply of the same event on
 * B's program (its ids made new, so it is applied, not skipped), from the
 * same run.
 *
 * What lies between by design: the push waits 800 ms after a capture for
 * more to come, and B's catalogue gathers change notices for 250 ms before
 * it reloads.
 *
 * Run: cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/syncRealtime.bench.ts
 * (QUILLMER_BIN picks the native binary, QUILLMER_CHROMIUM the browser).
 */
import { randomUUID } from 'node:crypto';
import type { Page } from 'playwright-core';
import { bench, describe } from 'vitest';
import { fillItem, itemEditor, openNewItem, openOwnDevice, type OwnDevice } from '../e2e/browser.ts';
import { bringUpSyncDevice, type SyncDevice } from '../e2e/syncDevices.ts';
import { startFakeSyncServer, type FakeSyncServer, type StoredEvent } from '../tests/fakes/sync-server/index.ts';
import { callHttp, type HttpTarget } from '../web/src/host/http.ts';
import { readPullReply } from '../web/src/sync/protocol.ts';
import { loopbackClient } from '../web/test/loopback-client.ts';

const BUSINESS_ID = '9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a';
const WARM_UPS = 2;
const SAMPLES = 20;
const WAIT_MS = 30_000;
const UUID = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/g;

const median = (xs: readonly number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? Number.NaN;
const p95 = (xs: readonly number[]) => [...xs].sort((a, b) => a - b)[Math.max(0, Math.ceil(xs.length * 0.95) - 1)] ?? Number.NaN;

type Device = SyncDevice;

const bringUp = (fake: FakeSyncServer, own: OwnDevice, deviceId: string, userId: string): Promise<Device> =>
  bringUpSyncDevice(fake, own, { businessId: BUSINESS_ID, businessName: 'Two Shops', deviceId, userId, realtime: true });

/** On B's page: the time, since the epoch, at which the text first stands in the page. */
function whenShown(page: Page, text: string): Promise<number> {
  return page.evaluate(
    ({ text, limit }) =>
      new Promise<number>((resolve, reject) => {
        const seen = () => document.body.textContent?.includes(text) === true;
        const observer = new MutationObserver(() => {
          if (!seen()) return;
          observer.disconnect();
          resolve(performance.timeOrigin + performance.now());
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        setTimeout(() => {
          observer.disconnect();
          reject(new Error(`"${text}" not shown within ${String(limit)} ms`));
        }, limit);
        if (seen()) {
          observer.disconnect();
          reject(new Error(`"${text}" was shown before the save`));
        }
      }),
    { text, limit: WAIT_MS },
  );
}

/** On A's page: arms a watch for the editor leaving the page; answers when armed. The time is read by `editorClosedAt`. */
async function watchEditorClose(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __editorClosedAt?: Promise<number> };
    w.__editorClosedAt = new Promise<number>((resolve) => {
      const observer = new MutationObserver(() => {
        if (document.querySelector('[data-variant-editor]')) return;
        observer.disconnect();
        resolve(performance.timeOrigin + performance.now());
      });
      observer.observe(document.body, { subtree: true, childList: true });
    });
  });
}

const editorClosedAt = (page: Page) => page.evaluate(() => (window as unknown as { __editorClosedAt: Promise<number> }).__editorClosedAt);

/** One item saved on A and seen on B: answers the latency in milliseconds. */
async function oneSample(a: Device, b: Device, n: number): Promise<{ ms: number; sku: string }> {
  // Upper case, as the editor keeps a SKU.
  const sku = `RT-${String(n).padStart(3, '0')}-${randomUUID().slice(0, 4).toUpperCase()}`;
  await openNewItem(a.page);
  await fillItem(a.page, { name: `Realtime Tea ${String(n)}`, sku, price: '100' });
  await watchEditorClose(a.page);
  const shown = whenShown(b.page, sku);
  // A click waits for the button to take clicks.
  await itemEditor(a.page).locator('[data-save]').click();
  const [closed, seen] = await Promise.all([editorClosedAt(a.page), shown]);
  return { ms: seen - closed, sku };
}

/** The event A pushed for the item with this SKU. */
function pushedEventOf(fake: FakeSyncServer, sku: string): StoredEvent {
  const found = fake.events(BUSINESS_ID).find((e) => e.entity_type === 'products' && e.payload.includes(`"${sku}"`)) ??
    fake.events(BUSINESS_ID).find((e) => e.payload.includes(`"${sku}"`));
  if (!found) throw new Error(`no pushed event carries ${sku}`);
  return found;
}

/** The same event under new ids (the business's own kept), so that B applies it again instead of skipping it. */
function rekeyed(event: StoredEvent): StoredEvent {
  const fresh = new Map<string, string>();
  const swap = (text: string) =>
    text.replace(UUID, (id) => {
      if (id === BUSINESS_ID) return id;
      const next = fresh.get(id) ?? randomUUID();
      fresh.set(id, next);
      return next;
    });
  return { ...event, id: randomUUID(), entity_id: swap(event.entity_id), payload: swap(event.payload) };
}

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  const fake = await startFakeSyncServer();
  fake.addBusiness(BUSINESS_ID);
  fake.setSeeded(BUSINESS_ID, true);
  const opened = await Promise.all([openOwnDevice(), openOwnDevice()]);
  try {
    const [ownA, ownB] = opened;
    if (!ownA || !ownB) throw new Error('two devices expected');
    const a = await bringUp(fake, ownA, 'DEV-A-bench-00000001', 'u-owner-a');
    const b = await bringUp(fake, ownB, 'DEV-B-bench-00000002', 'u-owner-b');
    const deadline = Date.now() + WAIT_MS;
    while (fake.socketCount(BUSINESS_ID) < 2) {
      if (Date.now() > deadline) throw new Error('the two realtime sockets did not connect');
      await new Promise((done) => setTimeout(done, 50));
    }

    const latencies: number[] = [];
    const skus: string[] = [];
    for (let i = 0; i < WARM_UPS + SAMPLES; i += 1) {
      const { ms, sku } = await oneSample(a, b, i);
      if (i < WARM_UPS) continue;
      latencies.push(ms);
      skus.push(sku);
    }

    // One round trip and one apply per saved item, each of its own event.
    const target: HttpTarget = { baseUrl: b.server.baseUrl, token: b.server.token, label: 'main', fetch: loopbackClient(b.server.baseUrl) };
    const trips: number[] = [];
    const applies: number[] = [];
    const both: number[] = [];
    for (const sku of skus) {
      const event = pushedEventOf(fake, sku);
      const start = performance.now();
      const reply = await fetch(`${fake.url}/api/sync/events?after=${String(event.server_seq - 1)}&limit=1`, { headers: { Authorization: `Bearer ${b.token}` } });
      const page = (await reply.json()) as { events: StoredEvent[] };
      const tripped = performance.now();
      const pulled = page.events[0];
      if (pulled?.id !== event.id) throw new Error(`the pull after ${String(event.server_seq - 1)} did not list ${event.id}`);
      const outcome = (await callHttp(target, 'apply_sync_events', { events: [rekeyed(pulled)], myDeviceId: b.deviceId, workspace: 'own' })) as { applied: number };
      const end = performance.now();
      if (outcome.applied !== 1) throw new Error(`the native apply answered ${JSON.stringify(outcome)}`);
      trips.push(tripped - start);
      applies.push(end - tripped);
      both.push(end - start);
    }
    for (const d of [a, b]) if (d.problems.length > 0) throw new Error(`the page reported: ${d.problems.join(' | ')}`);

    const baseline = median(both);
    process.stdout.write(
      `\nrealtime sync, item saved on A until shown on B (${String(SAMPLES)} items, after ${String(WARM_UPS)} warm-ups): ` +
        `median ${median(latencies).toFixed(0)} ms, p95 ${p95(latencies).toFixed(0)} ms` +
        `\n  beside one HTTP round trip to the sync server plus one native apply of the same event: median ${baseline.toFixed(1)} ms` +
        ` (round trip ${median(trips).toFixed(1)} ms, apply ${median(applies).toFixed(1)} ms)` +
        `\n  ratio: median ${(median(latencies) / baseline).toFixed(0)}×, p95 ${(p95(latencies) / baseline).toFixed(0)}×` +
        ` (of which 800 ms is the push's wait for more and 250 ms the list's gathering of notices)\n`,
    );
  } finally {
    await Promise.all(opened.map((d) => d.close()));
    await fake.stop();
  }
}

// What B reads of each nudge's pull, without the network: the engine's reading of a one-event page beside a bare JSON.parse.
const onePage = JSON.stringify({
  events: [{ id: 'ev-1', business_id: BUSINESS_ID, device_id: 'other', seq: 1, server_seq: 1, schema_version: 51, parent_event_id: null, entity_type: 'products', entity_id: 'p-1', op: 'INSERT', payload: '{"statements":[]}', applied_at: '2026-12-01 10:00:00', server_at: '2026-12-01 10:00:01' }],
  latest_server_seq: 1,
});
describe('reading a nudge\'s pull', () => {
  bench('readPullReply of a one-event page', () => {
    if (readPullReply(onePage).events.length !== 1) throw new Error('one event expected');
  });
  bench('JSON.parse of the same page (baseline)', () => {
    if ((JSON.parse(onePage) as { events: unknown[] }).events.length !== 1) throw new Error('one event expected');
  });
});
