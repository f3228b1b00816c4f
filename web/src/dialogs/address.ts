/**
 * Dialog addresses: the page's own path with "dialog" naming the dialog and
 * "dialog_" + k carrying each of its parameters; the page's other search
 * parameters stay as they are.
 */
import { useCallback } from 'react';
import { useLocation, useNavigate, type NavigateFunction } from 'react-router';
import type { DialogId } from './ids';

export const DIALOG_PARAM = 'dialog';
export const DIALOG_PARAM_PREFIX = 'dialog_';

export type DialogParams = Readonly<Record<string, string | number | boolean | null | undefined>>;

/** Where a dialog was opened from: kept in the navigation state, returned to on close. */
export interface BackgroundLocation {
  pathname: string;
  search: string;
  hash?: string;
  state?: unknown;
}

export interface DialogNavigationState {
  backgroundLocation?: BackgroundLocation;
}

interface LocationLike {
  pathname: string;
  search: string;
  hash?: string;
  state?: unknown;
}

/** Removes "dialog" and every "dialog_…" parameter; answers the same object. */
export function clearDialogParams(params: URLSearchParams): URLSearchParams {
  for (const name of [...params.keys()]) {
    if (name === DIALOG_PARAM || name.startsWith(DIALOG_PARAM_PREFIX)) params.delete(name);
  }
  return params;
}

export function getOpenDialogId(params: URLSearchParams): string | undefined {
  return params.get(DIALOG_PARAM) ?? undefined;
}

export function getDialogParam(params: URLSearchParams, key: string): string | undefined {
  return params.get(DIALOG_PARAM_PREFIX + key) ?? undefined;
}

/** The address of a dialog over the given location; old dialog parameters are replaced, empty values left out. */
export function dialogLocation(
  location: Pick<LocationLike, 'pathname' | 'search'>,
  dialogId: DialogId,
  params: DialogParams = {},
): { pathname: string; search: string } {
  const search = clearDialogParams(new URLSearchParams(location.search));
  search.set(DIALOG_PARAM, dialogId);
  for (const [key, value] of Object.entries(params)) {
    if (value === null || value === undefined || value === '') continue;
    search.set(DIALOG_PARAM_PREFIX + key, String(value));
  }
  return { pathname: location.pathname, search: `?${search.toString()}` };
}

/** The location to come back to, as kept in the navigation state. */
export function backgroundOf(location: LocationLike): BackgroundLocation {
  const out: BackgroundLocation = { pathname: location.pathname, search: location.search, state: location.state ?? null };
  if (location.hash) out.hash = location.hash;
  return out;
}

/** Opens a dialog over the current location, as a new history entry. */
export function openDialog(
  navigate: NavigateFunction,
  location: LocationLike,
  dialogId: DialogId,
  params: DialogParams = {},
): void {
  const state: DialogNavigationState = { backgroundLocation: backgroundOf(location) };
  void navigate(dialogLocation(location, dialogId, params), { state });
}

/** A function that opens a dialog over the current page. */
export function useOpenDialog(): (dialogId: DialogId, params?: DialogParams) => void {
  const navigate = useNavigate();
  const location = useLocation();
  return useCallback(
    (dialogId: DialogId, params: DialogParams = {}) => {
      openDialog(navigate, location, dialogId, params);
    },
    [navigate, location],
  );
}

function asBackground(value: unknown): BackgroundLocation | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.pathname !== 'string') return undefined;
  const out: BackgroundLocation = {
    pathname: v.pathname,
    search: typeof v.search === 'string' ? v.search : '',
    state: v.state ?? null,
  };
  if (typeof v.hash === 'string' && v.hash) out.hash = v.hash;
  return out;
}

/** The background location of a navigation state (`backgroundLocation`, or `background`), when it holds one. */
export function backgroundLocationOf(state: unknown): BackgroundLocation | undefined {
  if (typeof state !== 'object' || state === null) return undefined;
  const s = state as Record<string, unknown>;
  return asBackground(s.backgroundLocation) ?? asBackground(s.background);
}
