/**
 * Switching this device between its three local-network modes, and the
 * small rules of the network page and the badge that need no screen: the
 * PIN field, a connected device's name, platform and time connected.
 *
 * A switch into or out of counter mode changes where the data layer reads,
 * which it decides only when the page loads: such a switch stores the new
 * settings and asks for a reload; the caller shows its "switching" state
 * and reloads a moment later. Nothing here shows anything.
 */
import { useAuthStore } from '../auth/store';
import { asciiDigits } from '../lib/digits';
import { useSettingsStore, type LanMode } from '../settings/store';
import { invoke } from '../host';
import type { ConnectedClient } from './client';

/** For tests: the port the server starts on instead of its own; undefined once put back. */
let portForTests: number | undefined;

/** For tests: the port the server starts on; no argument puts the device's own back. */
export function setLanServerPort(port?: number): void {
  portForTests = port;
}

/** The port this device's server runs on, else the one it starts on (the last it served on, else 7420). */
export async function ownServerPort(): Promise<number> {
  return portForTests ?? (await invoke<number>('get_lan_server_port', {}));
}

const TAKEN = /^Failed to bind port (\d+): the port is in use by another program$/;

/** The port a start was refused because another program or shop holds it; null for any other failure. */
export function takenPort(err: unknown): number | null {
  const match = typeof err === 'string' ? TAKEN.exec(err) : null;
  return match ? Number(match[1]) : null;
}

/** A port the page offers to serve on: above the system's own, at most 65535. */
export const isServablePort = (port: number): boolean => Number.isInteger(port) && port >= 1024 && port <= 65535;

/** What a switch leaves for the caller: the new PIN shown, or a reload onto other data. */
export interface SwitchOutcome {
  /** The server's PIN once it runs; null once it stops; undefined: unchanged. */
  pin?: string | null;
  reload: boolean;
}

/** Starts this device's server on `port`, else on its own; answers the server's PIN. Fails as the native side does. */
export async function startOwnServer(port?: number): Promise<string> {
  return invoke<string>('start_lan_server', { port: port ?? (await ownServerPort()) });
}

export function isOwnServerRunning(): Promise<boolean> {
  return invoke<boolean>('is_lan_server_running', {});
}

/**
 * Moves the device from one mode to another. Fails before changing the mode
 * when the server cannot start; stopping a server that does not answer is
 * no failure (the device is standalone either way).
 */
export async function switchLanMode(from: LanMode, to: LanMode, port?: number): Promise<SwitchOutcome> {
  const settings = useSettingsStore.getState();
  if (from === to) return { reload: false };
  if (to === 'server') {
    if (from === 'client') {
      useAuthStore.getState().logout();
      settings.setLanMode('server');
      settings.setSessionToken(null);
      settings.setServerHost('');
      return { reload: true };
    }
    const pin = await startOwnServer(port);
    settings.setLanMode('server');
    return { pin, reload: false };
  }
  if (to === 'standalone') {
    await invoke('stop_lan_server', {}).catch(() => undefined);
    if (from === 'client') useAuthStore.getState().logout();
    settings.setLanMode('standalone');
    settings.setSessionToken(null);
    settings.setServerHost('');
    return { pin: null, reload: from === 'client' };
  }
  // To a counter: the host stays, so the sign-in offers the server it knew.
  useAuthStore.getState().logout();
  settings.setLanMode('client');
  settings.setSessionToken(null);
  return { reload: true };
}

/** The digits of a typed PIN (any script's digits), at most five. */
export function pinFieldText(typed: string): string {
  return asciiDigits(typed).replace(/\D/g, '').slice(0, 5);
}

export const isValidServerPin = (pin: string): boolean => /^\d{5}$/.test(pin);

/** Platform labels the page shows; none for a platform it was not told. */
const PLATFORM_LABELS: Record<string, string> = {
  android: 'Android',
  ios: 'iOS',
  windows: 'Windows',
  macos: 'macOS',
  linux: 'Linux',
};

export function platformLabel(platform: unknown): string | null {
  if (typeof platform !== 'string' || platform === '' || platform === 'unknown') return null;
  return PLATFORM_LABELS[platform] ?? platform;
}

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

/** Manufacturer and model joined by a blank; "" when neither is known. */
export function hardwareName(client: ConnectedClient): string {
  return [text(client.meta?.manufacturer), text(client.meta?.model)].filter(Boolean).join(' ');
}

/** The device's name, else its hardware, else its address; null when nothing is known. */
export function clientDisplayName(client: ConnectedClient): string | null {
  return text(client.meta?.deviceName) || hardwareName(client) || text(client.ip) || null;
}

/** "2h 5m", or "5m" under an hour; "0m" when `connectedAt` (UNIX seconds) lies ahead. */
export function connectedDuration(connectedAt: number, nowMs: number): string {
  const minutes = Math.max(0, Math.floor((nowMs / 1000 - connectedAt) / 60));
  const hours = Math.floor(minutes / 60);
  return hours > 0 ? `${hours}h ${minutes % 60}m` : `${minutes}m`;
}

/** A row's key: the device id, else its address and place in the list. */
export const clientRowKey = (client: ConnectedClient, index: number): string => client.device_id || `${client.ip}-${index}`;
