export const TOKEN_STORAGE_KEY = 'quillmer-ipc-token';

let launchToken: string | undefined;

/**
 * Takes the per-launch token out of the address fragment (`#token=…`) so it
 * is neither bookmarked nor shown, and keeps it for this tab's session.
 */
export function takeLaunchToken(): void {
  if (typeof window === 'undefined') return;
  const { hash, pathname, search } = window.location;
  if (!hash.startsWith('#')) return;
  const token = new URLSearchParams(hash.slice(1)).get('token');
  if (!token) return;
  launchToken = token;
  try {
    window.sessionStorage.setItem(TOKEN_STORAGE_KEY, token);
  } catch {
    // Storage can be disabled; the token then lives only as long as this page.
  }
  // The hash router owns the fragment from here on.
  window.history.replaceState(window.history.state, '', `${pathname}${search}#/`);
}

export function pageToken(): string | undefined {
  if (launchToken) return launchToken;
  if (typeof window === 'undefined') return undefined;
  try {
    return window.sessionStorage.getItem(TOKEN_STORAGE_KEY) ?? undefined;
  } catch {
    return undefined;
  }
}

/** "ivra" for the assistant window (`?ivra` in the query), else "main". */
export function pageWindowLabel(): string {
  if (typeof window === 'undefined') return 'main';
  return new URLSearchParams(window.location.search).has('ivra') ? 'ivra' : 'main';
}
