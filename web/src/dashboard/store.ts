/**
 * The dashboard store: each user's layout per business (the only part kept
 * across restarts, under "quillmer-dashboards" in the workspace's own
 * key-value storage), the date range, the arrange switch, and the last
 * results of the six data sources with their loading and error marks.
 *
 * Scope: the business id ("local" without one), ":", the signed-in user's
 * id ("anon" without one). Layout operations do nothing until `initScope`
 * has set a scope. Source results are cached under
 * source|from|to|business; the cache keeps at most 24 results, dropping
 * those whose keys entered it first. A fetch already in flight for a key is
 * never started twice: the table of pending fetches beside the store holds
 * them. A failed fetch is logged and its message kept under its key until a
 * later fetch of that key succeeds; the other keys are untouched.
 */
import { create } from 'zustand';
import { createJSONStorage, persist, type StateStorage } from 'zustand/middleware';
import { businessOrLocal } from '../access/scope';
import { isCapabilityEnabled, userHasPermission, type AccessUser } from '../access';
import { getCustomerLedgerReport } from '../reports/queries/ledger';
import { getProfitLoss } from '../reports/queries/profit';
import { getStaffPerformance } from '../reports/queries/staffPerformance';
import { getSalesSummary } from '../reports/queries/sales';
import { getStockTracking } from '../reports/queries/stock';
import { defaultReportRange, previousPeriod, type ReportDateRange } from '../reports/query';
import { readKey, removeKey, writeKey } from '../workspace/storage';
import { buildDefaultLayout, type DashboardLayout, type DashboardSource, type PlaceContext, type WidgetSize } from './catalogue';
import {
  addWidgetTo,
  EMPTY_LAYOUT,
  readStoredLayout,
  removeWidgetFrom,
  reorderWidgetsIn,
  resizeWidgetIn,
  toggleWidgetIn,
} from './layout';

export const DASHBOARD_STORAGE_KEY = 'quillmer-dashboards';
export const DASHBOARD_CACHE_LIMIT = 24;

/**
 * Each source's query, called with the dashboard range only. A table of
 * its own so that tests can count the calls.
 */
export const dashboardSourceQueries: Record<DashboardSource, (range: ReportDateRange) => Promise<unknown>> = {
  'sales.summary': (dateRange) => getSalesSummary({ dateRange }),
  'sales.summaryPrev': (dateRange) => getSalesSummary({ dateRange: previousPeriod(dateRange) }),
  'receivables.ledger': (dateRange) => getCustomerLedgerReport({ dateRange }),
  'inventory.stock': (dateRange) => getStockTracking({ dateRange }),
  'profit.loss': (dateRange) => getProfitLoss({ dateRange }),
  'staff.performance': (dateRange) => getStaffPerformance({ dateRange }),
};

export interface DashboardState {
  scope: string | null;
  layouts: Record<string, DashboardLayout>;
  range: ReportDateRange;
  arrangeMode: boolean;
  cache: Record<string, unknown>;
  loading: Record<string, true>;
  errors: Record<string, string>;
  initScope(userId: string | null | undefined, user: AccessUser | null): Promise<void>;
  setRange(range: ReportDateRange): void;
  setArrangeMode(on: boolean): void;
  addWidget(type: string): void;
  toggleWidget(type: string): void;
  removeWidget(id: string): void;
  resizeWidget(id: string, size: WidgetSize): void;
  reorderWidgets(ids: readonly string[]): void;
  resetLayout(user: AccessUser | null): void;
  ensureSources(keys: readonly DashboardSource[]): void;
  refresh(keys: readonly DashboardSource[]): void;
  /**
   * After a change of the data: refetches every source held for the chosen
   * range and forgets those held for other ranges, which a later visit
   * fetches afresh.
   */
  refreshHeld(): void;
}

/** The placing rules for this user and the business's current capabilities. */
export function placeContextFor(user: AccessUser | null): PlaceContext {
  return { hasPermission: (p) => userHasPermission(user, p), isCapabilityEnabled };
}

const newId = () => crypto.randomUUID();

/** The part of the scope before the first ":", the business. */
export function scopeBusiness(scope: string): string {
  const at = scope.indexOf(':');
  return at < 0 ? scope : scope.slice(0, at);
}

export function dashboardCacheKey(source: DashboardSource, range: ReportDateRange, scope: string): string {
  return `${source}|${range.from}|${range.to}|${scopeBusiness(scope)}`;
}

/** The entries beyond the limit whose keys entered first are dropped; the rest keep their order. */
export function pruneCache(cache: Record<string, unknown>, limit = DASHBOARD_CACHE_LIMIT): Record<string, unknown> {
  const keys = Object.keys(cache);
  if (keys.length <= limit) return cache;
  return Object.fromEntries(keys.slice(keys.length - limit).map((k) => [k, cache[k]]));
}

/** Fetches in flight by cache key; beside the store, never part of its state. */
const inFlight = new Map<string, Promise<unknown>>();

function without<T>(map: Record<string, T>, key: string): Record<string, T> {
  if (!(key in map)) return map;
  return Object.fromEntries(Object.entries(map).filter(([k]) => k !== key));
}

/** Key-value storage of the active workspace; a failing storage loses the write, never the page. */
const workspaceStorage: StateStorage = {
  getItem: (name) => readKey(name),
  setItem: (name, value) => {
    writeKey(name, value);
  },
  removeItem: (name) => {
    removeKey(name);
  },
};

export const useDashboardStore = create<DashboardState>()(
  persist(
    (set, get) => {
      const change = (op: (layout: DashboardLayout) => DashboardLayout) => {
        const { scope, layouts } = get();
        if (scope === null) return;
        const before = layouts[scope] ?? EMPTY_LAYOUT;
        const after = op(before);
        if (after !== before) set({ layouts: { ...layouts, [scope]: after } });
      };

      const fetchSource = (source: DashboardSource, key: string, range: ReportDateRange) => {
        set((s) => ({ loading: { ...s.loading, [key]: true } }));
        const pending = dashboardSourceQueries[source](range);
        inFlight.set(key, pending);
        pending
          .then(
            (result) => {
              set((s) => ({ cache: pruneCache({ ...s.cache, [key]: result }), errors: without(s.errors, key) }));
            },
            (error: unknown) => {
              console.error(`[dashboard] source "${source}" failed:`, error);
              const message = error instanceof Error ? error.message : String(error);
              set((s) => ({ errors: { ...s.errors, [key]: message } }));
            },
          )
          .finally(() => {
            inFlight.delete(key);
            set((s) => ({ loading: without(s.loading, key) }));
          });
      };

      const fetchAll = (keys: readonly DashboardSource[], cachedToo: boolean) => {
        const { scope, range, cache } = get();
        if (scope === null) return;
        for (const source of new Set(keys)) {
          const key = dashboardCacheKey(source, range, scope);
          if (inFlight.has(key)) continue;
          if (!cachedToo && key in cache) continue;
          fetchSource(source, key, range);
        }
      };

      return {
        scope: null,
        layouts: {},
        range: defaultReportRange(),
        arrangeMode: false,
        cache: {},
        loading: {},
        errors: {},

        initScope: async (userId, user) => {
          const who = userId ?? '';
          const scope = `${await businessOrLocal()}:${who === '' ? 'anon' : who}`;
          set((s) =>
            scope in s.layouts
              ? { scope }
              : { scope, layouts: { ...s.layouts, [scope]: buildDefaultLayout(placeContextFor(user), newId) } },
          );
        },
        setRange: (range) => {
          set({ range: { from: range.from, to: range.to } });
        },
        setArrangeMode: (on) => {
          set({ arrangeMode: on });
        },
        addWidget: (type) => {
          change((l) => addWidgetTo(l, type, newId));
        },
        toggleWidget: (type) => {
          change((l) => toggleWidgetIn(l, type, newId));
        },
        removeWidget: (id) => {
          change((l) => removeWidgetFrom(l, id));
        },
        resizeWidget: (id, size) => {
          change((l) => resizeWidgetIn(l, id, size));
        },
        reorderWidgets: (ids) => {
          change((l) => reorderWidgetsIn(l, ids));
        },
        resetLayout: (user) => {
          change(() => buildDefaultLayout(placeContextFor(user), newId));
        },
        ensureSources: (keys) => {
          fetchAll(keys, false);
        },
        refresh: (keys) => {
          fetchAll(keys, true);
        },
        refreshHeld: () => {
          const { scope, range, cache } = get();
          if (scope === null) return;
          const held = (Object.keys(dashboardSourceQueries) as DashboardSource[]).filter(
            (source) => dashboardCacheKey(source, range, scope) in cache,
          );
          const current = new Set(held.map((source) => dashboardCacheKey(source, range, scope)));
          set((s) => ({ cache: Object.fromEntries(Object.entries(s.cache).filter(([key]) => current.has(key))) }));
          fetchAll(held, true);
        },
      };
    },
    {
      name: DASHBOARD_STORAGE_KEY,
      version: 1,
      storage: createJSONStorage(() => workspaceStorage),
      partialize: (s) => ({ layouts: s.layouts }),
      // Whatever was stored is read card by card; a scope whose record cannot be read is left out,
      // so its user gets the default layout again instead of a broken page.
      merge: (persisted, current) => {
        const stored = (persisted as { layouts?: unknown } | undefined)?.layouts;
        const layouts: Record<string, DashboardLayout> = {};
        if (stored && typeof stored === 'object') {
          for (const [scope, value] of Object.entries(stored)) {
            const layout = readStoredLayout(value);
            if (layout) layouts[scope] = layout;
          }
        }
        return { ...current, layouts };
      },
    },
  ),
);

/** Whether a fetch of this cache key is in flight (tests and the refresh button). */
export function isSourceInFlight(key: string): boolean {
  return inFlight.has(key);
}

/** The current scope's layout, or an empty one while there is none. */
export function useDashboardLayout(): DashboardLayout {
  return useDashboardStore((s) => (s.scope !== null ? s.layouts[s.scope] : undefined) ?? EMPTY_LAYOUT);
}

export interface SourceView<T = unknown> {
  data: T | null;
  loading: boolean;
  error: string | null;
}

export function useDashboardSource<T = unknown>(source: DashboardSource): SourceView<T> {
  const scope = useDashboardStore((s) => s.scope);
  const range = useDashboardStore((s) => s.range);
  const key = scope === null ? null : dashboardCacheKey(source, range, scope);
  const data = useDashboardStore((s) => (key !== null ? s.cache[key] : undefined));
  const cached = useDashboardStore((s) => key !== null && key in s.cache);
  const loading = useDashboardStore((s) => key !== null && key in s.loading);
  const error = useDashboardStore((s) => (key !== null ? (s.errors[key] ?? null) : null));
  if (key === null) return { data: null, loading: true, error: null };
  return { data: cached ? (data as T) : null, loading: loading && !cached, error };
}
