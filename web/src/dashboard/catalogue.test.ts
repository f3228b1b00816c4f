/**
 * The card catalogue's pure rules: who may place which kind, the size clamp,
 * the column spans, the default layout per role, and the layout operations
 * (limit, duplicates, reordering around hidden cards, stored records that
 * cannot be read).
 */
import { describe, expect, it } from 'vitest';
import { userHasPermission } from '../access';
import {
  buildDefaultLayout,
  clampWidgetSize,
  DASHBOARD_WIDGETS,
  getWidgetDef,
  placeableWidgets,
  widgetColumnSpan,
  widthChoicesFor,
  type DashboardLayout,
  type PlaceContext,
} from './catalogue';
import { addWidgetTo, readStoredLayout, reorderWidgetsIn, resizeWidgetIn, toggleWidgetIn } from './layout';

const counter = () => {
  let n = 0;
  return () => `id-${++n}`;
};
const allCaps: PlaceContext['isCapabilityEnabled'] = () => true;
const asRole = (role: string, caps: PlaceContext['isCapabilityEnabled'] = allCaps): PlaceContext => ({
  hasPermission: (p) => userHasPermission({ id: 'u', role }, p),
  isCapabilityEnabled: caps,
});

describe('the catalogue', () => {
  it('holds 28 distinct kinds whose default sizes pass their own clamp', () => {
    expect(DASHBOARD_WIDGETS).toHaveLength(28);
    expect(new Set(DASHBOARD_WIDGETS.map((d) => d.type)).size).toBe(28);
    for (const d of DASHBOARD_WIDGETS) expect(clampWidgetSize(d.type, d.defaultSize)).toEqual(d.defaultSize);
    expect(getWidgetDef('no_such_card')).toBeUndefined();
  });
});

describe('buildDefaultLayout', () => {
  it.each([
    ['cashier', ['revenue_total', 'orders_count', 'revenue_trend', 'top_products', 'low_stock']],
    ['salesman', ['revenue_total', 'orders_count', 'receivables_total', 'revenue_trend', 'top_products', 'top_debtors', 'low_stock']],
    [
      'admin',
      ['revenue_total', 'orders_count', 'receivables_total', 'gross_margin', 'revenue_trend', 'top_products', 'top_debtors', 'low_stock'],
    ],
    ['unknown-role', ['revenue_total', 'orders_count', 'revenue_trend']],
  ])('gives a %s its cards in order, each with a new id and its default size', (role, types) => {
    const layout = buildDefaultLayout(asRole(role), counter());
    expect(layout.version).toBe(1);
    expect(layout.widgets.map((c) => c.type)).toEqual(types);
    expect(layout.widgets.map((c) => c.id)).toEqual(types.map((_, i) => `id-${i + 1}`));
    expect(layout.widgets.find((c) => c.type === 'revenue_trend')).toMatchObject({ w: 8, h: 4 });
  });
});

describe('placeableWidgets', () => {
  const only = (...on: string[]) => (c: string) => on.includes(c);
  it.each([
    ['every capability', allCaps, true, ['sales_mix', 'channel_margin', 'expiring_batches', 'avg_sale', 'tender_split'], []],
    ['no invoices', only('pos'), true, ['avg_sale', 'tender_split', 'expiring_batches'], ['sales_mix', 'channel_margin']],
    ['no counter', only('sales_invoices'), true, ['expiring_batches'], ['avg_sale', 'tender_split', 'sales_mix', 'channel_margin']],
    ['batch tracking off', allCaps, false, ['sales_mix'], ['expiring_batches']],
  ])('with %s', (_label, caps, batches, shown, hidden) => {
    const types = placeableWidgets(asRole('admin', caps), batches).map((d) => d.type);
    for (const t of shown) expect(types).toContain(t);
    for (const t of hidden) expect(types).not.toContain(t);
  });

  it('keeps catalogue order, and gives nobody the cards that need a permission', () => {
    const nobody: PlaceContext = { hasPermission: () => false, isCapabilityEnabled: allCaps };
    const types = placeableWidgets(nobody).map((d) => d.type);
    expect(types).toEqual(DASHBOARD_WIDGETS.filter((d) => !d.permission).map((d) => d.type));
  });
});

describe('sizes and spans', () => {
  it.each([
    ['revenue_trend', { w: 20, h: 1 }, { w: 12, h: 3 }],
    ['revenue_trend', { w: 2, h: 99 }, { w: 4, h: 8 }],
    ['revenue_total', { w: 12, h: 1 }, { w: 6, h: 2 }],
    ['tender_split', { w: 5, h: 5 }, { w: 5, h: 5 }],
    ['no_such_card', { w: 40, h: -1 }, { w: 40, h: -1 }],
  ])('clamps %s %o to %o', (type, size, expected) => {
    expect(clampWidgetSize(type, size)).toEqual(expected);
  });

  it('spans columns by grid: w → [mobile, tablet, desktop]', () => {
    const table: [number, number, number, number][] = [
      [2, 1, 1, 2],
      [3, 1, 2, 3],
      [4, 2, 2, 4],
      [6, 2, 3, 6],
      [8, 2, 4, 8],
      [12, 2, 6, 12],
      [13, 2, 6, 12],
    ];
    for (const [w, mobile, tablet, desktop] of table) {
      expect([widgetColumnSpan(w, 2), widgetColumnSpan(w, 6), widgetColumnSpan(w, 12)]).toEqual([mobile, tablet, desktop]);
    }
  });

  it('offers only the widths within the kind', () => {
    expect(widthChoicesFor('revenue_total').map((c) => c.w)).toEqual([3, 4, 6]);
    expect(widthChoicesFor('revenue_trend').map((c) => c.w)).toEqual([4, 6, 12]);
    expect(widthChoicesFor('tender_split').map((c) => c.w)).toEqual([3, 4, 6]);
  });
});

describe('layout operations', () => {
  const full = (): DashboardLayout => {
    const make = counter();
    let l: DashboardLayout = { version: 1, widgets: [] };
    for (const d of DASHBOARD_WIDGETS.slice(0, 12)) l = addWidgetTo(l, d.type, make);
    return l;
  };

  it('takes no 13th card, no second card of a placed kind, and no unknown kind', () => {
    const l = full();
    expect(l.widgets).toHaveLength(12);
    const [thirteenth, unplaced] = [DASHBOARD_WIDGETS[12], DASHBOARD_WIDGETS[20]];
    if (!thirteenth || !unplaced) throw new Error('the catalogue holds fewer than 21 cards');
    expect(addWidgetTo(l, thirteenth.type, () => 'x')).toBe(l);
    expect(toggleWidgetIn(l, unplaced.type, () => 'x')).toBe(l);
    const small = { version: 1 as const, widgets: [{ id: 'a', type: 'revenue_total', w: 3, h: 2 }] };
    expect(addWidgetTo(small, 'revenue_total', () => 'x')).toBe(small);
    expect(addWidgetTo(small, 'no_such_card', () => 'x')).toBe(small);
    expect(toggleWidgetIn(small, 'revenue_total', () => 'x').widgets).toEqual([]);
    expect(toggleWidgetIn(small, 'stock_value', () => 'x').widgets.map((c) => c.id)).toEqual(['a', 'x']);
  });

  it('resizes through the clamp and ignores unknown ids', () => {
    const l = { version: 1 as const, widgets: [{ id: 'a', type: 'revenue_trend', w: 8, h: 4 }] };
    expect(resizeWidgetIn(l, 'a', { w: 20, h: 1 }).widgets[0]).toMatchObject({ w: 12, h: 3 });
    expect(resizeWidgetIn(l, 'zz', { w: 5, h: 5 })).toBe(l);
  });

  it('reorders the named cards and keeps hidden ones last in their old order', () => {
    const l = {
      version: 1 as const,
      widgets: ['a', 'h1', 'b', 'h2', 'c'].map((id) => ({ id, type: 'revenue_total', w: 3, h: 2 })),
    };
    expect(reorderWidgetsIn(l, ['c', 'a', 'ghost', 'b']).widgets.map((c) => c.id)).toEqual(['c', 'a', 'b', 'h1', 'h2']);
  });

  it.each([
    ['not an object', 'text', undefined],
    ['another version', { version: 2, widgets: [] }, undefined],
    ['no card list', { version: 1, widgets: {} }, undefined],
    [
      'a broken card among good ones',
      { version: 1, widgets: [{ id: 'a', type: 'gone_kind', w: 3, h: 2 }, { id: 'b', type: 'x', w: '3', h: 2 }, null] },
      { version: 1, widgets: [{ id: 'a', type: 'gone_kind', w: 3, h: 2 }] },
    ],
  ])('reads a stored record that is %s', (_label, stored, expected) => {
    expect(readStoredLayout(stored)).toEqual(expected);
  });
});
