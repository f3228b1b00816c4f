/**
 * What a user feels of the two transports, each figure beside its baseline
 * from the same run:
 * - the round trip of a command that does nothing ("cancel_ai_query") and of
 *   a one-row read ("plugin:sql|select" of SELECT 1 on the open encrypted
 *   database), measured inside the page with performance.now(): in Chromium
 *   on `--serve` (over the page's socket, as the front end makes them, and
 *   as fetch POSTs, the route it falls back to), twenty calls at once over
 *   each, and in the
 *   WebKitGTK window under Xvfb (its message channel). Beside them: the same
 *   calls from a native keep-alive client against `--serve`, and the floor of
 *   each page's channel (a keep-alive server answering at once, fetched from
 *   the same Chromium; the window's echo channel);
 * - the cold start from launch to the application's own PIN pad of the
 *   sign-in screen on a data folder set up once (the one a signed-out start
 *   draws ahead of it comes sooner: bench/pinPad.bench.ts), beside the binary's time to its "Serving" line and a
 *   blank page load in the same browser (Chromium), and beside the window's
 *   time to its page starting to load (the window);
 * - the calls the page made before its PIN pad showed (Chromium): how many,
 *   and how many of them were one after another (a call that starts while
 *   none is in flight begins a new round: the page waited for the one before
 *   it), with the commands of each round.
 *
 * Run: cd e2e && npx vitest bench --run --silent=false --dir .. ../bench/transports.bench.ts
 * (--silent=false: the e2e runner otherwise keeps what a passing file prints
 * to itself; QUILLMER_BIN picks the native binary, QUILLMER_CHROMIUM the
 * browser; QUILLMER_BASELINE_BIN, when given, is another build whose fetch
 * round trips are measured in the same run, between two of this build's, on
 * the same data folder and browser).
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { bench, describe } from 'vitest';
import { openBrowser, setUpDeviceThroughScreens, type Browser } from '../e2e/browser.ts';
import { callHttp, type HttpTarget } from '../web/src/host/http.ts';
import { loopbackClient } from '../web/test/loopback-client.ts';
import { nativeBinaryPath, startNativeServer, type NativeServer } from '../web/test/native-server.ts';

const COLD_STARTS = 5;
const BATCHES = 20;
const PER_BATCH = 50;
// The application's own pad: the one a signed-out start draws ahead of it takes digits before the database
// is open, and the round trips measured from here ask the database.
const PAD = '[data-pin-pad="ready"]:not([data-pin-pad-early])';
const ADMIN = { businessName: 'Bench Traders', name: 'Bench Owner', pin: '24680' };
const SELECT_ARGS = { db: 'sqlite:quillmer.db', query: 'SELECT 1 AS one', values: [] };

const median = (xs: number[]): number => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[sorted.length >> 1] ?? Number.NaN;
};

// ---- what runs inside the pages (plain script text: both browsers run it as written)

/**
 * The median, over batches, of the mean time of one call: the mean of a batch
 * stays sound where a page's clock is coarse.
 */
const PAGE_MEASURE = `
const measureCalls = async (call, batches, perBatch) => {
  for (let i = 0; i < perBatch; i++) await call();
  const means = [];
  for (let b = 0; b < batches; b++) {
    const start = performance.now();
    for (let i = 0; i < perBatch; i++) await call();
    means.push((performance.now() - start) / perBatch);
  }
  means.sort((x, y) => x - y);
  return means[means.length >> 1];
};
const checkOneRow = (rows) => {
  if (!Array.isArray(rows) || rows.length !== 1 || rows[0].one !== 1) throw new Error('SELECT 1 answered ' + JSON.stringify(rows));
};
`;

/**
 * Notes the first frame with the PIN pad in the page, on the page's clock
 * since the epoch: installed at document start, it looks once a frame.
 */
const PAD_WATCH = `
window.__benchPad = new Promise((resolve) => {
  const look = () => {
    if (document.querySelector(${JSON.stringify(PAD)})) resolve({ origin: performance.timeOrigin, at: performance.timeOrigin + performance.now(), now: performance.now() });
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
});
`;

/**
 * Notes every call the page makes through fetch or its socket, with its
 * start and end on the page's clock (the end once the answer's body is read,
 * as the front end reads it). Installed at document start.
 */
const CALL_WATCH = `
window.__benchCalls = [];
const pageFetch = window.fetch.bind(window);
window.fetch = async (input, init) => {
  const url = typeof input === 'string' ? input : input.url;
  const at = url.indexOf('/ipc/');
  if (at < 0) return pageFetch(input, init);
  const call = { name: decodeURIComponent(url.slice(at + 5)), start: performance.now(), end: Infinity };
  window.__benchCalls.push(call);
  try {
    const response = await pageFetch(input, init);
    const body = await response.text();
    return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
  } finally {
    call.end = performance.now();
  }
};
// The page's socket: each call sent, and its answer by id.
const PageWebSocket = window.WebSocket;
window.WebSocket = class extends PageWebSocket {
  constructor(...args) {
    super(...args);
    this.benchStarted = new Map();
    this.addEventListener('message', (message) => {
      try {
        const answer = JSON.parse(message.data);
        const call = this.benchStarted.get(answer.id);
        if (call) { call.end = performance.now(); this.benchStarted.delete(answer.id); }
      } catch {}
    });
  }
  send(data) {
    try {
      const header = typeof data === 'string' ? data : new TextDecoder().decode(data.subarray(0, data.indexOf(10)));
      const sent = JSON.parse(header);
      const call = { name: sent.cmd, start: performance.now(), end: Infinity };
      window.__benchCalls.push(call);
      this.benchStarted.set(sent.id, call);
    } catch {}
    return super.send(data);
  }
};
`;

interface PageCall {
  name: string;
  start: number;
  end: number;
}

/** The calls begun before `until`, in rounds: a call begun while none was in flight starts a new round. */
function callRounds(calls: readonly PageCall[], until: number): string[][] {
  const rounds: string[][] = [];
  let inFlightUntil = -Infinity;
  for (const call of [...calls].filter((c) => c.start < until).sort((a, b) => a.start - b.start)) {
    const current = rounds[rounds.length - 1];
    if (call.start >= inFlightUntil || !current) rounds.push([call.name]);
    else current.push(call.name);
    inFlightUntil = Math.max(inFlightUntil, call.end);
  }
  return rounds;
}

/** The page's own start-up work past the sign-in screen is left to finish first. */
const SETTLE = 'await new Promise((r) => setTimeout(r, 1000));';

/** Calls through fetch from the page on `--serve`, with the headers the front end sends. */
const chromiumRoundTrips = (token: string, overSocket = true) => `(async () => {
${PAGE_MEASURE}
const post = async (cmd, args) => {
  const response = await fetch('/ipc/' + encodeURIComponent(cmd), {
    method: 'POST',
    headers: { 'X-Quillmer-Window': 'main', Authorization: 'Bearer ' + ${JSON.stringify(token)}, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  if (response.status !== 200) throw new Error(cmd + ': ' + text);
  return JSON.parse(text);
};
checkOneRow(await post('plugin:sql|select', ${JSON.stringify(SELECT_ARGS)}));
${SETTLE}
const noop = await measureCalls(() => post('cancel_ai_query', {}), ${BATCHES}, ${PER_BATCH});
const select = await measureCalls(() => post('plugin:sql|select', ${JSON.stringify(SELECT_ARGS)}), ${BATCHES}, ${PER_BATCH});
const twenty = (call) => () => Promise.all(Array.from({ length: 20 }, call));
const fetchTwenty = await measureCalls(twenty(() => post('cancel_ai_query', {})), ${BATCHES}, 5);
if (!${String(overSocket)}) return { noop, select, fetchTwenty };
// The page's socket as the front end uses it: one message per call, answered by id.
const socket = new WebSocket('ws://' + location.host + '/ws?window=main&token=' + ${JSON.stringify(token)});
await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onclose = () => reject(new Error('socket refused')); });
const waiting = new Map();
let nextId = 1;
socket.onmessage = (message) => {
  const answer = JSON.parse(message.data);
  const settle = waiting.get(answer.id);
  if (!settle) return;
  waiting.delete(answer.id);
  if ('error' in answer) settle.reject(new Error(answer.error)); else settle.resolve(answer.value);
};
const send = (cmd, args) => new Promise((resolve, reject) => {
  const id = nextId++;
  waiting.set(id, { resolve, reject });
  socket.send(JSON.stringify({ id, cmd, args }));
});
checkOneRow(await send('plugin:sql|select', ${JSON.stringify(SELECT_ARGS)}));
const socketNoop = await measureCalls(() => send('cancel_ai_query', {}), ${BATCHES}, ${PER_BATCH});
const socketSelect = await measureCalls(() => send('plugin:sql|select', ${JSON.stringify(SELECT_ARGS)}), ${BATCHES}, ${PER_BATCH});
const socketTwenty = await measureCalls(twenty(() => send('cancel_ai_query', {})), ${BATCHES}, 5);
socket.close();
return { noop, select, fetchTwenty, socketNoop, socketSelect, socketTwenty };
})()`;

/** The floor: fetch POSTs to a server that answers at once, from a page of its own origin. */
const chromiumFloor = `(async () => {
${PAGE_MEASURE}
const post = async () => { const r = await fetch('/answer', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }); await r.text(); };
return measureCalls(post, ${BATCHES}, ${PER_BATCH});
})()`;

/**
 * The window's page script: waits for the PIN pad, measures the round trips
 * when asked to, and reports.
 */
const windowScript = (roundTrips: boolean) => `(() => {
${PAD_WATCH}
${PAGE_MEASURE}
const channel = window.webkit.messageHandlers;
const post = async (cmd, args) => {
  const envelope = JSON.parse(await channel.quillmer.postMessage(JSON.stringify({ cmd, args })));
  if (!envelope.ok) throw new Error(cmd + ': ' + envelope.error);
  return envelope.value;
};
const report = (result) => channel.quillmerTestDone.postMessage(JSON.stringify(result));
(async () => {
  const pad = await window.__benchPad;
  const result = { pad };
  if (${String(roundTrips)}) {
    checkOneRow(await post('plugin:sql|select', ${JSON.stringify(SELECT_ARGS)}));
    ${SETTLE}
    const message = JSON.stringify({ cmd: 'cancel_ai_query', args: {} });
    result.echo = await measureCalls(() => channel.quillmerEcho.postMessage(message), ${BATCHES}, ${PER_BATCH});
    result.noop = await measureCalls(() => post('cancel_ai_query', {}), ${BATCHES}, ${PER_BATCH});
    result.select = await measureCalls(() => post('plugin:sql|select', ${JSON.stringify(SELECT_ARGS)}), ${BATCHES}, ${PER_BATCH});
  }
  report(result);
})().catch((error) => report({ error: String(error && error.message || error) }));
})();`;

// ---- helpers on the Node side

async function freePort(): Promise<number> {
  const server = createNetServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  await new Promise<void>((resolve) => server.close(() => resolve()));
  if (typeof address !== 'object' || !address) throw new Error('no free port');
  return address.port;
}

/** A keep-alive server that answers every request at once: a blank page, or "null". */
async function startFloorServer(): Promise<{ url: string; server: Server }> {
  const server = createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      const page = req.method === 'GET';
      const body = page ? '<!doctype html><title>blank</title>' : 'null';
      res.writeHead(200, { 'Content-Type': page ? 'text/html' : 'application/json', 'Content-Length': Buffer.byteLength(body) });
      res.end(body);
    });
  });
  server.keepAliveTimeout = 5_000;
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  if (typeof address !== 'object' || !address) throw new Error('no floor server address');
  return { url: `http://127.0.0.1:${String(address.port)}/`, server };
}

/** Xvfb on a display number of its own choosing. */
async function startDisplay(): Promise<{ display: string; process: ChildProcess }> {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise<string>((resolve, reject) => {
    const fd = child.stdio[3];
    if (!fd) return reject(new Error('no display pipe'));
    let text = '';
    fd.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    child.once('exit', () => reject(new Error('Xvfb exited')));
  });
  return { display, process: child };
}

interface WindowRun {
  launchedAt: number;
  pad: { origin: number; at: number };
  echo?: number;
  noop?: number;
  select?: number;
}

/** One launch of the window on the data folder, its page running `script`. */
async function runWindow(display: string, dataDir: string, home: string, script: string): Promise<WindowRun> {
  const scriptFile = join(home, 'page-script.js');
  writeFileSync(scriptFile, script);
  const launchedAt = Date.now();
  const child = spawn(nativeBinaryPath(), [], {
    env: {
      ...process.env,
      DISPLAY: display,
      QUILLMER_DATA_DIR: dataDir,
      QUILLMER_CREDENTIALS: 'file',
      QUILLMER_TEST_PAGE_SCRIPT: scriptFile,
      TZ: 'Asia/Karachi',
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      LIBGL_ALWAYS_SOFTWARE: '1',
      NO_AT_BRIDGE: '1',
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk: Buffer) => {
    stderr = (stderr + chunk.toString()).slice(-4000);
  });
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  try {
    const line = await new Promise<string>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the window reported nothing within 60 s\n${stderr}`)), 60_000);
      createInterface({ input: child.stdout }).on('line', (l) => {
        if (!l.startsWith('PAGE-SCRIPT ')) return;
        clearTimeout(timer);
        resolve(l.slice('PAGE-SCRIPT '.length));
      });
      child.once('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`the window exited (${String(code)}) before reporting\n${stderr}`));
      });
    });
    const result = JSON.parse(line) as Omit<WindowRun, 'launchedAt'> & { error?: string };
    if (result.error) throw new Error(`the window's page script failed: ${result.error}`);
    return { launchedAt, ...result };
  } finally {
    const killer = setTimeout(() => child.kill('SIGKILL'), 10_000);
    await exited;
    clearTimeout(killer);
  }
}

interface ChromiumStart {
  serving: number;
  toPad: number;
  pageToPad: number;
  /** The calls before the pad, round by round. */
  rounds: string[][];
}

/** One launch of `--serve` on the data folder and the sign-in page opened in a new tab of the running browser. */
async function chromiumColdStart(browser: Browser, dataDir: string, port: number): Promise<{ start: ChromiumStart; server: NativeServer }> {
  const launchedAt = Date.now();
  const server = await startNativeServer(nativeBinaryPath(), { dataDir, port });
  const serving = Date.now() - launchedAt;
  const page = await browser.context.newPage();
  try {
    await page.addInitScript(PAD_WATCH);
    await page.addInitScript(CALL_WATCH);
    await page.goto(server.launchUrl);
    const pad = (await page.evaluate('window.__benchPad')) as { origin: number; at: number; now: number };
    const calls = (await page.evaluate('window.__benchCalls')) as PageCall[];
    return { start: { serving, toPad: pad.at - launchedAt, pageToPad: pad.at - pad.origin, rounds: callRounds(calls, pad.now) }, server };
  } catch (error) {
    await server.stop();
    throw error;
  } finally {
    await page.close();
  }
}

async function blankPageLoad(browser: Browser, url: string): Promise<number> {
  const page = await browser.context.newPage();
  try {
    const start = performance.now();
    await page.goto(url);
    return performance.now() - start;
  } finally {
    await page.close();
  }
}

/** As the pages' measureCalls, in this process. */
async function measureCalls(call: () => Promise<unknown>): Promise<number> {
  for (let i = 0; i < PER_BATCH; i += 1) await call();
  const means: number[] = [];
  for (let b = 0; b < BATCHES; b += 1) {
    const start = performance.now();
    for (let i = 0; i < PER_BATCH; i += 1) await call();
    means.push((performance.now() - start) / PER_BATCH);
  }
  return median(means);
}

async function nativeRoundTrips(server: NativeServer): Promise<{ noop: number; select: number }> {
  const target: HttpTarget = { baseUrl: server.baseUrl, token: server.token, label: 'main', fetch: loopbackClient(server.baseUrl) };
  return {
    noop: await measureCalls(() => callHttp(target, 'cancel_ai_query', {})),
    select: await measureCalls(() => callHttp(target, 'plugin:sql|select', SELECT_ARGS)),
  };
}

/** The native client against a server that answers at once: the client's own floor. */
function floorCall(url: string): () => Promise<void> {
  const client = loopbackClient(url);
  return async () => {
    const response = await client(`${url}answer`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
    await response.text();
  };
}

// ---- the run

const ms = (x: number) => (x < 10 ? x.toFixed(2) : x.toFixed(0));
const beside = (label: string, value: number, baseLabel: string, base: number) =>
  `${label} ${ms(value)} ms = ${(value / base).toFixed(1)}x ${baseLabel} ${ms(base)} ms`;

// A keep-alive server answering at once, for the floors; it holds no process open once the run is over.
const floor = await startFloorServer();
floor.server.unref();

// Benchmark mode runs no hooks: the figures are measured here, once, before the benches register.
{
  const root = mkdtempSync(join(tmpdir(), 'quillmer-transports-bench-'));
  const dataDir = join(root, 'data');
  const home = join(root, 'window-home');
  mkdirSync(home);
  const port = await freePort();
  const browser = await openBrowser();
  const shown = await startDisplay();
  const report: string[] = [];
  try {
    // The data folder is set up once, through the screens, with a business and its administrator.
    let server = await startNativeServer(nativeBinaryPath(), { dataDir, port });
    try {
      const page = await browser.context.newPage();
      await setUpDeviceThroughScreens(page, server.launchUrl, ADMIN);
      await page.close();
    } finally {
      await server.stop();
    }

    // Chromium on --serve: cold starts, then the round trips on the last server, beside the native client.
    const starts: ChromiumStart[] = [];
    let chromium = { noop: 0, select: 0, fetchTwenty: 0, socketNoop: 0, socketSelect: 0, socketTwenty: 0 };
    let native = { noop: 0, select: 0 };
    for (let i = 0; i <= COLD_STARTS; i += 1) {
      const run = await chromiumColdStart(browser, dataDir, port);
      server = run.server;
      try {
        if (i > 0) starts.push(run.start); // the first launch warms the caches
        if (i === COLD_STARTS) {
          const page = await browser.context.newPage();
          await page.goto(server.launchUrl);
          await page.locator(PAD).waitFor();
          chromium = (await page.evaluate(chromiumRoundTrips(server.token))) as typeof chromium;
          await page.close();
          native = await nativeRoundTrips(server);
        }
      } finally {
        await server.stop();
      }
    }
    // Another build's POST route, between two measurements of this one's.
    const baselineBinary = process.env.QUILLMER_BASELINE_BIN;
    const fetchOnly = async (binary: string) => {
      const other = await startNativeServer(binary, { dataDir, port });
      try {
        const page = await browser.context.newPage();
        await page.goto(other.launchUrl);
        await page.locator(PAD).waitFor();
        const figures = (await page.evaluate(chromiumRoundTrips(other.token, false))) as { noop: number; select: number };
        await page.close();
        return figures;
      } finally {
        await other.stop();
      }
    };
    const baseline = baselineBinary ? await fetchOnly(baselineBinary) : undefined;
    const again = baselineBinary ? await fetchOnly(nativeBinaryPath()) : undefined;

    const blanks: number[] = [];
    for (let i = 0; i <= COLD_STARTS; i += 1) {
      const t = await blankPageLoad(browser, floor.url);
      if (i > 0) blanks.push(t);
    }
    const floorPage = await browser.context.newPage();
    await floorPage.goto(floor.url);
    const fetchFloor = (await floorPage.evaluate(chromiumFloor)) as number;
    await floorPage.close();
    const nativeFloor = await measureCalls(floorCall(floor.url));

    // The window under Xvfb on the same data folder, the same device: the first launch warms the caches.
    await runWindow(shown.display, dataDir, home, windowScript(false));
    const windowStarts: WindowRun[] = [];
    for (let i = 0; i < COLD_STARTS; i += 1) {
      windowStarts.push(await runWindow(shown.display, dataDir, home, windowScript(i === COLD_STARTS - 1)));
    }
    const last = windowStarts[windowStarts.length - 1];
    if (!last || last.noop === undefined || last.select === undefined || last.echo === undefined) throw new Error('the window measured no round trips');

    report.push(
      beside('native client round trip, do-nothing command:', native.noop, 'its floor (a server answering at once)', nativeFloor),
      beside('Chromium round trip, do-nothing command:', chromium.noop, 'native client', native.noop),
      beside('Chromium round trip, one-row read:', chromium.select, 'native client', native.select),
      beside('Chromium socket round trip, do-nothing command:', chromium.socketNoop, 'Chromium fetch', chromium.noop),
      beside('Chromium socket round trip, one-row read:', chromium.socketSelect, 'Chromium fetch', chromium.select),
      beside('Chromium socket round trip, do-nothing command:', chromium.socketNoop, 'native client', native.noop),
      beside('Chromium socket round trip, one-row read:', chromium.socketSelect, 'native client', native.select),
      beside('Chromium, 20 do-nothing calls at once over the socket:', chromium.socketTwenty, '20 fetches at once', chromium.fetchTwenty),
      ...(baseline && again
        ? [
            beside('Chromium fetch round trip, do-nothing command:', chromium.noop, 'the baseline build', baseline.noop),
            beside('Chromium fetch round trip, one-row read:', chromium.select, 'the baseline build', baseline.select),
            beside('  measured again after the baseline, do-nothing:', again.noop, 'the baseline build', baseline.noop),
            beside('  measured again after the baseline, one-row read:', again.select, 'the baseline build', baseline.select),
          ]
        : []),
      beside('Chromium fetch floor (a keep-alive server answering at once):', fetchFloor, 'native client do-nothing', native.noop),
      beside('Chromium round trip, do-nothing command:', chromium.noop, 'its fetch floor', fetchFloor),
      beside('window round trip, do-nothing command:', last.noop, 'native client', native.noop),
      beside('window round trip, one-row read:', last.select, 'native client', native.select),
      beside('window round trip, do-nothing command:', last.noop, 'its echo channel floor', last.echo),
      beside(
        `Chromium cold start to the PIN pad (median of ${String(COLD_STARTS)}):`,
        median(starts.map((s) => s.toPad)),
        'the binary\'s time to its "Serving" line',
        median(starts.map((s) => s.serving)),
      ),
      beside('Chromium, page to the PIN pad:', median(starts.map((s) => s.pageToPad)), 'a blank page load in the same browser', median(blanks)),
      `Chromium, calls before the PIN pad (median of ${String(COLD_STARTS)}): ${String(median(starts.map((s) => s.rounds.flat().length)))}, ` +
        `${String(median(starts.map((s) => s.rounds.length)))} of them one after another`,
      `  rounds of the last start: ${(starts[starts.length - 1]?.rounds ?? []).map((r) => r.join(' + ')).join(' | ')}`,
      beside(
        `window cold start to the PIN pad (median of ${String(COLD_STARTS)}):`,
        median(windowStarts.map((s) => s.pad.at - s.launchedAt)),
        "the window's start to its page starting to load",
        median(windowStarts.map((s) => s.pad.origin - s.launchedAt)),
      ),
    );
  } finally {
    await browser.close();
    shown.process.kill();
    rmSync(root, { recursive: true, force: true });
  }
  console.log(`\n${report.join('\n')}\n`);
}

// The native client's own floor once more, timed by the bench runner.
const callFloor = floorCall(floor.url);
describe('native client', () => {
  bench("a server that answers at once (the native client's floor)", callFloor);
});
