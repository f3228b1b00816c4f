/**
 * Starts the real `quillmer --serve` on a fresh data folder and hands back
 * its address and token. Shared by the front-end service tests and e2e.
 * Uses Node built-ins only, so any package can import it.
 */
import { spawn } from 'node:child_process';
import { accessSync, constants, createWriteStream, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export interface NativeServer {
  /** "http://127.0.0.1:PORT", no trailing slash. */
  baseUrl: string;
  port: number;
  token: string;
  /** The process's id. */
  pid: number;
  /** The URL the process printed, with the token fragment. */
  launchUrl: string;
  dataDir: string;
  logFile: string;
  stop(): Promise<void>;
}

const SERVING_LINE = /^Serving (http:\/\/127\.0\.0\.1:(\d+))\/#token=(\S+)$/;
const STARTUP_LIMIT_MS = 60_000;
const STOP_GRACE_MS = 5_000;

export function nativeBinaryPath(): string {
  const fromEnv = process.env.QUILLMER_BIN;
  if (fromEnv) return resolve(fromEnv);
  const here = new URL('../../build/quillmer', import.meta.url);
  // Under a browser-like test environment the module's address is not a file
  // one; the runner starts in web/ (or e2e/), beside the build folder.
  return here.protocol === 'file:' ? fileURLToPath(here) : resolve(process.cwd(), '..', 'build', 'quillmer');
}

export interface ServerOptions {
  /** A data folder to reuse (kept when the server stops); a fresh one by default. */
  dataDir?: string;
  /** A fixed port: the page's origin, and the browser's cache of its files, stay the same between launches. */
  port?: number;
  /** More environment for the process (QUILLMER_DIALOG_SCRIPT, say). */
  env?: Record<string, string>;
}

export async function startNativeServer(binary = nativeBinaryPath(), options: ServerOptions = {}): Promise<NativeServer> {
  try {
    accessSync(binary, constants.X_OK);
  } catch {
    throw new Error(
      `The native binary ${binary} does not exist or is not executable. ` +
        'Build it first (cmake into build/, giving build/quillmer) or point QUILLMER_BIN at it.',
    );
  }

  const root = mkdtempSync(join(tmpdir(), 'quillmer-test-'));
  const dataDir = options.dataDir ?? join(root, 'data');
  const home = join(root, 'home');
  mkdirSync(dataDir, { recursive: true });
  mkdirSync(home);
  const logFile = join(root, 'serve.log');
  const log = createWriteStream(logFile);

  const child = spawn(binary, ['--serve', '--port', String(options.port ?? 0)], {
    env: {
      ...process.env,
      QUILLMER_DATA_DIR: dataDir,
      QUILLMER_CREDENTIALS: 'file',
      TZ: 'Asia/Karachi',
      // Keep the XDG folders (Downloads, Documents) of the test run away from the real user's.
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      // Tests never reach the real update feed: a closed local port answers at once.
      QUILLMER_UPDATE_ENDPOINT: 'https://127.0.0.1:9/manifest.json',
      ...options.env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });

  let stderrTail = '';
  child.stderr.on('data', (chunk: Buffer) => {
    log.write(chunk);
    stderrTail = (stderrTail + chunk.toString()).slice(-4000);
  });

  let exited = child.exitCode !== null;
  const exit = new Promise<void>((done) => {
    child.once('exit', () => {
      exited = true;
      done();
    });
  });

  const removeRoot = () => {
    log.end();
    if (!process.env.QUILLMER_KEEP_TEST_DIR) rmSync(root, { recursive: true, force: true });
  };

  const stop = async () => {
    if (!exited) {
      child.kill('SIGTERM');
      const killer = setTimeout(() => child.kill('SIGKILL'), STOP_GRACE_MS);
      await exit;
      clearTimeout(killer);
    }
    removeRoot();
  };

  try {
    const match = await new Promise<RegExpExecArray>((resolveLine, reject) => {
      const lines = createInterface({ input: child.stdout });
      let found = false;
      // stdout keeps being read (and logged) after the line, so the pipe never fills up.
      lines.on('line', (line) => {
        log.write(line + '\n');
        if (found) return;
        const m = SERVING_LINE.exec(line);
        if (m) {
          found = true;
          clearTimeout(timer);
          resolveLine(m);
        }
      });
      const timer = setTimeout(() => {
        reject(new Error(`${binary} --serve printed no "Serving http://127.0.0.1:PORT/#token=…" line.\n${stderrTail}`));
      }, STARTUP_LIMIT_MS);
      child.once('error', (err) => {
        clearTimeout(timer);
        reject(new Error(`Could not start ${binary}: ${err.message}`));
      });
      child.once('exit', (code, signal) => {
        clearTimeout(timer);
        if (!found) {
          reject(
            new Error(
              `${binary} --serve exited (${signal ?? `code ${code ?? '?'}`}) before serving.\n${stderrTail}`,
            ),
          );
        }
      });
    });
    const [launchPath, baseUrl, port, token] = match;
    if (!launchPath || !baseUrl || !port || !token) throw new Error('unreadable serving line');
    return {
      baseUrl,
      port: Number(port),
      token,
      pid: child.pid ?? 0,
      launchUrl: launchPath.slice('Serving '.length),
      dataDir,
      logFile,
      stop,
    };
  } catch (err) {
    await stop();
    throw err;
  }
}
