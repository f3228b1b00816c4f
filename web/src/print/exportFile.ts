/**
 * Hands a finished file to the user wherever the page runs: the Android
 * shell's file bridge, the phone's share sheet, the desktop window's save
 * dialog (then the file shown in its folder), the mobile shell's Downloads
 * folder, and last a plain browser download. Each way that fails is logged
 * and the next is tried; a save the user cancelled ends the call quietly
 * and writes nothing. Text is written as UTF-8.
 */
import { invoke } from '../host';
import { isMobileUserAgent, isNativeHost } from '../diagnostics/platform';
import { translate } from '../i18n';

export type ExportContent = string | Uint8Array;

/** How the file left: kept by the user, handed to another app, downloaded by the browser, or not at all. */
export type ExportOutcome = 'saved' | 'shared' | 'downloaded' | 'cancelled';

/** What the page can reach; tests give their own. */
export interface ExportEnvironment {
  native: boolean;
  mobile: boolean;
  /** The Android shell's `AndroidBridge.saveFile`, when there is one. */
  androidSave?: (filename: string, mimeType: string, base64: string) => void;
  /** The window the Android shell calls back on. */
  callbackHost: { __quillmerSaveFileDone?: (answer: string) => void };
  share?: (data: ShareData) => Promise<void>;
  canShare?: (data: ShareData) => boolean;
  call: <T>(command: string, args: Record<string, unknown>) => Promise<T>;
  alert: (text: string) => void;
  download: (blob: Blob, filename: string) => void;
}

declare global {
  interface Window {
    __quillmerSaveFileDone?: (answer: string) => void;
  }
}

const BASE64_PIECE = 32_768;
const LINK_LIFETIME_MS = 1_000;

/** Base64 of the bytes, built in pieces so a large file never meets the argument limit of one call. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += BASE64_PIECE) {
    binary += String.fromCharCode(...bytes.subarray(i, i + BASE64_PIECE));
  }
  return btoa(binary);
}

function anchorDownload(blob: Blob, filename: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  setTimeout(() => {
    link.remove();
    URL.revokeObjectURL(url);
  }, LINK_LIFETIME_MS);
}

export function browserExportEnvironment(): ExportEnvironment {
  const nav = typeof navigator === 'undefined' ? undefined : navigator;
  const bridge = typeof window === 'undefined' ? undefined : window.AndroidBridge;
  return {
    native: isNativeHost(),
    mobile: isMobileUserAgent(),
    ...(bridge?.saveFile ? { androidSave: bridge.saveFile.bind(bridge) } : {}),
    callbackHost: typeof window === 'undefined' ? {} : window,
    ...(nav && typeof nav.share === 'function' ? { share: nav.share.bind(nav) } : {}),
    ...(nav && typeof nav.canShare === 'function' ? { canShare: nav.canShare.bind(nav) } : {}),
    call: (command, args) => invoke(command, args),
    alert: (text) => {
      window.alert(text);
    },
    download: anchorDownload,
  };
}

const isCancel = (err: unknown) => (typeof err === 'string' ? err : err instanceof Error ? err.message : '').includes('User cancelled');
const isAbort = (err: unknown) => err instanceof Error && err.name === 'AbortError';

/** Hands the Android shell the file and waits for its answer; null when the next way must be tried. */
function viaAndroid(
  env: ExportEnvironment,
  save: NonNullable<ExportEnvironment['androidSave']>,
  bytes: Uint8Array,
  filename: string,
  mimeType: string,
): Promise<ExportOutcome | null> {
  return new Promise((resolve) => {
    env.callbackHost.__quillmerSaveFileDone = (answer: string) => {
      delete env.callbackHost.__quillmerSaveFileDone;
      resolve(answer === 'saved' ? 'saved' : answer === 'cancelled' ? 'cancelled' : null);
    };
    try {
      save(filename, mimeType, bytesToBase64(bytes));
    } catch (err) {
      delete env.callbackHost.__quillmerSaveFileDone;
      console.error('[exportFile] AndroidBridge.saveFile failed:', err);
      resolve(null);
    }
  });
}

/**
 * Hands the file over; completes when it is saved, shared, downloaded or
 * the user cancelled, and says which. Never throws.
 */
export async function exportFile(
  content: ExportContent,
  filename: string,
  mimeType = 'text/csv',
  env: ExportEnvironment = browserExportEnvironment(),
): Promise<ExportOutcome> {
  const text = typeof content === 'string';
  const bytes = text ? new TextEncoder().encode(content) : content;
  const type = text ? `${mimeType};charset=utf-8;` : mimeType;
  const blob = () => new Blob([bytes as BlobPart], { type });

  if (env.native && env.mobile && env.androidSave) {
    const outcome = await viaAndroid(env, env.androidSave, bytes, filename, mimeType);
    if (outcome) return outcome;
  }

  if (env.mobile && env.share) {
    try {
      const file = typeof File === 'undefined' ? undefined : new File([bytes as BlobPart], filename, { type });
      const withFile: ShareData | undefined = file ? { files: [file], title: filename } : undefined;
      if (withFile && env.canShare?.(withFile)) {
        await env.share(withFile);
        return 'shared';
      }
      if (text) {
        await env.share({ title: filename, text: content });
        return 'shared';
      }
    } catch (err) {
      if (isAbort(err)) return 'cancelled';
      console.warn('[exportFile] Web Share failed, trying anchor download:', err);
    }
  }

  if (env.native && !env.mobile) {
    try {
      const path = await env.call<string>('save_file_dialog', { filename, bytes });
      await env.call('plugin:opener|reveal_item_in_dir', { path }).catch(() => undefined);
      return 'saved';
    } catch (err) {
      if (isCancel(err)) return 'cancelled';
      console.error('[exportFile] save dialog failed, trying anchor download:', err);
    }
  }

  if (env.native && env.mobile) {
    try {
      const path = await env.call<string>('save_binary_file', { filename, bytes });
      env.alert(translate('fileExport.savedToDownloads', { path }));
      return 'saved';
    } catch (err) {
      console.error('[exportFile] save to Downloads failed, trying anchor download:', err);
    }
  }

  env.download(blob(), filename);
  return 'downloaded';
}
