/**
 * PIN hashes and the growing lockout after wrong PINs.
 *
 * A hash reads "pbkdf2$<iterations>$<salt>$<key>" (PBKDF2-HMAC-SHA256, 16
 * random salt bytes, a 32-byte key, both in standard base64). The older
 * unsalted form, the hex SHA-256 of the PIN, is still accepted and is
 * replaced at the first sign-in that matches it.
 *
 * The lockout record is this device's own (the `meta` row, outside change
 * capture): it throttles guessing at one device and never travels.
 */
import { getRawDbConnection } from '../data/database';
import { readKey, removeKey, writeKey } from '../workspace/storage';
import { nowMs } from './clock';

export const PIN_HASH_ITERATIONS = 210_000;
/**
 * The most iterations a stored hash may ask for. A row that asks for more is
 * refused outright, so a crafted or corrupted hash cannot hold sign-in for
 * minutes at a time; this is about five times today's count.
 */
export const MAX_PIN_HASH_ITERATIONS = 1_000_000;
const SALT_BYTES = 16;
const KEY_BITS = 256;
const PBKDF2_PREFIX = 'pbkdf2$';

const encoder = new TextEncoder();

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function derive(pin: string, salt: Uint8Array<ArrayBuffer>, iterations: number): Promise<string> {
  const material = await crypto.subtle.importKey('raw', encoder.encode(pin), 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations }, material, KEY_BITS);
  return toBase64(new Uint8Array(bits));
}

async function sha256Hex(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', encoder.encode(text)));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** Texts of different length differ at once; otherwise every pair is looked at. */
export function constantTimeEqual(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

export async function hashPin(pin: string, iterations: number = PIN_HASH_ITERATIONS): Promise<string> {
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  return `pbkdf2$${iterations}$${toBase64(salt)}$${await derive(pin, salt, iterations)}`;
}

export interface PinHashCheck {
  ok: boolean;
  /** The PIN matched a hash weaker than today's; store a fresh one. */
  needsRehash: boolean;
}

const REFUSED: PinHashCheck = { ok: false, needsRehash: false };

export async function checkPinHash(pin: string, stored: string | null | undefined): Promise<PinHashCheck> {
  if (!stored) return REFUSED;
  try {
    if (stored.startsWith(PBKDF2_PREFIX)) {
      const [, countText = '', saltText = '', keyText = ''] = stored.split('$');
      if (!/^\d+$/.test(countText) || !saltText || !keyText) return REFUSED;
      const iterations = Number(countText);
      if (iterations <= 0 || iterations > MAX_PIN_HASH_ITERATIONS) return REFUSED;
      const derived = await derive(pin, fromBase64(saltText), iterations);
      const ok = constantTimeEqual(derived, keyText);
      return { ok, needsRehash: ok && iterations < PIN_HASH_ITERATIONS };
    }
    const ok = constantTimeEqual(await sha256Hex(pin), stored);
    return { ok, needsRehash: ok };
  } catch {
    return REFUSED;
  }
}

// ---- lockout delays

const DELAYS_MS: readonly number[] = [0, 0, 0, 30_000, 60_000, 120_000, 300_000, 600_000];
const LONGEST_DELAY_MS = 1_800_000;

/** The lock after the n-th wrong PIN in a row (0 for none). */
export function pinLockoutDelay(attempts: number): number {
  if (!Number.isFinite(attempts) || attempts < 3) return 0;
  return DELAYS_MS[Math.floor(attempts)] ?? LONGEST_DELAY_MS;
}

export interface LockoutRecord {
  attempts: number;
  /** Milliseconds since the epoch; 0 when not locked. */
  lockedUntil: number;
}

type LockoutMap = Record<string, LockoutRecord>;

const STALE_AFTER_MS = 24 * 3600 * 1000;

function asRecord(value: unknown): LockoutRecord | undefined {
  if (value === null || typeof value !== 'object') return undefined;
  const { attempts, lockedUntil } = value as Record<string, unknown>;
  return {
    attempts: typeof attempts === 'number' && Number.isFinite(attempts) && attempts > 0 ? Math.floor(attempts) : 0,
    lockedUntil: typeof lockedUntil === 'number' && Number.isFinite(lockedUntil) && lockedUntil > 0 ? lockedUntil : 0,
  };
}

function parseLockouts(text: unknown): LockoutMap {
  if (typeof text !== 'string' || !text) return {};
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    const map: LockoutMap = {};
    for (const [userId, value] of Object.entries(parsed)) {
      const record = asRecord(value);
      if (record) map[userId] = record;
    }
    return map;
  } catch {
    return {};
  }
}

async function readLockouts(): Promise<LockoutMap> {
  try {
    const raw = await getRawDbConnection();
    const rows = await raw.select<{ pin_lockouts: unknown }>('SELECT pin_lockouts FROM meta LIMIT 1', []);
    return parseLockouts(rows[0]?.pin_lockouts);
  } catch {
    return {};
  }
}

async function writeLockouts(map: LockoutMap): Promise<void> {
  try {
    const raw = await getRawDbConnection();
    await raw.execute('UPDATE meta SET pin_lockouts = ?', [JSON.stringify(map)]);
  } catch {
    // a broken lockout store must never block a correct PIN
  }
}

export function lockoutRemaining(record: LockoutRecord, now: number = nowMs()): number {
  if (!record.lockedUntil) return 0;
  return Math.max(0, record.lockedUntil - now);
}

export function isLockedOut(record: LockoutRecord, now: number = nowMs()): boolean {
  return lockoutRemaining(record, now) > 0;
}

/** Milliseconds until the user may try again on this device (0 when not locked). */
export async function getPinLockoutRemaining(userId: string): Promise<number> {
  const record = (await readLockouts())[userId];
  return record ? lockoutRemaining(record) : 0;
}

/** Counts one more wrong PIN; the count only resets with a correct or a new PIN. */
export async function recordPinFailure(userId: string): Promise<LockoutRecord> {
  const map = await readLockouts();
  const now = nowMs();
  const attempts = (map[userId]?.attempts ?? 0) + 1;
  const delay = pinLockoutDelay(attempts);
  const record: LockoutRecord = { attempts, lockedUntil: delay ? now + delay : 0 };
  const next: LockoutMap = {};
  for (const [id, other] of Object.entries(map)) {
    if (id !== userId && other.lockedUntil && other.lockedUntil < now - STALE_AFTER_MS) continue;
    next[id] = other;
  }
  next[userId] = record;
  await writeLockouts(next);
  return record;
}

/** Forgets the user's wrong PINs; writes only when there was an entry. */
export async function clearPinLockout(userId: string): Promise<void> {
  const map = await readLockouts();
  if (!Object.hasOwn(map, userId)) return;
  const { [userId]: _dropped, ...rest } = map;
  await writeLockouts(rest);
}

// ---- the sign-in screen's mirror (display only)

const MIRROR_PREFIX = 'quillmer-pin-lockout';

/** The storage entry of a user's on-screen lockout in a place. */
export function mirrorKey(context: string, userId: string): string {
  return `${MIRROR_PREFIX}:${context}:${userId}`;
}

export function readLockoutMirror(context: string, userId: string): LockoutRecord {
  const text = readKey(mirrorKey(context, userId));
  if (!text) return { attempts: 0, lockedUntil: 0 };
  try {
    return asRecord(JSON.parse(text)) ?? { attempts: 0, lockedUntil: 0 };
  } catch {
    return { attempts: 0, lockedUntil: 0 };
  }
}

export function recordLockoutMirrorFailure(context: string, userId: string): LockoutRecord {
  const attempts = readLockoutMirror(context, userId).attempts + 1;
  const delay = pinLockoutDelay(attempts);
  const record: LockoutRecord = { attempts, lockedUntil: delay ? nowMs() + delay : 0 };
  writeKey(mirrorKey(context, userId), JSON.stringify(record));
  return record;
}

export function clearLockoutMirror(context: string, userId: string): void {
  removeKey(mirrorKey(context, userId));
}

/** "45s", "2m", "1m 1s": seconds rounded up. */
export function formatLockoutRemaining(ms: number): string {
  const seconds = Math.max(0, Math.ceil(ms / 1000));
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  return rest ? `${minutes}m ${rest}s` : `${minutes}m`;
}
