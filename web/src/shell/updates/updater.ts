/**
 * The native updater's operations: check the feed, download the package with
 * progress (the native side verifies its signature before answering), install
 * it. The handle names the found update on the native side; whether it holds
 * the downloaded bytes is remembered here.
 */
import { invoke, listen } from '../../host';

export interface UpdateHandle {
  rid: number;
  version: string;
  currentVersion: string;
  date: string;
  body: string;
  /** True once this handle's package was downloaded (and verified). */
  downloaded: boolean;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data: Record<string, never> };

export const DOWNLOAD_EVENT = 'updater:download';

/** A newer update, or null when the feed offers nothing newer. */
export async function checkForUpdate(): Promise<UpdateHandle | null> {
  const found = await invoke<Omit<UpdateHandle, 'downloaded'> | null>('plugin:updater|check', {});
  return found ? { ...found, downloaded: false } : null;
}

export async function downloadUpdate(handle: UpdateHandle, onEvent: (e: DownloadEvent) => void): Promise<void> {
  const stop = await listen<DownloadEvent & { rid: number }>(DOWNLOAD_EVENT, (p) => {
    if (p.rid === handle.rid) onEvent(p);
  });
  try {
    await invoke('plugin:updater|download', { rid: handle.rid });
    handle.downloaded = true;
  } finally {
    stop();
  }
}

/** Puts the downloaded package in place of the program; the program then restarts. */
export async function installDownloadedUpdate(handle: UpdateHandle): Promise<void> {
  await invoke('plugin:updater|install', { rid: handle.rid });
}

export async function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version', {});
}

/** Whether system notifications may be posted. */
export async function notificationsAllowed(): Promise<boolean> {
  try {
    if (await invoke<boolean>('plugin:notification|is_permission_granted', {})) return true;
    return (await invoke<string>('plugin:notification|request_permission', {})) === 'granted';
  } catch {
    return false;
  }
}

export async function postSystemNotification(title: string, body: string): Promise<void> {
  await invoke('plugin:notification|notify', { options: { title, body } });
}
