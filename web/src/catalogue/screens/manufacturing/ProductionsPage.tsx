/** The production history tab: every run with what it made, its cost and how much of it was reversed. */
import { Undo2Icon } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { usePermission } from '../../../access';
import { useI18n } from '../../../i18n';
import { formatDisplayDateTime } from '../../../lib/dates';
import { formatMoney } from '../../../lib/money';
import { Badge } from '../../../ui/display';
import { DataTable, listTableStore, RowActions, type DataTableColumnDef } from '../../../ui/table';
import type { ProductionListItem } from '../../production';
import { useProductionStore } from '../../productionStores';
import { roundQty3 } from '../../quantity';
import { useVariantStore } from '../../stores';
import { unitLabel } from '../../units';
import { outputName } from './itemOptions';
import { ReverseProductionDialog } from './ReverseProductionDialog';

export type RunState = 'active' | 'partial' | 'reversed';

export function runState(run: Pick<ProductionListItem, 'reversed_qty' | 'remaining_qty'>): RunState {
  if (run.remaining_qty <= 0) return 'reversed';
  return run.reversed_qty > 0 ? 'partial' : 'active';
}

export function ProductionsPage() {
  const { t } = useI18n();
  const mayProduce = usePermission('produce');
  const runs = useProductionStore((s) => s.productions);
  const loading = useProductionStore((s) => s.loading);
  const store = listTableStore('productions');
  const [reversing, setReversing] = useState<ProductionListItem | null>(null);

  const variants = useVariantStore((s) => s.variants);
  const byId = useMemo(() => new Map(variants.map((v) => [v.variant_id, v])), [variants]);
  useEffect(() => {
    void useProductionStore.getState().fetchProductions();
    void useVariantStore.getState().fetchVariants();
  }, []);

  const columns = useMemo<DataTableColumnDef<ProductionListItem>[]>(() => {
    const unit = (p: ProductionListItem) => (p.unit ? ` ${unitLabel(p.unit)}` : '');
    const cols: DataTableColumnDef<ProductionListItem>[] = [
      {
        // Named for its field: the list's stored sort names the column so.
        id: 'created_at',
        accessorKey: 'created_at',
        header: t('productions.dateCol'),
        meta: { title: t('productions.dateCol') },
        cell: ({ row }) => <bdi className="tabular-nums">{formatDisplayDateTime(row.original.created_at)}</bdi>,
      },
      {
        id: 'output',
        accessorFn: (p) => p.output_variant_name ?? '',
        header: t('productions.outputCol'),
        meta: { title: t('productions.outputCol') },
        cell: ({ row }) => (
          <div className="grid gap-0.5" data-production-row={row.original.id}>
            <span className="font-medium">{outputName(row.original, byId)}</span>
            {row.original.output_variant_sku ? <span className="text-xs text-muted-foreground">{row.original.output_variant_sku}</span> : null}
          </div>
        ),
      },
      {
        id: 'qty',
        accessorKey: 'qty_produced',
        header: t('productions.qtyCol'),
        meta: { title: t('productions.qtyCol') },
        cell: ({ row }) => {
          const p = row.original;
          return (
            <div className="grid tabular-nums" data-qty>
              <span><bdi>{roundQty3(p.qty_produced)}</bdi>{unit(p)}</span>
              {p.reversed_qty > 0 ? (
                <span className="text-xs text-destructive" data-reversed-qty>
                  <bdi dir="ltr">−{roundQty3(p.reversed_qty)}</bdi> {t('productions.reversedInline')}
                </span>
              ) : null}
            </div>
          );
        },
      },
      { id: 'cost', accessorKey: 'total_cost_cents', header: t('productions.costCol'), meta: { title: t('productions.costCol') }, cell: ({ row }) => <bdi className="tabular-nums">{formatMoney(row.original.total_cost_cents)}</bdi> },
      { id: 'unitCost', accessorKey: 'cost_per_unit_cents', header: t('productions.unitCostCol'), meta: { title: t('productions.unitCostCol') }, cell: ({ row }) => <bdi className="tabular-nums">{formatMoney(row.original.cost_per_unit_cents)}</bdi> },
      {
        id: 'status',
        accessorFn: runState,
        header: t('productions.statusCol'),
        meta: { title: t('productions.statusCol') },
        cell: ({ row }) => {
          const p = row.original;
          const state = runState(p);
          if (state === 'reversed') return <Badge variant="outline" data-run-state={state}>{t('productions.reversedBadge')}</Badge>;
          if (state === 'partial') {
            return (
              <Badge variant="warning" data-run-state={state}>
                {t('productions.partialBadge')} <bdi dir="ltr">{roundQty3(p.reversed_qty)}/{roundQty3(p.qty_produced)}</bdi>
              </Badge>
            );
          }
          return <Badge variant="success" data-run-state={state}>{t('productions.activeBadge')}</Badge>;
        },
      },
    ];
    if (mayProduce) {
      cols.push({
        id: 'actions',
        header: t('common.actions'),
        enableSorting: false,
        cell: ({ row }) => (
          <RowActions actions={[{ label: t('productions.reverse'), icon: <Undo2Icon />, tone: 'destructive', disabled: row.original.remaining_qty <= 0, onClick: () => { setReversing(row.original); } }]} />
        ),
      });
    }
    return cols;
  }, [t, mayProduce, byId]);

  return (
    <div className="flex flex-col gap-4" data-page="productions">
      <header>
        <h1 className="text-xl font-semibold">{t('productions.title')}</h1>
        <p className="text-sm text-muted-foreground">{t('productions.subtitle')}</p>
      </header>
      <DataTable
        columns={columns}
        data={runs}
        tableStore={store}
        loading={loading && runs.length === 0}
        getRowId={(p) => p.id}
        searchFields={['output_variant_name', 'output_variant_sku', 'notes']}
        searchMode="includes"
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p>{t('productions.noProductions')}</p>
            <p className="text-sm">{t('productions.noProductionsHint')}</p>
          </div>
        }
      />
      <ReverseProductionDialog run={reversing} onClose={() => { setReversing(null); }} />
    </div>
  );
}
