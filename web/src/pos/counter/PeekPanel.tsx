/**
 * A glance at an item's cost and stock while selling: the item under the
 * pointer in the cart, or the one just added (which goes again after a
 * moment). Shown only when the business switched it on.
 */
import { useEffect, useState } from 'react';
import { create } from 'zustand';
import { formatQty } from '../../catalogue/quantity';
import { ExpiryBadge } from '../../catalogue/screens/StockBadges';
import { getVariantBatches, type BatchRecord } from '../../catalogue/stock';
import { useVariantStore } from '../../catalogue/stores';
import { useI18n } from '../../i18n';
import { MoneyText } from '../../ui/MoneyText';

export const PEEK_ADDED_MS = 2_500;

interface PeekState {
  /** The item under the pointer in the cart. */
  hovered: string | null;
  /** The item just added, until it times out. */
  added: string | null;
  hover: (variantId: string | null) => void;
  showAdded: (variantId: string) => void;
  clear: () => void;
}

let addedTimer: ReturnType<typeof setTimeout> | undefined;

export const usePeekStore = create<PeekState>()((set) => ({
  hovered: null,
  added: null,
  hover: (hovered) => { set({ hovered }); },
  showAdded: (added) => {
    clearTimeout(addedTimer);
    set({ added });
    addedTimer = setTimeout(() => { set({ added: null }); }, PEEK_ADDED_MS);
  },
  clear: () => {
    clearTimeout(addedTimer);
    set({ hovered: null, added: null });
  },
}));

export function PeekPanel() {
  const { t } = useI18n();
  const id = usePeekStore((s) => s.hovered ?? s.added);
  const variant = useVariantStore((s) => (id ? s.getVariant(id) : null));
  const [batches, setBatches] = useState<{ id: string; rows: BatchRecord[] } | null>(null);
  const wantsBatches = Boolean(variant?.track_batches);

  useEffect(() => {
    if (!id || !wantsBatches) return;
    let live = true;
    getVariantBatches(id).then(
      (rows) => { if (live) setBatches({ id, rows: rows.filter((b) => b.qty > 0) }); },
      () => { if (live) setBatches({ id, rows: [] }); },
    );
    return () => { live = false; };
  }, [id, wantsBatches]);

  if (!variant) return null;
  const rows = batches?.id === variant.variant_id ? batches.rows : [];
  const cost = variant.track_quantity && !variant.track_batches && variant.stock_cost_cents > 0 ? variant.stock_cost_cents : variant.cost_price_cents;
  return (
    <aside data-slot="pos-peek" aria-live="polite" className="rounded-lg border bg-muted/40 p-2 text-xs">
      <p className="font-medium">
        {variant.product_name || variant.name}
        {variant.sku ? <span dir="ltr"> • {variant.sku}</span> : null}
      </p>
      {variant.track_batches ? (
        rows.length ? (
          <ul className="mt-1 space-y-0.5">
            {rows.map((b) => (
              <li key={b.id} className="flex items-center gap-2">
                <span dir="ltr" className="font-mono">{b.batch_no}</span>
                {b.cost_cents > 0 ? <MoneyText value={b.cost_cents} /> : <span className="text-muted-foreground">{t('pos.peek.noCost')}</span>}
                <span dir="ltr">× {formatQty(b.qty)}</span>
                {variant.track_expiry ? <ExpiryBadge date={b.expiry_date} status={b.expiry_status} /> : null}
              </li>
            ))}
          </ul>
        ) : (
          <p className="text-muted-foreground">{t('pos.peek.noBatches')}</p>
        )
      ) : (
        <p className="mt-1 flex flex-wrap items-center gap-x-3">
          <span>
            {t('pos.peek.cost')}: {cost ? <MoneyText value={cost} /> : t('pos.peek.noCost')}
          </span>
          <span>
            {variant.track_quantity ? `${t('pos.peek.inStock')}: ${formatQty(variant.qty)} ${(variant.base_unit || 'pcs').toUpperCase()}` : t('pos.peek.notTracked')}
          </span>
          {variant.nearest_expiry ? <ExpiryBadge date={variant.nearest_expiry} status={null} /> : null}
        </p>
      )}
    </aside>
  );
}
