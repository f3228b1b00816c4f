/**
 * The operations on one layout, each a pure function from the old layout to
 * the new one. None of them fails: unknown kinds and unknown card ids are
 * ignored, a full layout (12 cards) or a kind already placed takes no new
 * card, and every size passes the kind's clamp. The store applies them to
 * the current scope's layout.
 */
import { clampWidgetSize, DASHBOARD_CARD_LIMIT, getWidgetDef, type DashboardLayout, type WidgetSize } from './catalogue';

/** The layout of a scope that has none; never changed in place (every operation builds a new one). */
export const EMPTY_LAYOUT: DashboardLayout = { version: 1, widgets: [] };

export function addWidgetTo(layout: DashboardLayout, type: string, makeId: () => string): DashboardLayout {
  const d = getWidgetDef(type);
  if (!d) return layout;
  if (layout.widgets.some((c) => c.type === type) || layout.widgets.length >= DASHBOARD_CARD_LIMIT) return layout;
  return { version: 1, widgets: [...layout.widgets, { id: makeId(), type, ...d.defaultSize }] };
}

export function toggleWidgetIn(layout: DashboardLayout, type: string, makeId: () => string): DashboardLayout {
  if (layout.widgets.some((c) => c.type === type)) return { version: 1, widgets: layout.widgets.filter((c) => c.type !== type) };
  return addWidgetTo(layout, type, makeId);
}

export function removeWidgetFrom(layout: DashboardLayout, id: string): DashboardLayout {
  if (!layout.widgets.some((c) => c.id === id)) return layout;
  return { version: 1, widgets: layout.widgets.filter((c) => c.id !== id) };
}

export function resizeWidgetIn(layout: DashboardLayout, id: string, size: WidgetSize): DashboardLayout {
  if (!layout.widgets.some((c) => c.id === id)) return layout;
  return {
    version: 1,
    widgets: layout.widgets.map((c) => (c.id === id ? { ...c, ...clampWidgetSize(c.type, size) } : c)),
  };
}

/**
 * The cards named in `ids`, in that order (ids naming no card are skipped),
 * then every card not named, in its previous order: cards hidden from the
 * user, which the page does not name, stay together at the end.
 */
export function reorderWidgetsIn(layout: DashboardLayout, ids: readonly string[]): DashboardLayout {
  const byId = new Map(layout.widgets.map((c) => [c.id, c]));
  const named = new Set<string>();
  const first = [];
  for (const id of ids) {
    const card = byId.get(id);
    if (!card || named.has(id)) continue;
    named.add(id);
    first.push(card);
  }
  return { version: 1, widgets: [...first, ...layout.widgets.filter((c) => !named.has(c.id))] };
}

/**
 * A stored layout made safe to use: anything that is not a version-1 layout
 * with a list of cards reads as missing (undefined), so the user gets their
 * default layout; cards without a text id or type, or with sizes that are
 * not numbers, are dropped. Cards of kinds this build does not know stay.
 */
export function readStoredLayout(value: unknown): DashboardLayout | undefined {
  if (!value || typeof value !== 'object') return undefined;
  const v = value as { version?: unknown; widgets?: unknown };
  if (v.version !== 1 || !Array.isArray(v.widgets)) return undefined;
  const widgets = v.widgets.flatMap((c: unknown) => {
    if (!c || typeof c !== 'object') return [];
    const { id, type, w, h } = c as Record<string, unknown>;
    if (typeof id !== 'string' || typeof type !== 'string' || !Number.isFinite(w) || !Number.isFinite(h)) return [];
    return [{ id, type, w: w as number, h: h as number }];
  });
  return { version: 1, widgets };
}
