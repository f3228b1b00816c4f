/**
 * What the rest of the front end uses of the local network: pairing with a
 * server and pinging it (plain HTTP from the page), and this device's own
 * server through the native commands. Nothing here throws from a ping or
 * from starting the own server: those answer none or log.
 */
import { invoke } from '../host';
import { qrSvg } from '../print/qr';
import { readKey } from '../workspace/storage';
import type { ClientMeta } from '../data/identity';
import { lanRequest, replyError } from './http';

export const LAN_PORT = 7420;
const PING_TIMEOUT_MS = 3_000;

export interface DiscoveredServer {
  name: string;
  host: string;
  port: number;
}

export interface ConnectedClient {
  ip: string;
  connected_at: number;
  device_id: string;
  meta: Partial<ClientMeta> | null;
}

/** Whose attempts a 429 holds back: this address, this known device, or every new device (the pause). */
export type PairingLimit = 'address' | 'device' | 'pause';

/**
 * A pairing the server answered with a refusal; `status` is its HTTP status.
 * A 429 says which limit holds and how many seconds remain, when the server
 * tells (older servers do not).
 */
export class PairingRefused extends Error {
  readonly status: number;
  readonly limit: PairingLimit | null;
  readonly retryAfterSeconds: number | null;
  constructor(message: string, status: number, limit: PairingLimit | null = null, retryAfterSeconds: number | null = null) {
    super(message);
    this.name = 'PairingRefused';
    this.status = status;
    this.limit = limit;
    this.retryAfterSeconds = retryAfterSeconds;
  }
}

function refusalOf(body: unknown): { limit: PairingLimit | null; retryAfter: number | null } {
  const b = body && typeof body === 'object' ? (body as { limit?: unknown; retry_after?: unknown }) : {};
  const limit = b.limit === 'address' || b.limit === 'device' || b.limit === 'pause' ? b.limit : null;
  const retryAfter = typeof b.retry_after === 'number' && Number.isFinite(b.retry_after) && b.retry_after > 0 ? b.retry_after : null;
  return { limit, retryAfter };
}

export function scanServers(): Promise<DiscoveredServer[]> {
  return invoke<DiscoveredServer[]>('scan_lan_servers', {});
}

/**
 * Pairs with the server by its PIN; answers the session token. `credential`
 * is the last session token this server gave the device, if it has one: the
 * server then knows the device and lets it pair while new devices are held
 * back. A refusal fails with the server's own text (a wrong PIN, or the
 * pause after too many), else "Auth failed: " and the status; a network
 * failure as it came.
 */
export async function connectToServer(
  host: string,
  pin: string,
  deviceId: string,
  deviceMeta: ClientMeta | null,
  credential?: string | null,
): Promise<{ token: string }> {
  const reply = await lanRequest(host, '/api/auth', {
    method: 'POST',
    body: JSON.stringify({
      server_pin: pin,
      device_id: deviceId || '',
      device_meta: deviceMeta ?? null,
      ...(credential ? { credential } : {}),
    }),
  });
  if (!reply.ok) {
    const { limit, retryAfter } = refusalOf(reply.body);
    throw new PairingRefused(replyError(reply) ?? `Auth failed: ${reply.status}`, reply.status, limit, retryAfter);
  }
  const token = (reply.body as { token?: unknown } | undefined)?.token;
  if (typeof token !== 'string' || !token) throw new PairingRefused(`Auth failed: ${reply.status}`, reply.status);
  return { token };
}

/** The server's ping answer ({business_name}), or null on any failure or after the time-out. */
export async function pingServer(host: string, timeoutMs: number = PING_TIMEOUT_MS): Promise<{ business_name?: string } | null> {
  // The server's answer is trusted as far as its shape: an object.
  try {
    const reply = await lanRequest(host, '/api/ping', { method: 'GET', timeoutMs });
    if (!reply.ok || !reply.body || typeof reply.body !== 'object') return null;
    return reply.body;
  } catch {
    return null;
  }
}

export function getLocalIp(): Promise<string> {
  return invoke<string>('get_local_ip', {});
}

export function getServerPin(): Promise<string> {
  return invoke<string>('get_server_pin', {});
}

export async function changeServerPin(pin: string): Promise<void> {
  await invoke('set_server_pin', { pin });
}

export function getConnectedClients(): Promise<ConnectedClient[]> {
  return invoke<ConnectedClient[]>('get_connected_clients', {});
}

/** The QR code of the text as an image address: 200 pixels wide, one module of margin, black on white. */
export function generateQr(text: string): string {
  const svg = qrSvg(text, 1).replace('<svg ', '<svg width="200" height="200" ');
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

/** Starts this device's server when the device is the network's server; never throws. */
export async function ensureLanServerStarted(): Promise<void> {
  if (readKey('quillmer-lan-mode') !== 'server') return;
  try {
    if (await invoke<boolean>('is_lan_server_running', {})) return;
    // On the port it last served on: counters connect by address and port.
    await invoke('start_lan_server', { port: await invoke<number>('get_lan_server_port', {}) });
    console.log('[lan] server started');
  } catch (err) {
    console.warn('[lan] server did not start:', err);
  }
}
