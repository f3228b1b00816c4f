/**
 * The strip of open carts: one pill per tab with its quantity, renamed by
 * a double click, a close button that asks first when the cart still has
 * lines, a new-cart button, and scroll arrows once the strip overflows.
 */
import { ChevronLeftIcon, ChevronRightIcon, PlusIcon, XIcon } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { formatMoney } from '../../lib/money';
import { Button } from '../../ui/Button';
import { Input } from '../../ui/form';
import { ConfirmDialog } from '../../ui/dialog/ConfirmDialog';
import { usePosCartStore } from '../sale/cartStore';
import { cartTabSummary, cartTabTitle, usePosCartTabsStore, type CartTab } from '../sale/cartTabs';
import { focusSearch } from './counterFocus';

/** How far one arrow press scrolls: 70 percent of the visible strip, at least 120 pixels. */
export const scrollStep = (visibleWidth: number): number => Math.max(120, Math.round(visibleWidth * 0.7));

export function CartTabsStrip() {
  const { t } = useI18n();
  const tabs = usePosCartTabsStore((s) => s.tabs);
  const activeId = usePosCartTabsStore((s) => s.activeId);
  // The summaries read the live cart: re-render with it.
  usePosCartStore((s) => s.items);
  usePosCartStore((s) => s.promo);
  const strip = useRef<HTMLDivElement>(null);
  const [overflow, setOverflow] = useState(false);
  const [closing, setClosing] = useState<{ tab: CartTab; lines: number } | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; text: string } | null>(null);
  // Escape leaves the name as it was, whether or not the box's removal blurs it.
  const keepName = useRef(false);

  const measure = useCallback(() => {
    const el = strip.current;
    setOverflow(Boolean(el && el.scrollWidth > el.clientWidth + 1));
  }, []);

  useEffect(() => {
    measure();
    const el = strip.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => {
      observer.disconnect();
    };
  }, [measure, tabs.length]);

  // The active tab stays in view.
  useEffect(() => {
    const el = strip.current?.querySelector<HTMLElement>('[aria-selected="true"]');
    if (typeof el?.scrollIntoView === 'function') el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }, [activeId, tabs.length]);

  // The mouse wheel scrolls the strip sideways.
  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (!e.deltaY || el.scrollWidth <= el.clientWidth) return;
      e.preventDefault();
      el.scrollBy({ left: e.deltaY });
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => {
      el.removeEventListener('wheel', onWheel);
    };
  }, []);

  const scroll = (direction: 1 | -1) => {
    const el = strip.current;
    if (!el) return;
    // Right to left, "back" is towards the right.
    const rtl = getComputedStyle(el).direction === 'rtl';
    el.scrollBy({ left: direction * (rtl ? -1 : 1) * scrollStep(el.clientWidth), behavior: 'smooth' });
  };

  const store = usePosCartTabsStore.getState();
  const close = (tab: CartTab) => {
    const lines = cartTabSummary(tab.id).lines;
    if (lines > 0) setClosing({ tab, lines });
    else store.closeCart(tab.id);
  };

  const single = tabs.length === 1;
  return (
    <div className="flex min-w-0 items-center gap-1" data-cart-tabs>
      {overflow ? (
        <Button size="icon-xs" variant="ghost" aria-label={t('pos.carts.scrollBack')} title={t('pos.carts.scrollBack')} onClick={() => { scroll(-1); }}>
          <ChevronLeftIcon className="rtl:rotate-180" />
        </Button>
      ) : null}
      <div ref={strip} className="flex min-w-0 flex-1 items-center gap-1 overflow-x-auto [scrollbar-width:none]" role="tablist">
        {tabs.map((tab, i) => {
          const summary = cartTabSummary(tab.id);
          const active = tab.id === activeId;
          const title = single ? tab.label || t('pos.cart') : cartTabTitle(tab, t('pos.carts.tab'));
          const hint = !active && i < 9 ? `\nCtrl + ${String(i + 1)}` : '';
          return (
            <span
              key={tab.id}
              className="flex shrink-0 items-center rounded-full border text-sm aria-selected:bg-primary aria-selected:text-primary-foreground"
              aria-selected={active}
              role="presentation"
            >
              {renaming?.id === tab.id ? (
                <Input
                  autoFocus
                  className="h-7 w-32 rounded-full py-0 ps-3 text-sm"
                  maxLength={24}
                  value={renaming.text}
                  placeholder={t('pos.carts.renamePlaceholder')}
                  aria-label={t('pos.carts.renamePlaceholder')}
                  data-cart-rename={tab.id}
                  onFocus={(e) => { e.currentTarget.select(); }}
                  onChange={(e) => { setRenaming({ id: tab.id, text: e.target.value }); }}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') e.currentTarget.blur();
                    if (e.key === 'Escape') {
                      e.stopPropagation();
                      keepName.current = true;
                      e.currentTarget.blur();
                    }
                  }}
                  onBlur={() => {
                    if (!keepName.current) store.renameCart(tab.id, renaming.text);
                    keepName.current = false;
                    setRenaming(null);
                    focusSearch();
                  }}
                />
              ) : (
                <button
                  type="button"
                  role="tab"
                  aria-selected={active}
                  data-cart-tab={tab.id}
                  title={`${title} · ${formatMoney(summary.totalCents)}${hint}\n${t('pos.carts.renameHint')}`}
                  className="py-1 ps-3 pe-1"
                  onClick={() => {
                    store.switchTo(tab.id);
                    focusSearch();
                  }}
                  onDoubleClick={() => {
                    keepName.current = false;
                    setRenaming({ id: tab.id, text: tab.label });
                  }}
                >
                  {title} (<span dir="ltr">{summary.qty}</span>)
                </button>
              )}
              <button
                type="button"
                className="me-1 rounded-full p-0.5 hover:bg-black/10"
                aria-label={`${t('pos.carts.close')} ${title}`}
                title={t('pos.carts.close')}
                onClick={() => { close(tab); }}
              >
                <XIcon className="size-3" />
              </button>
            </span>
          );
        })}
      </div>
      {overflow ? (
        <Button size="icon-xs" variant="ghost" aria-label={t('pos.carts.scrollOn')} title={t('pos.carts.scrollOn')} onClick={() => { scroll(1); }}>
          <ChevronRightIcon className="rtl:rotate-180" />
        </Button>
      ) : null}
      <Button
        size="icon-sm"
        variant="ghost"
        aria-label={t('pos.carts.new')}
        title={`${t('pos.carts.new')} (Ctrl + N)\n${t('pos.carts.newHint')}`}
        onClick={() => {
          store.newCart();
          focusSearch();
        }}
      >
        <PlusIcon />
      </Button>
      <ConfirmDialog
        open={closing !== null}
        onOpenChange={(open) => {
          if (!open) setClosing(null);
        }}
        title={t('pos.carts.closeTitle')}
        description={
          closing
            ? t('pos.carts.closeBody')
                .replace('{name}', closing.tab.label || cartTabTitle(closing.tab, t('pos.carts.tab')))
                .replace('{n}', String(closing.lines))
            : ''
        }
        confirmText={t('pos.carts.close')}
        onConfirm={() => {
          if (closing) usePosCartTabsStore.getState().closeCart(closing.tab.id);
          setClosing(null);
          focusSearch();
        }}
      />
    </div>
  );
}
