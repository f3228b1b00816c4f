/**
 * A plain HTTP/1.1 client for the loopback server, over kept-alive
 * sockets: what the benchmarks call commands through. Node's fetch adds
 * about a millisecond to every call on a small machine, a cost the
 * desktop window's own transport does not have, and it would swamp what a
 * benchmark of the bridge means to measure.
 *
 * Only what the command route answers is read: a status line, headers and
 * a body of Content-Length bytes.
 */
import { connect, type Socket } from 'node:net';
import type { CommandFetch } from '../src/host/http';

// The server drops a connection idle for a second; a socket idle for half
// that is closed here first, so no request is written to one going away.
const IDLE_LIMIT_MS = 500;

interface Idle {
  socket: Socket;
  since: number;
}

export function loopbackClient(baseUrl: string): CommandFetch {
  const base = new URL(baseUrl);
  const port = Number(base.port);
  const idle: Idle[] = [];

  const take = (): Promise<Socket> => {
    while (idle.length) {
      const next = idle.pop();
      if (!next) break;
      if (!next.socket.destroyed && performance.now() - next.since < IDLE_LIMIT_MS) return Promise.resolve(next.socket);
      next.socket.destroy();
    }
    return new Promise((resolve, reject) => {
      const socket = connect({ host: base.hostname, port, noDelay: true });
      // An idle socket's error (the server going away) must not go unhandled; a call's own listener sees it while it runs.
      socket.on('error', () => undefined);
      socket.once('connect', () => {
        socket.off('error', reject);
        resolve(socket);
      });
      socket.once('error', reject);
    });
  };

  return async (url, init) => {
    const { pathname, search } = new URL(url);
    const body = typeof init.body === 'string' ? Buffer.from(init.body, 'utf8') : Buffer.from(init.body);
    const head = [`${init.method} ${pathname}${search} HTTP/1.1`, `Host: ${base.host}`, `Content-Length: ${String(body.length)}`];
    for (const [name, value] of Object.entries(init.headers)) head.push(`${name}: ${value}`);
    const socket = await take();
    const answer = await new Promise<{ status: number; body: Buffer; keep: boolean }>((resolve, reject) => {
      // Chunks are joined once the answer is whole: joining on every chunk is quadratic, and a large answer
      // (a snapshot package) then reads so slowly that the server gives up writing it.
      const chunks: Buffer[] = [];
      let receivedLength = 0;
      let answerHead: { status: number; bodyStart: number; length: number; keep: boolean } | undefined;
      const done = (err?: Error) => {
        socket.off('data', onData);
        socket.off('error', onError);
        socket.off('close', onClose);
        if (err) reject(err);
      };
      const onError = (err: Error) => {
        done(err);
      };
      const onClose = () => {
        done(new Error('the loopback server closed the connection before answering'));
      };
      const onData = (chunk: Buffer) => {
        chunks.push(chunk);
        receivedLength += chunk.length;
        if (!answerHead) {
          const received = chunks.length > 1 ? Buffer.concat(chunks) : chunk;
          chunks.length = 0;
          chunks.push(received);
          const end = received.indexOf('\r\n\r\n');
          if (end < 0) return;
          const lines = received.subarray(0, end).toString('latin1').split('\r\n');
          const status = Number(/^HTTP\/1\.[01] (\d{3})/.exec(lines[0] ?? '')?.[1]);
          const fields = new Map(
            lines.slice(1).map((line) => {
              const colon = line.indexOf(':');
              return [line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim()] as const;
            }),
          );
          const length = Number(fields.get('content-length'));
          if (!Number.isInteger(status) || !Number.isInteger(length)) {
            done(new Error(`the loopback server answered without a status or a length: ${lines[0] ?? ''}`));
            socket.destroy();
            return;
          }
          answerHead = { status, bodyStart: end + 4, length, keep: fields.get('connection')?.toLowerCase() !== 'close' };
        }
        if (receivedLength < answerHead.bodyStart + answerHead.length) return;
        done();
        const received = chunks.length > 1 ? Buffer.concat(chunks) : (chunks[0] ?? Buffer.alloc(0));
        resolve({ status: answerHead.status, body: received.subarray(answerHead.bodyStart, answerHead.bodyStart + answerHead.length), keep: answerHead.keep });
      };
      socket.on('data', onData);
      socket.once('error', onError);
      socket.once('close', onClose);
      socket.write(Buffer.concat([Buffer.from(`${head.join('\r\n')}\r\n\r\n`, 'latin1'), body]));
    });
    if (answer.keep) idle.push({ socket, since: performance.now() });
    else socket.destroy();
    const text = answer.body.toString('utf8');
    return { status: answer.status, text: () => Promise.resolve(text) };
  };
}
