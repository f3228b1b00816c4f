/**
 * The base address the sync server and the account service share, and the
 * device credential that identifies this device to both. The address is a
 * setting of the device (what the device was connected with), never built
 * into the program; the credential lives in the OS credential store, per
 * workspace.
 */
import { invoke } from '../host';
import { getActiveWorkspaceId } from '../workspace/workspaces';
import { readKey } from '../workspace/storage';

export const CLOUD_URL_KEY = 'quillmer-cloud-url';

/** An address without its trailing slashes. */
export function trimBaseUrl(url: string): string {
  return url.trim().replace(/\/+$/, '');
}

/** The base address; empty when this device was never connected to a service. */
export function getServerUrl(): string {
  return trimBaseUrl(readKey(CLOUD_URL_KEY) ?? '');
}

/** The device credential of the active workspace; null when absent, empty or unreadable. */
export async function getStoredDeviceToken(): Promise<string | null> {
  try {
    const token = await invoke<unknown>('get_device_credential', { workspace: getActiveWorkspaceId() });
    return typeof token === 'string' && token !== '' ? token : null;
  } catch {
    return null;
  }
}

/** Stores the device credential of the active workspace; never throws. */
export async function storeDeviceToken(token: string): Promise<void> {
  try {
    await invoke('set_device_credential', { token, workspace: getActiveWorkspaceId() });
  } catch (err) {
    console.warn('[device-key] failed to store device token:', err);
  }
}
