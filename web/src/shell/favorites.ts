/**
 * Favourites: up to ten pages a user pinned with a name and a colour, shown
 * in the right bar. Persisted as "quillmer-favorites" in the workspace's own
 * key-value storage (not device-wide), unique by path, in pinning order.
 *
 * A label is either a message key (shown in the reader's language) or the
 * text the user typed; the automatic label of a path is a key wherever one
 * exists, so a favourite pinned in one language reads right in another.
 */
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { lookupMessage } from '../i18n';
import { findReportByUrl } from '../reports/catalog';
import { screenForPath } from './navigation';

export const FAVORITE_COLORS = [
  ['red-500', '#ef4444'],
  ['orange-500', '#f97316'],
  ['amber-500', '#f59e0b'],
  ['yellow-500', '#eab308'],
  ['lime-500', '#84cc16'],
  ['green-500', '#22c55e'],
  ['emerald-500', '#10b981'],
  ['teal-500', '#14b8a6'],
  ['cyan-500', '#06b6d4'],
  ['sky-500', '#0ea5e9'],
  ['blue-500', '#3b82f6'],
  ['indigo-500', '#6366f1'],
  ['violet-500', '#8b5cf6'],
  ['purple-500', '#a855f7'],
  ['fuchsia-500', '#d946ef'],
  ['pink-500', '#ec4899'],
  ['rose-500', '#f43f5e'],
  ['slate-500', '#64748b'],
] as const;

export type FavoriteColor = (typeof FAVORITE_COLORS)[number][0];

export const MAX_FAVORITES = 10;
export const FAVORITE_NAME_MAX = 40;

export interface Favorite {
  path: string;
  /** The screen id when it was pinned. */
  screen: string;
  /** A message key or the user's own text. */
  label: string;
  color: FavoriteColor;
}

export function favoriteColorValue(token: string): string {
  return FAVORITE_COLORS.find(([t]) => t === token)?.[1] ?? '#64748b';
}

/** The colour a new favourite starts with, given how many exist. */
export function defaultFavoriteColor(count: number): FavoriteColor {
  return (FAVORITE_COLORS[count % FAVORITE_COLORS.length] ?? FAVORITE_COLORS[0])[0];
}

/** The path without query, fragment and trailing slashes; "/pos" when nothing is left. */
export function favoritePath(raw: string): string {
  const path = (raw.split(/[?#]/)[0] ?? '').replace(/\/+$/, '');
  return path === '' ? '/pos' : path;
}

function titleCase(segment: string): string {
  return segment
    .replace(/[-_]+/g, ' ')
    .trim()
    .split(/\s+/)
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ');
}

const hasMessage = (key: string) => lookupMessage(key) !== key;

/** The label proposed when a path is pinned: a message key where one names it, else words from the path. */
export function autoFavoriteLabel(raw: string): string {
  const path = favoritePath(raw);
  const report = findReportByUrl(path);
  if (report) return report.title;
  if (path === '/sales/new') return 'rightbar.favNewSalesInvoice';
  if (path.startsWith('/sales/edit/')) return 'rightbar.favEditSalesInvoice';
  if (path === '/purchases/new') return 'rightbar.favNewPurchase';
  if (path.startsWith('/purchases/edit/')) return 'rightbar.favEditPurchase';
  if (path === '/exchanges/new') return 'rightbar.favNewExchange';
  const segments = path.split('/').filter(Boolean);
  const first = segments[0] ?? '';
  if (segments.length === 1) {
    // An unknown segment falls back to the counter's screen: that is no label for it.
    const screen = screenForPath(path);
    const key = `nav.${screen}`;
    return hasMessage(key) && (screen !== 'pos' || first === 'pos') ? key : titleCase(first);
  }
  const last = segments.at(-1) ?? first;
  return titleCase(/^\d+$/.test(last) ? (segments.at(-2) ?? last) : last);
}

/** The section shown above a favourite: "nav." + its first segment, else that segment in words. */
export function favoriteSection(raw: string): string {
  const first = favoritePath(raw).split('/').find(Boolean) ?? 'pos';
  const key = `nav.${first}`;
  return hasMessage(key) ? key : titleCase(first);
}

interface FavoritesState {
  favorites: Favorite[];
  addFavorite: (favorite: Favorite) => void;
  updateFavorite: (path: string, changes: Partial<Omit<Favorite, 'path'>>) => void;
  removeFavorite: (path: string) => void;
}

export const useFavoritesStore = create<FavoritesState>()(
  persist(
    (set, get) => ({
      favorites: [],
      addFavorite: (favorite) => {
        const { favorites } = get();
        if (favorites.length >= MAX_FAVORITES || favorites.some((f) => f.path === favorite.path)) return;
        set({ favorites: [...favorites, favorite] });
      },
      updateFavorite: (path, changes) => {
        set({ favorites: get().favorites.map((f) => (f.path === path ? { ...f, ...changes, path } : f)) });
      },
      removeFavorite: (path) => {
        set({ favorites: get().favorites.filter((f) => f.path !== path) });
      },
    }),
    { name: 'quillmer-favorites', version: 1, storage: createJSONStorage(() => localStorage) },
  ),
);
