/**
 * The servers this device has paired with, newest first, at most eight,
 * under the device-wide key "quillmer-known-servers", and the PIN each one
 * last accepted. The PINs are credentials: they live in the credential
 * store through the native commands, one entry per host, never in
 * key-value storage. A list entry of an older version that still carries a
 * `pin` is read as a remembered PIN and moved to the store at the next
 * write of the list.
 */
import { invoke } from '../host';
import { readKey, writeKey } from '../workspace/storage';
import { getActiveWorkspaceId } from '../workspace/workspaces';

export const KNOWN_SERVERS_KEY = 'quillmer-known-servers';
export const MAX_KNOWN_SERVERS = 8;

export interface KnownServer {
  host: string;
  name: string;
  lastSeen?: number;
}

interface StoredEntry extends KnownServer {
  pin?: unknown;
}

/** A PIN as the server makes them: five ASCII digits. */
export const isServerPin = (pin: string): boolean => /^[0-9]{5}$/.test(pin);

function readEntries(): StoredEntry[] {
  try {
    const parsed: unknown = JSON.parse(readKey(KNOWN_SERVERS_KEY) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (e): e is StoredEntry => !!e && typeof e === 'object' && typeof (e as StoredEntry).host === 'string' && (e as StoredEntry).host !== '',
    );
  } catch {
    return [];
  }
}

/** The remembered list; an unreadable value counts as empty. */
export function getKnownServers(): KnownServer[] {
  return readEntries().map(({ host, name, lastSeen }) => ({ host, name: typeof name === 'string' ? name : host, ...(typeof lastSeen === 'number' ? { lastSeen } : {}) }));
}

const workspace = () => ({ workspace: getActiveWorkspaceId() });

/** The PIN remembered for the host, or null; a failed read counts as none. */
export async function rememberedPin(host: string): Promise<string | null> {
  try {
    const pin = await invoke<string | null>('get_known_server_pin', { host, ...workspace() });
    if (typeof pin === 'string' && pin !== '') return pin;
  } catch {
    // the list entry of an older version below
  }
  const legacy = readEntries().find((e) => e.host === host)?.pin;
  return typeof legacy === 'string' && isServerPin(legacy) ? legacy : null;
}

/** Writes the list without PINs, first moving any an older version left in it to the credential store. */
async function writeEntries(entries: readonly StoredEntry[]): Promise<void> {
  for (const e of entries) {
    if (typeof e.pin === 'string' && isServerPin(e.pin)) await invoke('set_known_server_pin', { host: e.host, pin: e.pin, ...workspace() });
  }
  writeKey(KNOWN_SERVERS_KEY, JSON.stringify(entries.map(({ host, name, lastSeen }) => ({ host, name, lastSeen }))));
}

/**
 * Puts the server first (dropping an older entry of the same host and
 * anything past the eighth) and remembers the PIN it accepted. A PIN that
 * is not five digits is not saved.
 */
export async function rememberServer(host: string, name: string, pin: string, now: number = Date.now()): Promise<void> {
  const rest = readEntries().filter((e) => e.host !== host);
  const kept = [{ host, name, lastSeen: now }, ...rest].slice(0, MAX_KNOWN_SERVERS);
  const dropped = rest.slice(MAX_KNOWN_SERVERS - 1);
  if (isServerPin(pin)) await invoke('set_known_server_pin', { host, pin, ...workspace() });
  await writeEntries(kept);
  for (const e of dropped) await forgetServerPin(e.host);
}

/** Forgets the host's PIN and keeps its list entry. */
export async function forgetServerPin(host: string): Promise<void> {
  const entries = readEntries();
  if (entries.some((e) => e.host === host && e.pin !== undefined)) {
    writeKey(KNOWN_SERVERS_KEY, JSON.stringify(entries.map((e) => (e.host === host ? { host: e.host, name: e.name, lastSeen: e.lastSeen } : e))));
  }
  await invoke('clear_known_server_pin', { host, ...workspace() });
}

/** Removes the list entry and its PIN. */
export async function removeKnownServer(host: string): Promise<void> {
  await forgetServerPin(host);
  await writeEntries(readEntries().filter((e) => e.host !== host));
}
