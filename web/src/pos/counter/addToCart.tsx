/**
 * How an item reaches the active cart from the product side: the add rule
 * (serial picker, batches picked by hand, weighed amounts, plain lines) and
 * the dialogs it may open on the way, with the SKU picker and quick add.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import type { CatalogVariant } from '../../catalogue/products';
import type { SerialUnit } from '../../catalogue/serials';
import { getVariantBatches, type BatchRecord } from '../../catalogue/stock';
import { formatQtyNumber } from '../../catalogue/quantity';
import { useVariantStore } from '../../catalogue/stores';
import { useI18n } from '../../i18n';
import { useToastStore } from '../../ui/toasts';
import { BatchPickerDialog } from './BatchPickerDialog';
import type { NewCartLine } from '../sale/cart';
import { usePosCartStore } from '../sale/cartStore';
import { batchNosInParkedCarts } from '../sale/cartTabs';
import { batchLine, isListed, lineForVariant, picksBatchesByHand, serialLine, soldByMeasure, usableBatches, weighedQty } from './counterItems';
import { SerialPickerDialog } from '../devices/SerialPickerDialog';
import { WeighDialog, type WeighRequest } from '../devices/WeighDialog';
import { usePeekStore } from './PeekPanel';
import { QuickAddDialog, type QuickAddRequest } from './QuickAddDialog';
import { SkuPickerDialog } from './SkuPickerDialog';

interface SerialRequest {
  variant: CatalogVariant;
  selectedIds: string[];
  excludeIds: string[];
}

interface BatchRequest {
  variant: CatalogVariant;
  batches: BatchRecord[];
}

export interface AddToCart {
  /** The add rule: a variant, in an alternate unit or its base unit, with a weighed amount from a label scale. */
  addToCart: (variant: CatalogVariant, altUnit?: string | null, amountCents?: number) => void;
  openSkuPicker: (productId: string) => void;
  /** Opens quick add for a typed name; resolves with the created variant, rejects when cancelled or failed. */
  quickAdd: (name: string) => Promise<CatalogVariant>;
  /** True while any of the dialogs is open. */
  overlayOpen: boolean;
  dialogs: ReactNode;
}

/** Removes every line of the variant and puts the given lines at the top, in their order. */
function replaceVariantLines(variantId: string, lines: readonly NewCartLine[]): void {
  const cart = usePosCartStore.getState();
  for (const l of cart.items.filter((i) => i.variant_id === variantId)) cart.removeItem(l.variant_id, l.batch_no, l.alt_unit);
  for (const l of [...lines].reverse()) usePosCartStore.getState().addItem(l);
}

export function useAddToCart({ onAdded }: { onAdded?: () => void } = {}): AddToCart {
  const { t } = useI18n();
  const [serial, setSerial] = useState<SerialRequest | null>(null);
  const [batch, setBatch] = useState<BatchRequest | null>(null);
  const [weigh, setWeigh] = useState<WeighRequest | null>(null);
  const [skuProduct, setSkuProduct] = useState<string | null>(null);
  const [quick, setQuick] = useState<QuickAddRequest | null>(null);
  const onAddedRef = useRef(onAdded);
  useEffect(() => {
    onAddedRef.current = onAdded;
  });
  const added = () => onAddedRef.current?.();

  const addToCart = useCallback((v: CatalogVariant, altUnit?: string | null, amountCents?: number) => {
    const settings = useBusinessSettingsStore.getState();
    if (settings.features.productPeek.enabled) usePeekStore.getState().showAdded(v.variant_id);
    const cart = usePosCartStore.getState();
    if (!altUnit && v.is_serialized) {
      setSerial({
        variant: v,
        selectedIds: cart.items.filter((l) => l.variant_id === v.variant_id && l.batch_no).map((l) => l.batch_no ?? ''),
        excludeIds: [...batchNosInParkedCarts()],
      });
      return;
    }
    if (!altUnit && picksBatchesByHand(v, settings.batchFulfillmentMode)) {
      void getVariantBatches(v.variant_id).then(
        (rows) => {
          const stocked = rows.filter((b) => b.qty > 0);
          const usable = usableBatches(stocked);
          const only = usable.length === 1 ? usable[0] : undefined;
          if (only) {
            usePosCartStore.getState().addItem(batchLine(v, only));
            added();
          } else setBatch({ variant: v, batches: stocked });
        },
        (err: unknown) => {
          console.error('Reading batches failed:', err);
        },
      );
      return;
    }
    const line = lineForVariant(v, altUnit);
    if (!altUnit && soldByMeasure(v)) {
      const base = usePosCartStore.getState().items.find((l) => l.variant_id === v.variant_id && !l.batch_no && !l.alt_unit);
      const price = base?.price_cents ?? line.price_cents;
      const inCart = base?.qty ?? 0;
      const qty = weighedQty(amountCents, price, line.maxQty, inCart);
      if (qty !== null) {
        usePosCartStore.getState().addItem({ ...line, price_cents: price, qty });
        added();
        return;
      }
      const request: WeighRequest = {
        title: v.product_name || v.name,
        sku: v.sku ?? '',
        baseUnit: v.base_unit,
        priceCents: price,
        inCartQty: inCart,
        mode: 'add',
        apply: (q: number) => {
          usePosCartStore.getState().addItem({ ...line, price_cents: price, qty: q });
          added();
        },
      };
      if (line.maxQty !== undefined) request.maxQty = line.maxQty;
      if (amountCents && amountCents > 0) request.initialAmountCents = amountCents;
      setWeigh(request);
      return;
    }
    const before = usePosCartStore.getState().items;
    usePosCartStore.getState().addItem(line);
    // The cart takes no more than the stock: a scan or a typed code past it says so rather than adding nothing.
    if (usePosCartStore.getState().items === before && line.maxQty !== undefined) {
      useToastStore.getState().show(t('pos.onlyInStock').replaceAll('{n}', formatQtyNumber(line.maxQty)), 'error');
      return;
    }
    added();
  }, [t]);

  const quickRef = useRef<{ resolve: (v: CatalogVariant) => void; reject: (e: Error) => void } | null>(null);
  const quickAdd = useCallback(
    (name: string) =>
      new Promise<CatalogVariant>((resolve, reject) => {
        quickRef.current?.reject(new Error('replaced'));
        quickRef.current = { resolve, reject };
        setQuick({ name });
      }),
    [],
  );

  /** After a creation: the new variant goes through the add rule when it needs a choice or a weight. */
  const addCreated = useCallback(
    (v: CatalogVariant, throughRule: boolean) => {
      if (throughRule) addToCart(v);
      else {
        usePosCartStore.getState().addItem(lineForVariant(v));
        added();
      }
    },
    [addToCart],
  );

  const skuVariants = useVariantStore((s) => s.variants);
  const productVariants = useMemo(
    () => (skuProduct ? skuVariants.filter((v) => v.id === skuProduct && isListed(v)) : []),
    [skuProduct, skuVariants],
  );
  // Searched only while the picker is up: every draw of the counter's product side comes through here.
  const skuProductName = skuProduct ? (productVariants[0]?.product_name ?? skuVariants.find((v) => v.id === skuProduct)?.product_name ?? '') : '';

  const overlayOpen = serial !== null || batch !== null || weigh !== null || skuProduct !== null || quick !== null;

  const dialogs = (
    <>
      <SerialPickerDialog
        open={serial !== null}
        onClose={() => { setSerial(null); }}
        productName={serial?.variant.product_name ?? ''}
        sku={serial?.variant.sku ?? ''}
        variantId={serial?.variant.variant_id ?? ''}
        selectedIds={serial?.selectedIds ?? []}
        excludeIds={serial?.excludeIds ?? []}
        excludedMessage={t('pos.serialPicker.inOtherCart')}
        extraUnits={[]}
        confirmLabel={t('pos.serialPicker.addToCart')}
        requireSelection
        nested={false}
        onConfirm={(units: SerialUnit[]) => {
          const v = serial?.variant;
          setSerial(null);
          if (!v) return;
          replaceVariantLines(v.variant_id, units.map((u) => serialLine(v, u)));
          added();
        }}
      />
      <BatchPickerDialog
        variant={batch?.variant ?? null}
        batches={batch?.batches ?? []}
        onClose={() => { setBatch(null); }}
        onConfirm={(counts) => {
          const req = batch;
          setBatch(null);
          if (!req) return;
          const v = req.variant;
          const lines = usableBatches(req.batches)
            .filter((b) => (counts.get(b.batch_no) ?? 0) > 0)
            .map((b) => batchLine(v, b, counts.get(b.batch_no)));
          replaceVariantLines(v.variant_id, lines);
          added();
        }}
      />
      <WeighDialog request={weigh} onClose={() => { setWeigh(null); }} />
      <SkuPickerDialog
        open={skuProduct !== null}
        productName={skuProductName}
        variants={productVariants}
        onClose={() => { setSkuProduct(null); }}
        onPick={(v) => {
          setSkuProduct(null);
          addToCart(v);
        }}
        onCreateSku={(sku) => {
          const productId = skuProduct;
          setSkuProduct(null);
          if (productId) setQuick({ name: `${skuProductName} — ${sku}`, lockedSku: sku, productId });
        }}
      />
      <QuickAddDialog
        request={quick}
        onCancel={() => {
          setQuick(null);
          quickRef.current?.reject(new Error('cancelled'));
          quickRef.current = null;
        }}
        onCreated={(v, throughRule) => {
          setQuick(null);
          addCreated(v, throughRule);
          quickRef.current?.resolve(v);
          quickRef.current = null;
        }}
      />
    </>
  );

  return { addToCart, openSkuPicker: setSkuProduct, quickAdd, overlayOpen, dialogs };
}
