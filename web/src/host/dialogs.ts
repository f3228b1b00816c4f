/**
 * The native file dialogs and the user's folders, through the dialog and
 * path plugins. A cancelled dialog answers null; a failed call rejects with
 * the native text.
 */
import { invoke } from './index';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

/** The chosen path, a list of paths (with `multiple`), or null when cancelled. */
export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options });
}

/** The chosen path, or null when cancelled. */
export function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options });
}

/** The first chosen path of an open dialog's answer; null when none. */
export function firstPath(answer: string | string[] | null): string | null {
  if (answer === null) return null;
  if (Array.isArray(answer)) return answer[0] ?? null;
  return answer || null;
}

/** The user's desktop folder; rejects when it cannot be resolved. */
export function desktopDir(): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory: 'Desktop' });
}

/** The user's home folder; rejects when it cannot be resolved. */
export function homeDir(): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory: 'Home' });
}

/** The folder the desktop program writes its daily log files to; rejects where there is none. */
export function logDir(): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory: 'AppLog' });
}
