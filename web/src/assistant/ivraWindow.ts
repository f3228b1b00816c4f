/**
 * Shows the assistant's own window ("ivra"), creating it again when it was
 * closed. The window is made hidden at start-up, so usually it only needs
 * showing; a new one loads this page's own origin with the "ivra" flag and
 * nothing else. Waiting for a new window ends on its created notice, its
 * error notice (a failure with that text) or after 4 seconds.
 */
import { onSignOut } from '../auth/store';
import { invoke, listen } from '../host';

export const IVRA_LABEL = 'ivra';
export const IVRA_CREATED_EVENT = 'window:created';
export const IVRA_ERROR_EVENT = 'window:error';
const CREATE_WAIT_MS = 4000;

export interface IvraWindowOptions {
  /** The page's origin; the window's address is this followed by "/?ivra". */
  origin?: string;
  /** How long a new window is waited for. */
  waitMs?: number;
}

interface WindowNotice {
  label?: string;
  error?: string;
}

const errorText = (err: unknown): string => (typeof err === 'string' ? err : err instanceof Error ? err.message : String(err));

/** The window's properties, as the application's configuration declares them. */
export function ivraWindowOptions(origin: string) {
  return {
    label: IVRA_LABEL,
    url: `${origin}/?ivra`,
    title: 'IVRA',
    decorations: false,
    transparent: true,
    alwaysOnTop: true,
    width: 320,
    height: 460,
    resizable: false,
    shadow: false,
  };
}

async function showExisting(): Promise<boolean> {
  try {
    await invoke<boolean>('plugin:window|is_visible', { label: IVRA_LABEL });
  } catch {
    // no such window (or no look-up at all): it is made below
    return false;
  }
  await invoke('plugin:window|show', { label: IVRA_LABEL });
  await invoke('plugin:window|set_focus', { label: IVRA_LABEL });
  return true;
}

export async function openIvraWindow(options: IvraWindowOptions = {}): Promise<void> {
  if (await showExisting()) return;
  const origin = options.origin ?? window.location.origin;
  let settle: ((error?: string) => void) | undefined;
  const outcome = new Promise<string | undefined>((resolve) => {
    settle = resolve;
  });
  const mine = (p: WindowNotice | null) => !p?.label || p.label === IVRA_LABEL;
  const offs = await Promise.all([
    listen<WindowNotice | null>(IVRA_CREATED_EVENT, (p) => {
      if (mine(p)) settle?.();
    }),
    listen<WindowNotice | null>(IVRA_ERROR_EVENT, (p) => {
      if (mine(p)) settle?.(p?.error ?? 'the window could not be created');
    }),
  ]);
  const timer = setTimeout(() => settle?.(), options.waitMs ?? CREATE_WAIT_MS);
  try {
    await invoke('plugin:webview|create_webview_window', { options: ivraWindowOptions(origin) });
    const error = await outcome;
    if (error !== undefined) throw new Error(error);
  } catch (err) {
    throw new Error(errorText(err), { cause: err });
  } finally {
    clearTimeout(timer);
    for (const off of offs) off();
  }
}

/** Hides the assistant's window; nothing happens where there is none. */
export async function hideIvraWindow(): Promise<void> {
  try {
    await invoke('plugin:window|hide', { label: IVRA_LABEL });
  } catch {
    // no assistant window on this host
  }
}

/** Signing out hides the assistant's window, whose answers hold the business's figures. */
export function hideIvraWindowOnSignOut(): () => void {
  return onSignOut(() => {
    void hideIvraWindow();
  });
}
