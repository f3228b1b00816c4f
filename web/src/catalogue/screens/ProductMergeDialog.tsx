/**
 * Joining duplicates: products whose names share a key, and items of one
 * product whose SKUs mean the same thing (two devices offline each made
 * "500 ML" of one product). The suggested groups come from the loaded
 * catalogue; pairs the owner picks by hand are added beside them. One
 * merge runs everything in one transaction; the variants page then offers
 * the undo.
 */
import { XIcon } from 'lucide-react';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { substitute, useI18n } from '../../i18n';
import { formatMoney } from '../../lib/money';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Badge, Tabs, TabsContent, TabsList, TabsTrigger } from '../../ui/display';
import { Switch } from '../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import { findNameDuplicates, findSkuDuplicates } from '../labels';
import type { ProductMerge, VariantMerge } from '../merge';
import type { CatalogVariant } from '../products';
import { roundQty3 } from '../quantity';
import { useVariantStore } from '../stores';

interface Pair {
  removeId: string;
  removeName: string;
  keepId: string;
  keepName: string;
}

export interface MergePlanInput {
  nameGroups: readonly { productIds: readonly string[]; include: boolean; keepId: string }[];
  skuGroups: readonly { productId: string; variantIds: readonly string[]; include: boolean; keepId: string }[];
  productPairs: readonly Pair[];
  variantPairs: readonly Pair[];
  productOfVariant: (variantId: string) => string;
}

/** The merges the dialog's choices stand for, and how many there are. */
export function mergePlan(input: MergePlanInput): { productMerges: ProductMerge[]; variantMerges: VariantMerge[]; count: number } {
  const productMerges: ProductMerge[] = [];
  const variantMerges: VariantMerge[] = [];
  let count = 0;
  for (const g of input.nameGroups) {
    if (!g.include) continue;
    for (const id of g.productIds) {
      if (id === g.keepId) continue;
      productMerges.push({ sourceId: id, targetId: g.keepId });
      count += 1;
    }
  }
  for (const g of input.skuGroups) {
    if (!g.include) continue;
    variantMerges.push({ keptId: g.keepId, deleteIds: g.variantIds.filter((id) => id !== g.keepId), productId: g.productId });
    count += 1;
  }
  for (const p of input.productPairs) productMerges.push({ sourceId: p.removeId, targetId: p.keepId });
  for (const p of input.variantPairs) variantMerges.push({ keptId: p.keepId, deleteIds: [p.removeId], productId: input.productOfVariant(p.keepId) });
  count += input.productPairs.length + input.variantPairs.length;
  return { productMerges, variantMerges, count };
}

/** Loads the catalogue first (a fresh list is used as it is), then shows the dialog. */
export function ProductMergeDialog({ onClose }: { onClose: () => void }) {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let live = true;
    void useVariantStore.getState().fetchVariants().finally(() => { if (live) setReady(true); });
    return () => { live = false; };
  }, []);
  const variants = useVariantStore((s) => s.variants);
  if (!ready) return null;
  return <MergeDialogBody variants={variants} onClose={onClose} />;
}

function MergeDialogBody({ variants, onClose }: { variants: readonly CatalogVariant[]; onClose: () => void }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  // The groups are fixed when the dialog opens, so choices do not jump as the store reloads.
  const [nameGroups] = useState(() => findNameDuplicates(variants));
  const [skuGroups] = useState(() => findSkuDuplicates(variants));
  const groupCount = nameGroups.length + skuGroups.length;
  const [tab, setTab] = useState(groupCount > 0 ? 'detected' : 'manual');
  const [nameChoice, setNameChoice] = useState(() => nameGroups.map((g) => ({ include: true, keepId: g.productIds[0] ?? '' })));
  const [skuChoice, setSkuChoice] = useState(() => skuGroups.map((g) => ({ include: true, keepId: g.variants[0]?.variant_id ?? '' })));
  const [productPairs, setProductPairs] = useState<Pair[]>([]);
  const [variantPairs, setVariantPairs] = useState<Pair[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const productOf = useMemo(() => new Map(variants.map((v) => [v.variant_id, v.id])), [variants]);
  const plan = mergePlan({
    nameGroups: nameGroups.map((g, i) => ({ productIds: g.productIds, include: nameChoice[i]?.include ?? false, keepId: nameChoice[i]?.keepId ?? '' })),
    skuGroups: skuGroups.map((g, i) => ({
      productId: g.productId,
      variantIds: g.variants.map((v) => v.variant_id),
      include: skuChoice[i]?.include ?? false,
      keepId: skuChoice[i]?.keepId ?? '',
    })),
    productPairs,
    variantPairs,
    productOfVariant: (id) => productOf.get(id) ?? '',
  });

  const merge = async () => {
    setBusy(true);
    setError(null);
    try {
      const store = useVariantStore.getState();
      const result = await store.batchMergeAll(plan.productMerges, plan.variantMerges);
      if (result.productLogs.length + result.skuLogs.length > 0) {
        store.setPendingMergeUndo(result);
        onClose();
        void navigate('/catalog/variants', { replace: true });
        return;
      }
      onClose();
    } catch (err) {
      setError(err instanceof Error ? err.message : String(err));
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-3xl" data-merge-dialog>
        <DialogHeader>
          <DialogTitle>{t('products.merge.title')}</DialogTitle>
          <DialogDescription>{groupCount > 0 ? substitute(t('products.merge.foundCount'), { count: groupCount }) : t('products.merge.noneFound')}</DialogDescription>
        </DialogHeader>
        <Tabs value={tab} onValueChange={setTab} className="min-h-0">
          <TabsList>
            {groupCount > 0 ? (
              <TabsTrigger value="detected" data-merge-tab="detected">
                {t('products.merge.detectedTab')} ({groupCount})
              </TabsTrigger>
            ) : null}
            <TabsTrigger value="manual" data-merge-tab="manual">{t('products.merge.manualTab')}</TabsTrigger>
          </TabsList>
          {groupCount > 0 ? (
            <TabsContent value="detected" className="max-h-[55vh] space-y-4 overflow-y-auto">
              {nameGroups.length > 0 ? (
                <section className="space-y-2">
                  <h3 className="font-medium">{t('products.merge.nameDuplicates')}</h3>
                  <p className="text-xs text-muted-foreground">{t('products.merge.nameDuplicatesHint')}</p>
                  {nameGroups.map((g, i) => {
                    const choice = nameChoice[i] ?? { include: false, keepId: '' };
                    const set = (patch: Partial<typeof choice>) => { setNameChoice((all) => all.map((c, j) => (j === i ? { ...c, ...patch } : c))); };
                    return (
                      <GroupFrame
                        key={g.normalizedName}
                        include={choice.include}
                        onInclude={(on) => { set({ include: on }); }}
                        title={`“${g.displayName}”`}
                        count={substitute(t('products.merge.productsCount'), { count: g.productIds.length })}
                        data={{ 'data-name-group': g.normalizedName }}
                      >
                        {g.productIds.map((pid) => {
                          const rows = g.variants.filter((v) => v.id === pid);
                          const kept = choice.keepId === pid;
                          return (
                            <ChoiceRow
                              key={pid}
                              name={`name-${i}`}
                              checked={kept}
                              disabled={!choice.include}
                              onPick={() => { set({ keepId: pid }); }}
                              tag={kept ? t('products.merge.keep') : t('products.merge.mergeIn')}
                              kept={kept}
                              data={{ 'data-merge-product': pid }}
                            >
                              <span className="font-medium">{rows[0]?.name}</span>
                              <span className="text-xs text-muted-foreground">
                                {rows.map((v) => `${v.sku ?? '—'} · ${formatMoney(v.price_cents)}`).join('  ·  ')}
                              </span>
                            </ChoiceRow>
                          );
                        })}
                      </GroupFrame>
                    );
                  })}
                </section>
              ) : null}
              {skuGroups.length > 0 ? (
                <section className="space-y-2">
                  <h3 className="font-medium">{t('products.merge.skuDuplicates')}</h3>
                  <p className="text-xs text-muted-foreground">{t('products.merge.skuDuplicatesHint')}</p>
                  {skuGroups.map((g, i) => {
                    const choice = skuChoice[i] ?? { include: false, keepId: '' };
                    const set = (patch: Partial<typeof choice>) => { setSkuChoice((all) => all.map((c, j) => (j === i ? { ...c, ...patch } : c))); };
                    return (
                      <GroupFrame
                        key={`${g.productId}:${g.normalizedSku}`}
                        include={choice.include}
                        onInclude={(on) => { set({ include: on }); }}
                        title={`${g.productName} · ${g.normalizedSku}`}
                        count={substitute(t('products.merge.itemsCount'), { count: g.variants.length })}
                        data={{ 'data-sku-group': `${g.productId}:${g.normalizedSku}` }}
                      >
                        {g.variants.map((v) => {
                          const kept = choice.keepId === v.variant_id;
                          return (
                            <ChoiceRow
                              key={v.variant_id}
                              name={`sku-${i}`}
                              checked={kept}
                              disabled={!choice.include}
                              onPick={() => { set({ keepId: v.variant_id }); }}
                              tag={kept ? t('products.merge.keep') : t('products.merge.delete')}
                              kept={kept}
                              data={{ 'data-merge-variant': v.variant_id }}
                            >
                              <span className="font-medium" dir="auto">{v.sku}</span>
                              <span className="text-xs text-muted-foreground">
                                {formatMoney(v.price_cents)}
                                {v.track_quantity ? ` · ${t('products.merge.inStock')}: ${roundQty3(v.qty)}` : ''}
                              </span>
                            </ChoiceRow>
                          );
                        })}
                      </GroupFrame>
                    );
                  })}
                </section>
              ) : null}
            </TabsContent>
          ) : null}
          <TabsContent value="manual" className="max-h-[55vh] space-y-5 overflow-y-auto">
            <PairEditor
              kind="product"
              title={t('products.merge.manualProducts')}
              hint={t('products.merge.manualProductsDesc')}
              removeLabel={t('products.merge.sourceProduct')}
              keepLabel={t('products.merge.targetProduct')}
              placeholder={t('products.merge.searchProducts')}
              items={productItems(variants)}
              pairs={productPairs}
              onPairs={setProductPairs}
            />
            <PairEditor
              kind="variant"
              title={t('products.merge.manualVariants')}
              hint={t('products.merge.manualVariantsDesc')}
              removeLabel={t('products.merge.deleteVariant')}
              keepLabel={t('products.merge.keepVariant')}
              placeholder={t('products.merge.searchVariants')}
              items={variantItems(variants)}
              pairs={variantPairs}
              onPairs={setVariantPairs}
            />
          </TabsContent>
        </Tabs>
        {error ? <p className="text-sm text-destructive" role="alert" data-merge-error>{error}</p> : null}
        <DialogFooter className="items-center gap-2 sm:justify-between">
          <span className="text-sm text-muted-foreground" data-merge-count={plan.count}>
            {plan.count > 0 ? substitute(t('products.merge.summaryReady'), { count: plan.count }) : t('products.merge.summaryEmpty')}
          </span>
          <Button disabled={plan.count === 0 || busy} onClick={() => void merge()} data-merge-run>
            {busy ? t('products.merge.merging') : `${t('products.merge.mergeCount')} (${plan.count})`}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function GroupFrame(props: {
  include: boolean;
  onInclude: (on: boolean) => void;
  title: string;
  count: string;
  data: Record<string, string>;
  children: ReactNode;
}) {
  const { t } = useI18n();
  return (
    <div className="space-y-2 rounded-md border p-3" {...props.data} data-included={props.include}>
      <div className="flex flex-wrap items-center gap-2">
        <Switch checked={props.include} onCheckedChange={props.onInclude} aria-label={t('products.merge.includeGroup')} />
        <span className="min-w-0 font-medium break-words" dir="auto">{props.title}</span>
        <Badge variant="outline">{props.count}</Badge>
        {!props.include ? <Badge variant="secondary">{t('products.merge.skipped')}</Badge> : null}
      </div>
      <div className={`space-y-1${props.include ? '' : ' opacity-50'}`}>{props.children}</div>
    </div>
  );
}

function ChoiceRow(props: {
  name: string;
  checked: boolean;
  disabled: boolean;
  onPick: () => void;
  tag: string;
  kept: boolean;
  data: Record<string, string>;
  children: ReactNode;
}) {
  return (
    <label className="flex cursor-pointer items-center gap-3 rounded px-2 py-1 hover:bg-muted" {...props.data} data-kept={props.kept}>
      <input type="radio" name={props.name} checked={props.checked} disabled={props.disabled} onChange={props.onPick} />
      <span className="flex min-w-0 flex-1 flex-col">{props.children}</span>
      <Badge variant={props.kept ? 'default' : 'outline'}>{props.tag}</Badge>
    </label>
  );
}

function productItems(variants: readonly CatalogVariant[]): SuggestionItem[] {
  const seen = new Map<string, SuggestionItem>();
  for (const v of variants) if (!seen.has(v.id)) seen.set(v.id, { id: v.id, name: v.name });
  return [...seen.values()];
}

function variantItems(variants: readonly CatalogVariant[]): SuggestionItem[] {
  return variants.map((v) => ({ id: v.variant_id, name: `${v.sku ?? '—'} • ${v.name}` }));
}

function PairEditor(props: {
  kind: 'product' | 'variant';
  title: string;
  hint: string;
  removeLabel: string;
  keepLabel: string;
  placeholder: string;
  items: readonly SuggestionItem[];
  pairs: readonly Pair[];
  onPairs: (pairs: Pair[]) => void;
}) {
  const { t } = useI18n();
  const [remove, setRemove] = useState<SuggestionItem | null>(null);
  const [keep, setKeep] = useState<SuggestionItem | null>(null);
  const [removeText, setRemoveText] = useState('');
  const [keepText, setKeepText] = useState('');
  const removed = new Set(props.pairs.map((p) => p.removeId));
  const kept = new Set(props.pairs.map((p) => p.keepId));
  // A removed item can be neither kept nor removed again; something already kept cannot be removed later.
  const removeChoices = props.items.filter((i) => i.id !== keep?.id && !removed.has(i.id) && !kept.has(i.id));
  const keepChoices = props.items.filter((i) => i.id !== remove?.id && !removed.has(i.id));
  const add = () => {
    if (!remove || !keep || remove.id === keep.id) return;
    props.onPairs([...props.pairs, { removeId: remove.id, removeName: remove.name, keepId: keep.id, keepName: keep.name }]);
    setRemove(null);
    setKeep(null);
    setRemoveText('');
    setKeepText('');
  };
  return (
    <section className="space-y-2" data-pair-editor={props.kind}>
      <h3 className="font-medium">{props.title}</h3>
      <p className="text-xs text-muted-foreground">{props.hint}</p>
      <div className="grid gap-2 sm:grid-cols-[1fr_1fr_auto] sm:items-end">
        <label className="flex flex-col gap-1 text-sm" data-pair-remove>
          <span>{props.removeLabel}</span>
          <SearchSelect
            value={remove}
            onSelect={(item) => { setRemove(item); setRemoveText(item?.name ?? ''); }}
            inputValue={removeText}
            onInputChange={setRemoveText}
            items={removeChoices}
            openOnEmpty
            placeholder={props.placeholder}
          />
        </label>
        <label className="flex flex-col gap-1 text-sm" data-pair-keep>
          <span>{props.keepLabel}</span>
          <SearchSelect
            value={keep}
            onSelect={(item) => { setKeep(item); setKeepText(item?.name ?? ''); }}
            inputValue={keepText}
            onInputChange={setKeepText}
            items={keepChoices}
            openOnEmpty
            placeholder={props.placeholder}
          />
        </label>
        <Button variant="outline" disabled={!remove || !keep || remove.id === keep.id} onClick={add} data-pair-add>
          {t('products.merge.addPair')}
        </Button>
      </div>
      {props.pairs.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t('products.merge.noPairsAdded')}</p>
      ) : (
        <ul className="space-y-1">
          {props.pairs.map((p, i) => (
            <li key={`${p.removeId}:${p.keepId}`} className="flex items-center gap-2 rounded border px-2 py-1 text-sm" data-pair={`${p.removeId}:${p.keepId}`}>
              <span className="min-w-0 flex-1 break-words" dir="auto">{p.removeName}</span>
              <span aria-hidden className="rtl:rotate-180">→</span>
              <span className="min-w-0 flex-1 break-words" dir="auto">{p.keepName}</span>
              <Button
                variant="ghost"
                size="icon-sm"
                aria-label={t('common.remove')}
                onClick={() => { props.onPairs(props.pairs.filter((_, j) => j !== i)); }}
              >
                <XIcon />
              </Button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

/** After a merge on the variants page: how many were joined, and the way back. */
export function MergeUndoBanner() {
  const { t } = useI18n();
  const pending = useVariantStore((s) => s.pendingMergeUndo);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (!pending) return null;
  const count = pending.productLogs.length + pending.skuLogs.length;
  const undo = async () => {
    setBusy(true);
    setError(null);
    const store = useVariantStore.getState();
    let productLogs = [...pending.productLogs];
    let skuLogs = [...pending.skuLogs];
    try {
      // Product logs first, in order, then the SKU logs; what was undone leaves the banner's list.
      while (productLogs.length) {
        const [log] = productLogs;
        if (log) await store.undoMerge(log);
        productLogs = productLogs.slice(1);
      }
      while (skuLogs.length) {
        const [log] = skuLogs;
        if (log) await store.undoSkuMerge(log);
        skuLogs = skuLogs.slice(1);
      }
      store.setPendingMergeUndo(null);
    } catch (err) {
      store.setPendingMergeUndo({ productLogs, skuLogs });
      setError(err instanceof Error ? err.message : String(err));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="flex flex-wrap items-center gap-2 rounded-md border border-emerald-500/40 bg-emerald-500/10 px-3 py-2 text-sm" role="status" data-merge-undo-banner={count}>
      <span className="flex-1">{substitute(t('products.merge.appliedCount'), { count })}</span>
      {error ? <span className="text-destructive" role="alert">{error}</span> : null}
      <Button size="sm" variant="outline" disabled={busy} onClick={() => void undo()} data-merge-undo>
        {busy ? t('products.merge.undoing') : t('products.merge.undo')}
      </Button>
      <Button
        size="icon-sm"
        variant="ghost"
        disabled={busy}
        aria-label={t('common.close')}
        onClick={() => { useVariantStore.getState().setPendingMergeUndo(null); }}
      >
        <XIcon />
      </Button>
    </div>
  );
}
