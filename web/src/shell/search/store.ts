/**
 * The search store behind the command palette: whether it is open, the
 * typed query, its hits and allowed commands, and the user's recent picks
 * (the only persisted part, "quillmer-search", version 1).
 *
 * Searches are never cancelled: each one takes a generation number, and a
 * result whose generation is no longer the newest (a newer keystroke, or the
 * palette closed) is dropped.
 */
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { useAuthStore } from '../../auth/store';
import { useCustomerStore } from '../../parties/customerStore';
import { useSupplierStore } from '../../parties/supplierStore';
import { allowedCommands, type PaletteCommand } from '../palette/commands';
import { allowedSearchKinds, type SearchKind } from '../../search/kinds';
import { clearSearchCache, runGlobalSearch, type SearchHit } from '../../search/runtime';

export interface RecentPick {
  /** kind + ":" + record id, or "cmd:" + command id. */
  key: string;
  query: string;
  kind: SearchKind | 'command';
  title: string;
  subtitle?: string | null;
  count: number;
  at: number;
}

export const PALETTE_LIMIT = 60;
export const PER_KIND = 5;
export const RECENTS_KEPT = 40;
export const RECENTS_SHOWN = 7;
const DAY_MS = 86_400_000;

let clock: () => number = () => Date.now();

/** Replaces the clock of recent picks; no argument puts the real one back. */
export function setRecentsClock(source?: () => number): void {
  clock = source ?? (() => Date.now());
}

/** The boost a record's recent picks give it for this text (at most 0.12). */
export function recentBoost(recents: readonly RecentPick[], key: string, text: string, now = clock()): number {
  const q = text.trim().toLowerCase();
  let best = 0;
  for (const pick of recents) {
    if (pick.key !== key || !(pick.query.startsWith(q) || q.startsWith(pick.query))) continue;
    const age = (now - pick.at) / DAY_MS;
    const factor = age < 1 ? 1 : age < 7 ? 0.7 : age < 30 ? 0.4 : 0.15;
    best = Math.max(best, Math.min(0.12, Math.log2(pick.count + 1) * 0.06 * factor));
  }
  return best;
}

/** Boosted by recent picks, re-sorted, at most five of each kind; pure. */
export function rankPaletteHits(hits: readonly SearchHit[], recents: readonly RecentPick[], text: string, now = clock()): SearchHit[] {
  const boosted = hits
    .map((h) => ({ ...h, score: h.score + recentBoost(recents, `${h.kind}:${h.id}`, text, now) }))
    .sort((a, b) => b.score - a.score);
  const taken = new Map<string, number>();
  return boosted.filter((h) => {
    const n = taken.get(h.kind) ?? 0;
    if (n >= PER_KIND) return false;
    taken.set(h.kind, n + 1);
    return true;
  });
}

/** Picks newest first, each key once, only what the user may still open. */
export function recentSuggestions(
  recents: readonly RecentPick[],
  allowed: { commands: ReadonlySet<string>; kinds: ReadonlySet<string> },
  max = RECENTS_SHOWN,
): RecentPick[] {
  const seen = new Set<string>();
  const out: RecentPick[] = [];
  for (const pick of [...recents].sort((a, b) => b.at - a.at)) {
    if (out.length >= max) break;
    if (seen.has(pick.key)) continue;
    seen.add(pick.key);
    const ok = pick.kind === 'command' ? allowed.commands.has(pick.key.slice('cmd:'.length)) : allowed.kinds.has(pick.kind);
    if (ok) out.push(pick);
  }
  return out;
}

/** Adds a pick or counts it again, newest first, cut to 40; pure. */
export function addPick(recents: readonly RecentPick[], pick: Omit<RecentPick, 'count' | 'at'>, now = clock()): RecentPick[] {
  const query = pick.query.trim().toLowerCase();
  const same = recents.find((r) => r.key === pick.key && r.query === query);
  const rest = recents.filter((r) => r !== same);
  const next: RecentPick = { ...pick, query, count: (same?.count ?? 0) + 1, at: now };
  return [next, ...rest].slice(0, RECENTS_KEPT);
}

interface SearchState {
  open: boolean;
  query: string;
  hits: SearchHit[];
  commands: PaletteCommand[];
  loading: boolean;
  generation: number;
  recents: RecentPick[];
  openPalette: (initial?: string) => void;
  closePalette: () => void;
  setQuery: (text: string) => void;
  runSearch: (text: string) => Promise<void>;
  recordPick: (pick: Omit<RecentPick, 'count' | 'at'>) => void;
  clearRecents: () => void;
  /** The palette's open state as one switch: true opens empty, false closes. */
  setOpen: (open: boolean) => void;
  toggle: () => void;
  /** Opens with a text already in the field (a search for selected text). */
  openWith: (query: string) => void;
}

// Page-wide, so a close raises it too and every older result is dropped.
let generation = 0;

function balanceOf(hit: SearchHit): number | null {
  if (hit.kind === 'customer') return useCustomerStore.getState().customers.find((c) => c.id === hit.id)?.balance_cents ?? null;
  if (hit.kind === 'supplier') return useSupplierStore.getState().suppliers.find((s) => s.id === hit.id)?.balance_cents ?? null;
  return null;
}

export const useSearchStore = create<SearchState>()(
  persist(
    (set, get) => ({
      open: false,
      query: '',
      hits: [],
      commands: [],
      loading: false,
      generation: 0,
      recents: [],
      openPalette: (initial) => {
        if (!useAuthStore.getState().currentUser) return;
        clearSearchCache();
        set({ open: true, query: initial ?? '' });
        if (initial) void get().runSearch(initial);
      },
      closePalette: () => {
        generation += 1;
        set({ open: false, query: '', hits: [], commands: [], loading: false, generation });
      },
      setQuery: (text) => {
        set({ query: text });
      },
      runSearch: async (raw) => {
        generation += 1;
        const mine = generation;
        const text = raw.trim();
        if (text === '') {
          set({ hits: [], commands: [], loading: false, generation: mine });
          return;
        }
        set({ loading: true, generation: mine });
        const user = useAuthStore.getState().currentUser;
        const commands = allowedCommands(user);
        try {
          const { kinds, weights, supplierLedger } = allowedSearchKinds(user);
          const found = await runGlobalSearch(text, { kinds, weights, limit: PALETTE_LIMIT, supplierLedger });
          if (generation !== mine) return;
          const withBalances = found.map((h) => {
            const balance = balanceOf(h);
            return balance === null ? h : { ...h, amountCents: balance };
          });
          set({ hits: rankPaletteHits(withBalances, get().recents, text), commands, loading: false });
        } catch (err) {
          if (generation !== mine) return;
          console.error('[search] failed:', err);
          set({ hits: [], commands, loading: false });
        }
      },
      recordPick: (pick) => {
        set({ recents: addPick(get().recents, pick) });
      },
      clearRecents: () => {
        set({ recents: [] });
      },
      setOpen: (open) => {
        if (open) get().openPalette();
        else get().closePalette();
      },
      toggle: () => {
        get().setOpen(!get().open);
      },
      openWith: (query) => {
        get().openPalette(query);
      },
    }),
    {
      name: 'quillmer-search',
      version: 1,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ recents: s.recents }),
    },
  ),
);
