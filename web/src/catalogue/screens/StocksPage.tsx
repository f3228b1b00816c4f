/** Every tracked item with its quantity, threshold, batches and switches, and the way into its history, adjustment and batches. */
import { HistoryIcon, LayersIcon, ScanBarcodeIcon, SlidersHorizontalIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { useBusinessSettingsStore, usePermission } from '../../access';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { Badge, DateTimeText } from '../../ui/display';
import { Switch } from '../../ui/form';
import { DataTable, listTableStore, RowActions, type DataTableColumnDef, type RowAction } from '../../ui/table';
import type { CatalogVariant } from '../products';
import { listedItemName } from '../itemNames';
import { useInventoryStore, useProductsWithSeveralItems } from '../stores';
import { FeatureFlags } from './FeatureFlags';
import { BatchAlertBadges, BatchCountBadge, StockLevelBadge } from './StockBadges';
import { StockMovementsDialog } from './StockDialogs';

/** At or below the threshold: an item at 0 with threshold 0 counts. */
export const isLowStock = (v: Pick<CatalogVariant, 'qty' | 'min_qty'>): boolean => v.qty <= v.min_qty;

export function StocksPage() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const openDialog = useOpenDialog();
  const mayAdjust = usePermission('adjust_stock');
  const serialFeature = useBusinessSettingsStore((s) => s.features.serializedInventory.enabled);
  const items = useInventoryStore((s) => s.items);
  const loading = useInventoryStore((s) => s.loading);
  const store = listTableStore('inventory');
  const [lowOnly, setLowOnly] = useState(false);
  const remembered = useRef(0);
  const [historyOf, setHistoryOf] = useState<string | null>(null);

  useEffect(() => {
    void useInventoryStore.getState().fetchItems();
  }, []);

  const lowCount = items.filter(isLowStock).length;
  const several = useProductsWithSeveralItems();
  const rows = useMemo(() => (lowOnly ? items.filter(isLowStock) : items), [items, lowOnly]);

  const switchLowOnly = (on: boolean) => {
    const state = store.getState();
    if (on) {
      remembered.current = state.pageIndex;
      state.setPageIndex(0);
    } else state.setPageIndex(remembered.current);
    setLowOnly(on);
  };

  const columns = useMemo<DataTableColumnDef<CatalogVariant>[]>(() => {
    const batchesOf = (v: CatalogVariant) => () => { openDialog(DIALOG_IDS.manageBatches, { id: v.variant_id }); };
    return [
      {
        id: 'name',
        accessorFn: (v) => `${v.name} ${v.sku ?? ''} ${v.category_name ?? ''} ${v.barcode ?? ''}`,
        header: t('stocks.product'),
        meta: { title: t('stocks.product') },
        sortingFn: (a, b) => a.name.localeCompare(b.name),
        cell: ({ row }) => {
          const v = row.original;
          return (
            <div className="flex flex-col gap-1" data-stock-row={v.variant_id}>
              <span className="font-medium" dir="auto" data-item-name>{listedItemName(v, several)}</span>
              <span className="flex flex-wrap gap-1">
                {v.sku ? <Badge variant="outline" dir="auto">{v.sku}</Badge> : null}
                {v.category_name ? <Badge variant="secondary">{v.category_name}</Badge> : null}
              </span>
            </div>
          );
        },
      },
      {
        id: 'qty',
        accessorKey: 'qty',
        header: t('stocks.stock'),
        meta: { title: t('stocks.stock') },
        cell: ({ row }) => {
          const v = row.original;
          return (
            <div className="flex flex-wrap items-center gap-1" data-stock-qty>
              <StockLevelBadge qty={v.qty} threshold={v.min_qty} />
              {v.track_batches ? (
                <>
                  <BatchCountBadge count={v.batch_count} onClick={batchesOf(v)} />
                  <BatchAlertBadges nearestExpiry={v.nearest_expiry} hasExpired={v.has_expired_batch} expiryClass={v.nearest_expiry_class} onClick={batchesOf(v)} />
                </>
              ) : null}
            </div>
          );
        },
      },
      { id: 'min_qty', accessorKey: 'min_qty', header: t('stocks.min'), meta: { title: t('stocks.min') }, enableGlobalFilter: false },
      {
        id: 'flags',
        header: t('stocks.flags'),
        meta: { title: t('stocks.flags') },
        enableSorting: false,
        cell: ({ row }) => <FeatureFlags variant={row.original} withManufactured />,
      },
      {
        id: 'last_updated',
        accessorKey: 'last_updated',
        header: t('stocks.updated'),
        meta: { title: t('stocks.updated') },
        enableGlobalFilter: false,
        cell: ({ row }) => row.original.last_updated ? <DateTimeText value={row.original.last_updated} /> : <bdi>—</bdi>,
      },
      {
        id: 'actions',
        header: t('stocks.actions'),
        enableSorting: false,
        cell: ({ row }) => {
          const v = row.original;
          const actions: RowAction[] = [];
          if (v.is_serialized) actions.push({ label: t('stocks.serialUnits'), icon: <ScanBarcodeIcon />, onClick: () => { openDialog(DIALOG_IDS.serialUnits, { id: v.variant_id }); } });
          if (v.track_batches && !v.is_serialized) actions.push({ label: t('stocks.viewBatches'), icon: <LayersIcon />, onClick: batchesOf(v) });
          actions.push({ label: t('stocks.stockHistory'), icon: <HistoryIcon />, onClick: () => { setHistoryOf(v.variant_id); } });
          if (mayAdjust && !v.is_serialized) actions.push({ label: t('stocks.adjustStock'), icon: <SlidersHorizontalIcon />, onClick: () => { openDialog(DIALOG_IDS.stockAdjust, { id: v.variant_id }); } });
          return <RowActions actions={actions} />;
        },
      },
    ];
  }, [t, openDialog, mayAdjust, several]);

  const empty = (
    <div className="py-8 text-center text-muted-foreground">
      <p>{lowOnly ? t('stocks.noLowStock') : t('stocks.noItems')}</p>
      <p className="text-sm">{lowOnly ? t('stocks.allAboveMin') : t('stocks.noTracking')}</p>
    </div>
  );

  return (
    <div className="flex flex-col gap-4 p-4" data-page="stocks">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="flex items-center gap-2 text-xl font-semibold">
            {t('stocks.title')}
            {lowCount > 0 ? (
              <Badge variant="warning" data-low-count>
                {lowCount} {lowCount === 1 ? t('stocks.lowStockSingular') : t('stocks.lowStockPlural')}
              </Badge>
            ) : null}
          </h1>
          <p className="text-sm text-muted-foreground">{t('stocks.subtitle')}</p>
        </div>
        {serialFeature ? (
          <Button variant="outline" onClick={() => { void navigate('/stocks/serial'); }}>
            <ScanBarcodeIcon /> {t('serial.lookup')}
          </Button>
        ) : null}
      </header>
      <DataTable
        columns={columns}
        data={rows}
        tableStore={store}
        loading={loading && items.length === 0}
        emptyState={loading && items.length === 0 ? <p className="py-8 text-center text-muted-foreground">{t('stocks.loading')}</p> : empty}
        getRowId={(v) => v.variant_id}
        searchFields={['name', 'qty']}
        searchMode="includes"
        customActions={
          <label className="flex items-center gap-2 text-sm">
            <Switch checked={lowOnly} onCheckedChange={switchLowOnly} aria-label={t('stocks.lowStockOnly')} />
            {t('stocks.lowStockOnly')}
          </label>
        }
      />
      <StockMovementsDialog variantId={historyOf} onClose={() => { setHistoryOf(null); }} />
    </div>
  );
}
