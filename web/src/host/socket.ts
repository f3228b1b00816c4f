/**
 * The page's one WebSocket under `--serve` (`/ws` on the page's own origin,
 * with the launch token in the query): each call is one message
 * `{"id","cmd","args"}` answered by a message with the same id, and the
 * events of the page's window arrive on the same socket. Bytes go as one
 * binary message: the call's JSON header, a newline, then the bytes; so do
 * the bytes of a call whose arguments hold a byte array (see framing.ts).
 * Answers and rejections are those of the POST route: a command's rejection
 * is its own text; anything the socket itself gets wrong begins with
 * TRANSPORT_ERROR_PREFIX.
 */
import { describe, TRANSPORT_ERROR_PREFIX } from './errors';
import { argumentsJson, bytesArgument, framedMessage } from './framing';

type EventSink = (event: string, payload: unknown) => void;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (text: string) => void;
}

/** The socket's address for a page served at `location` (its host, protocol). */
export function socketUrl(location: { protocol: string; host: string }, label: string, token: string | undefined): string {
  const query = new URLSearchParams({ window: label });
  if (token !== undefined) query.set('token', token);
  return `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws?${query.toString()}`;
}

/** A socket not open by then is given up, and the page calls over HTTP. */
export const SOCKET_OPEN_TIMEOUT_MS = 3000;

export class PageSocket {
  /** Settles once the server accepted the socket; rejects when it refused it, could not be reached or took too long. */
  readonly opened: Promise<void>;
  private readonly socket: WebSocket;
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;
  private isClosed = false;
  private wasOpen = false;

  /**
   * `onClose` runs once, when the socket ends after it had opened (`wasOpen`)
   * or instead of opening.
   */
  constructor(url: string, sink: EventSink, onClose: (socket: PageSocket, wasOpen: boolean) => void) {
    this.socket = new WebSocket(url);
    this.socket.binaryType = 'arraybuffer';
    this.opened = new Promise<void>((resolve, reject) => {
      const end = () => {
        if (this.isClosed) return;
        clearTimeout(timer);
        // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- host rejections are plain texts
        reject(TRANSPORT_ERROR_PREFIX + 'socket refused');
        this.ended();
        onClose(this, this.wasOpen);
      };
      const timer = setTimeout(() => {
        end();
        this.socket.close();
      }, SOCKET_OPEN_TIMEOUT_MS);
      this.socket.addEventListener('open', () => {
        clearTimeout(timer);
        if (this.isClosed) return;
        this.wasOpen = true;
        resolve();
      });
      this.socket.addEventListener('close', end);
    });
    // Nobody may be waiting any more when the socket fails.
    this.opened.catch(() => undefined);
    this.socket.addEventListener('message', (message) => {
      this.receive(message.data, sink);
    });
  }

  get closed(): boolean {
    return this.isClosed;
  }

  call(cmd: string, args: Record<string, unknown> | Uint8Array | undefined): Promise<unknown> {
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- host rejections are plain texts
    if (this.isClosed) return Promise.reject(TRANSPORT_ERROR_PREFIX + 'socket closed');
    const id = this.nextId++;
    const answer = new Promise<unknown>((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
    });
    try {
      const withBytes = args instanceof Uint8Array ? undefined : bytesArgument(args);
      if (args instanceof Uint8Array) {
        const header = new TextEncoder().encode(JSON.stringify({ id, cmd }) + '\n');
        const message = new Uint8Array(header.length + args.length);
        message.set(header, 0);
        message.set(args, header.length);
        this.socket.send(message);
      } else if (withBytes) {
        this.socket.send(framedMessage(withBytes, { id, cmd }));
      } else {
        this.socket.send(`{"id":${id},"cmd":${JSON.stringify(cmd)},"args":${argumentsJson(args)}}`);
      }
    } catch (err) {
      this.pending.delete(id);
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- host rejections are plain texts
      return Promise.reject(TRANSPORT_ERROR_PREFIX + describe(err));
    }
    return answer;
  }

  close(): void {
    this.socket.close();
  }

  /** Calls still waiting cannot be answered any more: whether they ran is unknown, as with a dropped fetch. */
  private ended(): void {
    this.isClosed = true;
    for (const waiting of this.pending.values()) waiting.reject(TRANSPORT_ERROR_PREFIX + 'socket closed');
    this.pending.clear();
  }

  private receive(data: unknown, sink: EventSink): void {
    let message: unknown;
    try {
      message = typeof data === 'string' ? JSON.parse(data) : undefined;
    } catch {
      message = undefined;
    }
    if (typeof message !== 'object' || message === null) {
      console.error('quillmer: the socket sent a message that is not JSON', data);
      return;
    }
    const fields = message as { id?: unknown; value?: unknown; error?: unknown; event?: unknown; payload?: unknown };
    if (typeof fields.event === 'string') {
      sink(fields.event, fields.payload);
      return;
    }
    const waiting = typeof fields.id === 'number' ? this.pending.get(fields.id) : undefined;
    if (!waiting) {
      console.error('quillmer: the socket answered no call', data);
      return;
    }
    this.pending.delete(fields.id as number);
    if ('error' in fields) {
      waiting.reject(typeof fields.error === 'string' ? fields.error : TRANSPORT_ERROR_PREFIX + 'malformed answer');
    } else {
      waiting.resolve(fields.value ?? null);
    }
  }
}
