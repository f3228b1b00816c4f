/**
 * The invoice's figures previewed as the user types, from deferred values so
 * that typing stays quick: the promotions ("b2b") its lines earn and the
 * totals with taxes.
 */
import { useDeferredValue, useMemo } from 'react';
import type { BusinessFeatures } from '../../../access/businessSettings';
import type { CatalogVariant } from '../../../catalogue/products';
import { EMPTY_PROMOTION_RESULT, evaluatePromotions, type PromotionResult } from '../../../catalogue/promo';
import { usePromotionStore } from '../../../catalogue/promotions';
import type { Customer } from '../../../parties/customers';
import { editorTotals, promotionLines, type DiscountMode } from '../../editorLines';
import type { InvoiceForm } from './form';

export interface PreviewDeps {
  discountMode: DiscountMode;
  byId: ReadonlyMap<string, CatalogVariant>;
  customer: Customer | undefined;
  taxation: BusinessFeatures['taxation'];
}

export function useInvoicePreview(form: InvoiceForm, { discountMode, byId, customer, taxation }: PreviewDeps) {
  const promotions = usePromotionStore((s) => s.promotions);
  const deferredRows = useDeferredValue(form.items);
  const deferredDiscount = useDeferredValue(form.discount);
  const activePromotions = useMemo(() => promotions.filter((p) => p.active && !p.deleted_at), [promotions]);
  const promo: PromotionResult = useMemo(() => {
    const lines = promotionLines(deferredRows, discountMode, (vid) => {
      const v = byId.get(vid);
      return v ? { product_id: v.id, category_id: v.category_id, brand_id: v.brand_id, is_serialized: v.is_serialized } : undefined;
    });
    if (!lines.length) return EMPTY_PROMOTION_RESULT as PromotionResult;
    return evaluatePromotions(
      { channel: 'b2b', lines, customer: customer ? { id: customer.id, region_id: customer.region_id, category: customer.category, customer_group: customer.customer_group } : null },
      activePromotions,
    );
  }, [deferredRows, discountMode, byId, customer, activePromotions]);
  const totals = useMemo(
    () => editorTotals({ rows: deferredRows, mode: discountMode, invoiceDiscount: deferredDiscount, promo, taxation: taxation, customer: customer ?? null }),
    [deferredRows, discountMode, deferredDiscount, promo, taxation, customer],
  );
  return { promo, totals };
}
