/**
 * Several carts open at once as tabs. The active tab's cart lives in
 * `usePosCartStore`; every other tab's cart is parked here. Kept per
 * workspace under "quillmer-pos-carts".
 */
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { roundQty3 } from '../../catalogue/quantity';
import { computeCartTotals, payableCents } from './cart';
import { activeCartContent, effectiveTaxRate, emptyCartContent, usePosCartStore, type CartContent } from './cartStore';

export interface CartTab {
  id: string;
  no: number;
  label: string;
}

export const POS_CARTS_KEY = 'quillmer-pos-carts';
export const FIRST_TAB: Readonly<CartTab> = Object.freeze({ id: 'cart-1', no: 1, label: '' });
const LABEL_MAX = 24;

export interface PosCartTabsState {
  tabs: CartTab[];
  activeId: string;
  parked: Record<string, CartContent>;
  newCart(): void;
  switchTo(id: string): void;
  closeCart(id: string): void;
  renameCart(id: string, label: string): void;
  openInNewCart(partial: Partial<CartContent>): void;
}

function newTabId(): string {
  const random = Array.from({ length: 4 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `c${Date.now().toString(36)}${random}`;
}

/** The smallest positive number no open tab uses. */
export function freeTabNo(tabs: readonly CartTab[]): number {
  const used = new Set(tabs.map((t) => t.no));
  let no = 1;
  while (used.has(no)) no += 1;
  return no;
}

const loadIntoCounter = (content: CartContent | undefined) => {
  usePosCartStore.getState().load(content ?? emptyCartContent(usePosCartStore.getState().taxRate));
};

const withoutEntry = (parked: Record<string, CartContent>, id: string): Record<string, CartContent> =>
  Object.fromEntries(Object.entries(parked).filter(([k]) => k !== id));

export const usePosCartTabsStore = create<PosCartTabsState>()(
  persist(
    (set, get) => ({
      tabs: [{ ...FIRST_TAB }],
      activeId: FIRST_TAB.id,
      parked: {},
      newCart: () => {
        const { tabs, activeId, parked } = get();
        const tab: CartTab = { id: newTabId(), no: freeTabNo(tabs), label: '' };
        set({ tabs: [...tabs, tab], activeId: tab.id, parked: { ...parked, [activeId]: activeCartContent() } });
        usePosCartStore.getState().load({ ...emptyCartContent(usePosCartStore.getState().taxRate) });
      },
      switchTo: (id) => {
        const { tabs, activeId, parked } = get();
        if (id === activeId || !tabs.some((t) => t.id === id)) return;
        const target = parked[id];
        set({ activeId: id, parked: { ...withoutEntry(parked, id), [activeId]: activeCartContent() } });
        loadIntoCounter(target);
      },
      closeCart: (id) => {
        const { tabs, activeId, parked } = get();
        const at = tabs.findIndex((t) => t.id === id);
        const closing = tabs[at];
        if (!closing) return;
        if (tabs.length === 1) {
          set({ tabs: [{ ...closing, label: '' }], parked: {} });
          loadIntoCounter(undefined);
          return;
        }
        const rest = tabs.filter((t) => t.id !== id);
        if (id !== activeId) {
          set({ tabs: rest, parked: withoutEntry(parked, id) });
          return;
        }
        const next = rest[Math.max(0, at - 1)] ?? FIRST_TAB;
        const target = parked[next.id];
        set({ tabs: rest, activeId: next.id, parked: withoutEntry(withoutEntry(parked, id), next.id) });
        loadIntoCounter(target);
      },
      renameCart: (id, label) => {
        const text = label.trim().slice(0, LABEL_MAX);
        set({ tabs: get().tabs.map((t) => (t.id === id ? { ...t, label: text } : t)) });
      },
      openInNewCart: (partial) => {
        if (usePosCartStore.getState().items.length) get().newCart();
        usePosCartStore.getState().load({ ...emptyCartContent(usePosCartStore.getState().taxRate), ...partial });
      },
    }),
    {
      name: POS_CARTS_KEY,
      version: 1,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ tabs: s.tabs, activeId: s.activeId, parked: s.parked }),
      merge: (stored, current) => {
        const saved = (stored ?? {}) as Partial<Pick<PosCartTabsState, 'tabs' | 'activeId' | 'parked'>>;
        const tabs = Array.isArray(saved.tabs) && saved.tabs.length ? saved.tabs : [{ ...FIRST_TAB }];
        const activeId = tabs.find((t) => t.id === saved.activeId)?.id ?? tabs[0]?.id ?? FIRST_TAB.id;
        // The active cart itself comes back from the cart's own key.
        const parked = withoutEntry(saved.parked && typeof saved.parked === 'object' ? saved.parked : {}, activeId);
        return { ...current, tabs, activeId, parked };
      },
    },
  ),
);

export interface CartTabSummary {
  qty: number;
  lines: number;
  totalCents: number;
}

/** Quantity, lines and payable of a tab: the live cart with promotions, a parked one without. */
export function cartTabSummary(id: string): CartTabSummary {
  const { activeId, parked } = usePosCartTabsStore.getState();
  const live = usePosCartStore.getState();
  const content = id === activeId ? live : (parked[id] ?? emptyCartContent());
  const rate = effectiveTaxRate(content.taxRate);
  const totals = id === activeId ? computeCartTotals(live.items, rate, live.promo) : computeCartTotals(content.items, rate);
  return {
    qty: roundQty3(content.items.reduce((sum, l) => sum + l.qty, 0)),
    lines: content.items.length,
    totalCents: payableCents(totals.preTotalCents, content.discount_cents),
  };
}

/** Every batch or serial unit sitting in a parked cart, so one unit never sits in two carts. */
export function batchNosInParkedCarts(): Set<string> {
  const out = new Set<string>();
  for (const cart of Object.values(usePosCartTabsStore.getState().parked)) {
    for (const line of cart.items) if (line.batch_no) out.add(line.batch_no);
  }
  return out;
}

/** The tab's label, or the template ("Cart {n}") with its number. */
export function cartTabTitle(tab: CartTab, template: string): string {
  return tab.label || template.replaceAll('{n}', String(tab.no));
}
