/**
 * The realtime socket to the sync server: socket.io on the base address,
 * path "/ws", websocket only, the cloud credential in the handshake, and
 * automatic reconnection from 1 to 30 seconds. At most one per page; opening
 * it again with the same address and credential does nothing, any other
 * opening closes the old one first. Messages of other names are ignored.
 */
import { io, type Socket } from 'socket.io-client';

export interface SocketHandlers {
  onConnect(): void;
  onNudge(latestServerSeq: number): void;
  onDisconnect(reason: string): void;
}

let current: { socket: Socket; url: string; token: string } | undefined;

export function openSyncSocket(url: string, token: string, handlers: SocketHandlers): void {
  if (current?.url === url && current.token === token) return;
  closeSyncSocket();
  const socket = io(url, {
    path: '/ws',
    transports: ['websocket'],
    auth: { token },
    reconnection: true,
    reconnectionDelay: 1_000,
    reconnectionDelayMax: 30_000,
    timeout: 20_000,
  });
  socket.on('connect', () => {
    console.log('[sync socket] connected');
    handlers.onConnect();
  });
  socket.on('disconnect', (reason) => {
    console.log(`[sync socket] disconnected: ${reason}`);
    handlers.onDisconnect(reason);
  });
  socket.on('connect_error', (err) => {
    console.warn(`[sync socket] connect_error: ${err.message}`);
  });
  socket.on('sync:nudge', (payload: unknown) => {
    const seq = payload !== null && typeof payload === 'object' ? (payload as Record<string, unknown>).latest_server_seq : undefined;
    handlers.onNudge(typeof seq === 'number' ? seq : 0);
  });
  current = { socket, url, token };
}

export function closeSyncSocket(): void {
  if (!current) return;
  current.socket.removeAllListeners();
  current.socket.disconnect();
  current = undefined;
}

export function isSyncSocketConnected(): boolean {
  return current?.socket.connected === true;
}
