/**
 * A stand-in for the model hub, for the front-end and browser tests: an
 * http server on 127.0.0.1 that answers every path with one file, honouring
 * "Range: bytes=N-" with 206 and its Content-Range. The program is pointed at
 * it with QUILLMER_MODEL_MIRROR (see `env`).
 *
 * Switch, changeable while it runs: `holdAfter` (a byte count): a transfer
 * sends the bytes before that offset, then sends nothing more until the
 * switch is moved past it (or cleared), so a test can cancel a download that
 * is certainly under way. Node built-ins only.
 */
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';

export interface ModelHost {
  /** The mirror's origin, for QUILLMER_MODEL_MIRROR. */
  origin: string;
  env: Record<string, string>;
  /** Stops sending at this offset until moved on; null sends everything. */
  setHoldAfter(bytes: number | null): void;
  /** The Range header of each request ("" when none), in order. */
  ranges: string[];
  /** The paths asked for, in order. */
  paths: string[];
  stop(): Promise<void>;
}

const PIECE = 16 * 1024;

export async function startModelHost(content: Buffer, options: { holdAfter?: number | null } = {}): Promise<ModelHost> {
  let holdAfter: number | null = options.holdAfter ?? null;
  const waiting = new Set<() => void>();
  const sockets = new Set<Socket>();
  const ranges: string[] = [];
  const paths: string[] = [];

  const wake = () => {
    for (const w of [...waiting]) w();
  };

  async function send(res: ServerResponse, from: number): Promise<void> {
    let at = from;
    while (at < content.length && !res.destroyed) {
      const limit = holdAfter === null ? content.length : Math.max(holdAfter, from);
      if (at >= limit) {
        await new Promise<void>((resolve) => {
          const go = () => {
            waiting.delete(go);
            res.off('close', go);
            resolve();
          };
          waiting.add(go);
          res.once('close', go);
        });
        continue;
      }
      const end = Math.min(at + PIECE, limit, content.length);
      const ok = res.write(content.subarray(at, end));
      at = end;
      if (!ok) {
        await new Promise<void>((resolve) => {
          const done = () => {
            res.off('drain', done);
            res.off('close', done);
            resolve();
          };
          res.on('drain', done);
          res.on('close', done);
        });
      }
    }
    if (!res.destroyed) res.end();
  }

  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const range = req.headers.range ?? '';
    ranges.push(range);
    paths.push(req.url ?? '');
    const m = /^bytes=(\d+)-$/.exec(range);
    const from = m ? Number(m[1]) : 0;
    if (m && from >= content.length) {
      res.writeHead(416, { 'Content-Range': `bytes */${content.length}` });
      res.end();
      return;
    }
    if (m) {
      res.writeHead(206, {
        'Content-Length': String(content.length - from),
        'Content-Range': `bytes ${from}-${content.length - 1}/${content.length}`,
        'Content-Type': 'application/octet-stream',
      });
    } else {
      res.writeHead(200, { 'Content-Length': String(content.length), 'Content-Type': 'application/octet-stream' });
    }
    void send(res, from);
  });
  server.on('connection', (s: Socket) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;

  return {
    origin,
    env: { QUILLMER_MODEL_MIRROR: origin },
    setHoldAfter(bytes) {
      holdAfter = bytes;
      wake();
    },
    ranges,
    paths,
    async stop() {
      holdAfter = null;
      wake();
      for (const s of sockets) s.destroy();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
