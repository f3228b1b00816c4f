/**
 * Signing a counter in to a server of the local network: reaching it,
 * pairing by its PIN, and keeping what the pairing gave (the host, the
 * server's business, the remembered server and PIN, the session token),
 * in that order. The screen shows the steps; nothing here is shown.
 */
import { useAuthStore } from '../auth/store';
import { dbBootedInClientMode } from '../data/mode';
import { getDeviceId, getDeviceMeta, setBusinessIdOverride } from '../data/identity';
import { useSettingsStore } from '../settings/store';
import { connectToServer, LAN_PORT, pingServer } from './client';
import { lanRequest } from './http';
import { forgetServerPin, rememberedPin, rememberServer } from './knownServers';

const BUSINESS_QUERY_TIMEOUT_MS = 3_000;

/** The host of a typed address: trimmed, with the server's port when none is given; "" when blank. */
export function hostFromTyped(text: string): string {
  const host = text.trim();
  if (!host) return '';
  return host.includes(':') ? host : `${host}:${LAN_PORT}`;
}

/** The name to show for a server that answered its ping: its business name, else the one it was chosen by. */
export async function reachServer(host: string, fallbackName: string): Promise<{ name: string } | null> {
  const answer = await pingServer(host);
  if (!answer) return null;
  const name = typeof answer.business_name === 'string' && answer.business_name.trim() ? answer.business_name : fallbackName;
  return { name };
}

/** The server's business id, best effort: a failure leaves it for the data layer to learn later. */
async function adoptServerBusiness(host: string, token: string): Promise<void> {
  try {
    const reply = await lanRequest(host, '/api/query', {
      method: 'POST',
      token,
      timeoutMs: BUSINESS_QUERY_TIMEOUT_MS,
      body: JSON.stringify({ sql: 'SELECT id FROM businesses LIMIT 1', params: [], method: 'get' }),
    });
    const rows = (reply.body as { rows?: unknown } | undefined)?.rows;
    const first: unknown = Array.isArray(rows) && Array.isArray(rows[0]) ? (rows[0] as unknown[])[0] : undefined;
    if (reply.ok && typeof first === 'string' && first) setBusinessIdOverride(first);
  } catch {
    // learnt later
  }
}

/**
 * Pairs with the server by the PIN and keeps the session. Answers whether
 * the page must reload to work on the server's data (it did not start as a
 * counter). Fails with the server's refusal text, or "Auth failed: " and the
 * status, and keeps nothing then.
 */
export async function pairWithServer(host: string, name: string, pin: string): Promise<{ reload: boolean }> {
  const deviceId = await getDeviceId().catch(() => '');
  const meta = await getDeviceMeta().catch(() => null);
  const before = useSettingsStore.getState();
  // A token this server gave before shows it this device paired with it already.
  const credential = before.serverHost === host ? before.sessionToken : null;
  const { token } = await connectToServer(host, pin, deviceId, meta, credential);
  useAuthStore.getState().logout();
  const settings = useSettingsStore.getState();
  settings.setServerHost(host);
  await adoptServerBusiness(host, token);
  await rememberServer(host, name, pin);
  settings.setSessionToken(token);
  return { reload: !dbBootedInClientMode };
}

/**
 * Pairs with the PIN remembered for the host, if any. A remembered PIN that
 * fails for any reason is forgotten (answered "refused"), so the user types
 * the new one and no later attempt repeats the failure.
 */
export async function pairWithRememberedPin(host: string, name: string): Promise<'none' | 'refused' | { reload: boolean }> {
  const pin = await rememberedPin(host);
  if (!pin) return 'none';
  try {
    return await pairWithServer(host, name, pin);
  } catch {
    await forgetServerPin(host).catch(() => undefined);
    return 'refused';
  }
}
