/**
 * The sale-and-stock order panel: the brand's groups and products in the
 * order the workbook will show them. Users holding `manage_settings` edit
 * a draft (groups moved with arrows, products dragged by their handle
 * within their own group) and save it for the brand; products and groups
 * absent from this data set keep their saved places. Hidden when the data
 * set holds no stocked product.
 */
import { ArrowDown, ArrowUp, GripVertical } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useBusinessSettingsStore, usePermission } from '../../../access';
import { formatQty } from '../../../catalogue/quantity';
import { useI18n } from '../../../i18n';
import { substitute } from '../../../i18n/lookup';
import { nameColor } from '../../../lib/colors';
import { formatMoney } from '../../../lib/money';
import { useToastStore } from '../../../ui/toasts';
import { Button } from '../../../ui/Button';
import { SortableList, useSortableItem } from '../../../ui/SortableList';
import type { SpecialReportSettings } from '../codes';
import type { SpecialReportData } from '../data';
import { buildSsrGroups, EMPTY_SSR_ORDER, mergeSsrOrder, renumberSsrGroups, savedSsrOrder, type SsrGroup, type SsrProduct } from '../ssr';

/** The draft with one group moved one place up (-1) or down (+1), codes renumbered from G01. */
export function moveGroup(groups: readonly SsrGroup[], index: number, step: -1 | 1): SsrGroup[] {
  const to = index + step;
  if (to < 0 || to >= groups.length) return [...groups];
  const next = [...groups];
  const [moved] = next.splice(index, 1);
  if (moved) next.splice(to, 0, moved);
  return renumberSsrGroups(next);
}

function ProductRow({ product, position, editing }: { product: SsrProduct; position: number; editing: boolean }) {
  const { t } = useI18n();
  const { setNode, style, setHandle, handleProps } = useSortableItem(product.variant_id);
  return (
    <tr ref={setNode} style={style} className="border-t bg-background" data-order-product={product.variant_id}>
      <td className="w-12 px-2 py-1.5 text-xs tabular-nums text-muted-foreground">
        {editing ? (
          <button ref={setHandle} type="button" aria-label={`${t('reports.specialReports.colProduct')} ${position}`} className="rounded p-0.5 hover:bg-muted" data-drag-handle {...handleProps}>
            <GripVertical className="size-4" aria-hidden />
          </button>
        ) : (
          `${position}.`
        )}
      </td>
      {/* Isolated, not given its own direction: an Urdu name keeps to the cell's start like every other. */}
      <td className="px-2 py-1.5" data-ssr-product-name><bdi>{product.description}</bdi></td>
      <td className="px-2 py-1.5 text-end font-mono tabular-nums">{formatMoney(product.rate * 100)}</td>
      <td className="px-2 py-1.5 text-end font-mono tabular-nums">{formatQty(product.closing)}</td>
    </tr>
  );
}

export function SsrOrderPanel({ data, settings, brandId }: { data: SpecialReportData; settings: SpecialReportSettings; brandId: string }) {
  const { t } = useI18n();
  const canManage = usePermission('manage_settings');
  const saved = useMemo(() => savedSsrOrder(settings.order, brandId), [settings.order, brandId]);
  const shown = useMemo(() => buildSsrGroups(data, settings, saved), [data, settings, saved]);
  const [draft, setDraft] = useState<SsrGroup[] | null>(null);
  const editing = draft !== null;
  const groups = draft ?? shown;
  const productCount = groups.reduce((n, g) => n + g.products.length, 0);
  if (shown.every((g) => g.products.length === 0)) return null;

  const hasSaved = saved.groups.length > 0 || saved.variants.length > 0;
  const saveOrder = (order: { groups: string[]; variants: string[] }) => {
    useBusinessSettingsStore.getState().setSpecialReportOrder(brandId, order);
  };
  const reset = () => {
    if (editing) {
      setDraft(buildSsrGroups(data, settings, EMPTY_SSR_ORDER));
      return;
    }
    saveOrder({ groups: [], variants: [] });
    useToastStore.getState().show(t('reports.specialReports.orderReset'), 'info');
  };
  const save = () => {
    if (!draft) return;
    saveOrder(mergeSsrOrder(draft, saved));
    setDraft(null);
    useToastStore.getState().show(t('reports.specialReports.orderSaved'), 'success');
  };
  const reorderProducts = (groupIndex: number, ids: string[]) => {
    setDraft((current) =>
      (current ?? shown).map((g, i) => {
        if (i !== groupIndex) return g;
        const byId = new Map(g.products.map((p) => [p.variant_id, p]));
        return { ...g, products: ids.map((id) => byId.get(id)).filter((p): p is SsrProduct => p !== undefined) };
      }),
    );
  };

  return (
    <section className="flex flex-col gap-3 rounded-lg border p-4" data-ssr-order-panel data-editing={editing ? 'true' : 'false'}>
      <header className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <h2 className="font-semibold">
            {t('reports.specialReports.orderTitle')} ({productCount})
          </h2>
          <p className="text-sm text-muted-foreground">
            {editing
              ? t('reports.specialReports.orderEditHint')
              : substitute(t('reports.specialReports.orderHint'), { products: productCount, groups: groups.length })}
          </p>
        </div>
        {canManage ? (
          <div className="flex flex-wrap gap-2">
            {editing || hasSaved ? (
              <Button variant="outline" size="sm" onClick={reset} data-order-reset>
                {t('reports.specialReports.orderReset')}
              </Button>
            ) : null}
            {editing ? (
              <>
                <Button variant="outline" size="sm" onClick={() => { setDraft(null); }} data-order-cancel>
                  {t('common.cancel')}
                </Button>
                <Button size="sm" onClick={save} data-order-save>
                  {t('reports.specialReports.orderSave')}
                </Button>
              </>
            ) : (
              <Button variant="outline" size="sm" onClick={() => { setDraft(shown.map((g) => ({ ...g, products: [...g.products] }))); }} data-order-edit>
                {t('reports.specialReports.orderEdit')}
              </Button>
            )}
          </div>
        ) : null}
      </header>
      <div className="overflow-x-auto">
        <table className="w-full text-sm">
          <thead>
            <tr className="text-xs text-muted-foreground">
              <th className="px-2 py-1 text-start">#</th>
              <th className="px-2 py-1 text-start">{t('reports.specialReports.colProduct')}</th>
              <th className="px-2 py-1 text-end">{t('reports.specialReports.colRate')}</th>
              <th className="px-2 py-1 text-end">{t('reports.specialReports.colStock')}</th>
            </tr>
          </thead>
          {groups.map((group, gi) => {
            const ids = group.products.map((p) => p.variant_id);
            return (
              <tbody key={group.id} data-order-group={group.id}>
                <tr className={nameColor(group.name, 'soft')}>
                  <td colSpan={4} className="px-2 py-1.5">
                    <div className="flex items-center gap-2">
                      <span className="font-mono text-xs font-semibold">{group.code}</span>
                      <span className="font-medium" dir="auto">{group.name}</span>
                      <span className="text-xs opacity-70">({group.products.length})</span>
                      {editing && groups.length >= 2 ? (
                        <span className="ms-auto flex gap-1">
                          <Button variant="ghost" size="icon-sm" aria-label={t('reports.specialReports.moveGroupUp')} disabled={gi === 0} onClick={() => { setDraft((d) => moveGroup(d ?? shown, gi, -1)); }} data-group-up>
                            <ArrowUp aria-hidden />
                          </Button>
                          <Button variant="ghost" size="icon-sm" aria-label={t('reports.specialReports.moveGroupDown')} disabled={gi === groups.length - 1} onClick={() => { setDraft((d) => moveGroup(d ?? shown, gi, 1)); }} data-group-down>
                            <ArrowDown aria-hidden />
                          </Button>
                        </span>
                      ) : null}
                    </div>
                  </td>
                </tr>
                <SortableList ids={ids} axis="vertical" disabled={!editing} onReorder={(next) => { reorderProducts(gi, next); }}>
                  {group.products.map((p, pi) => (
                    <ProductRow key={p.variant_id} product={p} position={pi + 1} editing={editing} />
                  ))}
                </SortableList>
              </tbody>
            );
          })}
        </table>
      </div>
    </section>
  );
}
