/**
 * Paying a 20-line sale at the counter over 20,000 items, in Chromium against
 * `--serve`: from the click on the cart's cash button to the paint of the
 * first frame showing the completed sale's receipt, beside the sale's own
 * writes (the calls of its transaction, first one sent to last one answered,
 * on the page's socket) and a blank page's frame in the same run. Target:
 * within 60 ms and within 8× of the writes.
 *
 * Run: cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/payReceipt.bench.ts
 * (QUILLMER_BIN picks the native binary, QUILLMER_CHROMIUM the browser).
 */
import { bench, describe } from 'vitest';
import { openOwnDevice, reload, seedCounterItems, seedSignedInOwner } from '../e2e/browser.ts';
import { blankFrame, INSTALL_UNTIL_PAINTED, median, ms } from './paint.ts';

const ITEMS = 20_000;
const LINES = 20;
const RUNS = 7;

/** Every call on the page's socket, sent and answered: `window.__calls`. */
const WATCH_CALLS = () => {
  const calls: { id: number; cmd: string; sent: number; answered?: number }[] = [];
  const byId = new Map<number, (typeof calls)[number]>();
  Object.assign(window, { __calls: calls });
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (this: WebSocket, data) {
    const text = typeof data === 'string' ? data : new TextDecoder().decode(new Uint8Array(data as ArrayBuffer).slice(0, 200)).split('\n')[0] ?? '';
    const head = /"id":(\d+),"cmd":"([^"]+)"/.exec(text);
    if (head) {
      const call = { id: Number(head[1]), cmd: head[2] ?? '', sent: performance.now() };
      calls.push(call);
      byId.set(call.id, call);
    }
    send.call(this, data);
  };
  // Answers are timed by a listener added before the page's own, so their handling is not counted in.
  const Native = WebSocket;
  window.WebSocket = class extends Native {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      this.addEventListener('message', (message: MessageEvent) => {
        const at = performance.now();
        const body = typeof message.data === 'string' ? message.data : new TextDecoder().decode(new Uint8Array(message.data as ArrayBuffer).slice(0, 200));
        const id = /^\{"id":(\d+)/.exec(body);
        const call = id ? byId.get(Number(id[1])) : undefined;
        if (call) call.answered = at;
      });
    }
  };
};

// Benchmark mode runs no hooks: the figures are measured here, once.
{
  const device = await openOwnDevice();
  try {
    const { page, server } = device;
    await page.setViewportSize({ width: 1366, height: 768 });
    page.setDefaultTimeout(120_000);
    await page.addInitScript(WATCH_CALLS);
    await page.goto(server.launchUrl);
    await page.locator('[data-device-setup]').waitFor();
    const now = '2026-01-01 09:00:00';
    const user = { id: 'u-bench', name: 'Bench Owner', role: 'admin' };
    const deviceId = await seedSignedInOwner(page, { businessId: 'bench-business', businessName: 'Bench Traders', user, now });
    await seedCounterItems(page, { businessId: 'bench-business', deviceId, userId: user.id, count: ITEMS, now });
    await page.evaluate(() => { window.location.hash = '#/pos'; });
    await reload(page);
    const whole = `[data-slot="pos-cards"][data-cards-total="${String(ITEMS)}"]`;
    await page.locator(`${whole} [data-card]`).nth(LINES - 1).waitFor();
    await page.evaluate(INSTALL_UNTIL_PAINTED);

    const fillCart = async () => {
      for (let i = 0; i < LINES; i += 1) {
        await page.locator(`${whole} [data-card]`).nth(i).click();
        await page.locator('[data-cart-line]').nth(i).waitFor();
      }
    };
    const pay = () =>
      page.evaluate(() => {
        const w = window as unknown as { __calls: { cmd: string; sent: number; answered?: number }[]; __untilPainted: (t: () => boolean, s: number) => Promise<number> };
        const button = document.querySelector<HTMLButtonElement>('[data-tender="cash"]');
        const from = w.__calls.length;
        const start = performance.now();
        button?.click();
        return w.__untilPainted(() => document.querySelector('[data-completed-sale] [data-receipt-totals]') !== null, start).then((took) => {
          const calls = w.__calls.slice(from).map((c) => ({ cmd: c.cmd, sent: c.sent - start, answered: (c.answered ?? Number.NaN) - start }));
          return { took, calls };
        });
      });

    const took: number[] = [];
    const writes: number[] = [];
    const firstCall: number[] = [];
    let shown = '';
    for (let run = 0; run <= RUNS; run += 1) {
      await fillCart();
      const { took: t, calls } = await pay();
      // The sale's transaction: from its first call sent to the answer of its last.
      const tx = calls.filter((c) => c.cmd.startsWith('plugin:sql|tx_'));
      const first = tx[0];
      const last = tx.reduce((end, c) => Math.max(end, c.answered), Number.NEGATIVE_INFINITY);
      if (run > 0) {
        took.push(t);
        if (first) writes.push(last - first.sent);
        firstCall.push(calls[0]?.sent ?? Number.NaN);
      } else {
        shown = calls.map((c) => `${c.cmd} ${ms(c.sent)}→${ms(c.answered)}`).join(', ');
      }
      await page.locator('[data-new-sale]').click();
      await page.locator('[data-completed-sale]').waitFor({ state: 'detached' });
    }
    const blank = await blankFrame(device.browser.context);
    const pay50 = median(took);
    const write50 = median(writes);
    const lines = [
      `\npay to receipt, ${String(LINES)} lines at ${String(ITEMS)} items in Chromium (median of ${String(RUNS)}; a blank page's frame ${ms(blank.frame)} ms, its input to paint ${ms(blank.change)} ms):`,
      `  the first sale's calls (ms from the click): ${shown}`,
      `  cash button to the receipt painted: ${ms(pay50)} ms (target 60) = ${(pay50 / blank.frame).toFixed(2)} frames`,
      `  the sale's writes: ${ms(write50)} ms; pay to receipt ${(pay50 / write50).toFixed(2)}× the writes (target 8×)`,
      `  the click to the first call sent: ${ms(median(firstCall))} ms\n`,
    ];
    // The runner keeps a passing file's console lines to itself: the figures go straight to the terminal.
    process.stdout.write(lines.join('\n'));
  } finally {
    await device.close();
  }
}

// The receipt's own share: its lines of a 20-line cart, as each sale builds them.
const { receiptLines } = await import('../web/src/pos/sale/checkout.ts');
const cart = Array.from({ length: LINES }, (_, i) => ({ variant_id: `v-${String(i)}`, name: `Item ${String(i)}`, price_cents: 10_000 + i, qty: 1 + (i % 3), tax_rate_bps: null, tax_amount_cents: null })) as unknown as Parameters<typeof receiptLines>[0];
const noPromotion = { lineDiscounts: [], freeLines: [], applied: [], billPromotion: null, billDiscountCents: 0 } as unknown as Parameters<typeof receiptLines>[1];
describe('the receipt lines of a 20-line sale', () => {
  bench('receiptLines', () => {
    receiptLines(cart, noPromotion, () => null);
  });
  bench('the lines alone copied (baseline)', () => {
    cart.map((line) => ({ ...line }));
  });
});
