/** The items list of the catalogue: every variant with its price, stock and switches. */
import { BarcodeIcon, CircleHelpIcon, EyeIcon, EyeOffIcon, FileUpIcon, PencilIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { useNavigate } from 'react-router';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useCapability, usePermission } from '../../access';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n } from '../../i18n';
import { nameColor } from '../../lib/colors';
import { formatMoney } from '../../lib/money';
import { useIsMobile } from '../../lib/useIsMobile';
import { Button } from '../../ui/Button';
import { Popover, PopoverContent, PopoverTrigger } from '../../ui/Popover';
import { findNameDuplicates, findSkuDuplicates } from '../labels';
import { ConfirmDialog } from '../../ui/dialog';
import { Badge, DateTimeText } from '../../ui/display';
import { Switch } from '../../ui/form';
import { DataTable, FacetedFilter, listTableStore, RowActions, type DataTableColumnDef } from '../../ui/table';
import { useCategoryStore } from '../brandStores';
import { CategoryIcon, iconComponent } from '../IconPicker';
import type { CatalogVariant } from '../products';
import { stockLevel } from '../stockLevels';
import { useProductsWithSeveralItems, useVariantStore } from '../stores';
import { listedItemName, variantDisplayName } from '../itemNames';
import { unitLabel } from '../units';
import { FeatureFlags } from './FeatureFlags';
import { MergeUndoBanner } from './ProductMergeDialog';
import { BatchCountBadge, StockLevelBadge } from './StockBadges';
import { variantUsageCount } from './variantUsage';

/** A text that holds something, else null: an empty SKU or barcode counts as none. */
const filled = (text: string | null): string | null => (text !== null && text !== '' ? text : null);

type Pending =
  | { kind: 'toggle'; row: CatalogVariant }
  | { kind: 'delete'; row: CatalogVariant; inUse: boolean }
  | null;

/** A category or brand chip of an item's row: coloured from its name, a category with its own icon. */
function ItemChip({ name, icon, kind }: { name: string; icon: string | null; kind: 'category' | 'brand' }) {
  return (
    <Badge variant="outline" className={`gap-1 ${nameColor(name, 'soft')}`} data-item-chip={kind}>
      {/* A stored name the icon set does not know draws nothing here, not its text. */}
      {iconComponent(icon) ? <CategoryIcon name={icon} size={12} /> : null}
      <bdi>{name}</bdi>
    </Badge>
  );
}

export function VariantsPage() {
  const { t } = useI18n();
  const openDialog = useOpenDialog();
  const canManage = usePermission('manage_products');
  const canPrint = usePermission('print_barcodes');
  const wholesale = useCapability('sales_invoices');
  const variants = useVariantStore((s) => s.variants);
  const loading = useVariantStore((s) => s.loading);
  const store = listTableStore('products');
  const [hiddenOnly, setHiddenOnly] = useState(false);
  const rememberedPage = useRef(0);
  const [pending, setPending] = useState<Pending>(null);

  useEffect(() => {
    void useVariantStore.getState().fetchVariants();
    void useCategoryStore.getState().fetchCategories();
  }, []);

  const several = useProductsWithSeveralItems();
  const duplicateGroups = useMemo(() => findNameDuplicates(variants).length + findSkuDuplicates(variants).length, [variants]);
  const rows = useMemo(() => (hiddenOnly ? variants.filter((v) => !v.is_sellable) : variants), [variants, hiddenOnly]);

  const switchHiddenOnly = (on: boolean) => {
    const state = store.getState();
    if (on) {
      rememberedPage.current = state.pageIndex;
      state.setPageIndex(0);
    } else {
      state.setPageIndex(rememberedPage.current);
    }
    setHiddenOnly(on);
  };

  const askDelete = async (row: CatalogVariant) => {
    const inUse = (await variantUsageCount(row.variant_id)) > 0;
    setPending({ kind: 'delete', row, inUse });
  };

  const confirm = () => {
    const p = pending;
    setPending(null);
    if (!p) return;
    const work =
      p.kind === 'toggle'
        ? useVariantStore.getState().toggleSellable(p.row.variant_id, p.row.is_sellable)
        : useVariantStore.getState().removeVariant(p.row.variant_id);
    // The store puts the row back on a failure; the list shows the truth.
    work.catch((err: unknown) => { console.error('[catalog] item action failed:', err); });
  };

  // On a phone the code columns fold under the name, so a row keeps the name, the price and its actions readable
  // instead of five columns of one word a line.
  const phone = useIsMobile();
  const columns = useMemo<DataTableColumnDef<CatalogVariant>[]>(() => {
    const cols: DataTableColumnDef<CatalogVariant>[] = [
      {
        id: 'name',
        accessorKey: 'name',
        header: t('products.product'),
        meta: { title: t('products.product') },
        cell: ({ row }) => {
          const v = row.original;
          return (
            <div className={`flex min-w-28 flex-col gap-1${v.variant_active ? '' : ' opacity-50'}`} data-variant-row={v.variant_id}>
              <div className="flex items-center gap-1">
                <span className="min-w-0 font-medium break-words" data-item-name>{listedItemName(v, several)}</span>
                {canManage && (
                  <Button
                    variant="ghost"
                    size="icon-sm"
                    title={t('products.editProduct')}
                    aria-label={t('products.editProduct')}
                    onClick={() => { openDialog(DIALOG_IDS.productEdit, { id: v.id }); }}
                  >
                    <PencilIcon />
                  </Button>
                )}
              </div>
              {phone ? (
                <div className="flex flex-wrap gap-x-2 text-xs text-muted-foreground" data-variant-codes>
                  {v.sku ? <span dir="auto">{v.sku}</span> : null}
                  {filled(v.barcode) ? <span dir="ltr">{v.barcode}</span> : null}
                </div>
              ) : null}
              <div className="flex flex-wrap gap-1">
                {v.category_name && <ItemChip name={v.category_name} icon={v.category_icon} kind="category" />}
                {v.brand_name && <ItemChip name={v.brand_name} icon={null} kind="brand" />}
              </div>
            </div>
          );
        },
      },
      ...(phone
        ? []
        : ([
            { id: 'sku', accessorKey: 'sku', header: t('products.sku'), meta: { title: t('products.sku') }, cell: ({ row }) => <span dir="auto">{row.original.sku ?? '—'}</span> },
            { id: 'barcode', accessorKey: 'barcode', header: t('products.barcode'), meta: { title: t('products.barcode') }, cell: ({ row }) => <span dir="ltr">{filled(row.original.barcode) ?? '—'}</span> },
          ] satisfies DataTableColumnDef<CatalogVariant>[])),
      {
        id: 'price',
        accessorKey: 'price_cents',
        header: t('products.price'),
        meta: { title: t('products.price') },
        cell: ({ row }) => {
          const v = row.original;
          return (
            <div className="flex flex-col tabular-nums whitespace-nowrap">
              <span>{formatMoney(v.price_cents)}</span>
              {wholesale && v.wholesale_price_cents > 0 && (
                <span className="text-xs text-muted-foreground">
                  <Badge variant="outline">{t('products.wsAbbrev')}</Badge> {formatMoney(v.wholesale_price_cents)}
                </span>
              )}
            </div>
          );
        },
      },
      {
        id: 'stock',
        accessorKey: 'qty',
        header: t('products.stock'),
        meta: { title: t('products.stock') },
        sortingFn: (a, b) => a.qty - b.qty,
        cell: ({ row }) => {
          const v = row.original;
          if (!v.track_quantity) return <span className="text-muted-foreground">{t('products.noTracking')}</span>;
          const level = stockLevel(v.qty, v.min_qty);
          const showBase = v.base_unit && v.base_unit !== 'pcs' && v.base_unit !== (v.unit ?? '');
          return (
            <div className="flex flex-wrap items-center gap-1 tabular-nums" data-stock-level={level}>
              <StockLevelBadge qty={v.qty} threshold={v.min_qty} />
              {showBase && <Badge variant="outline" data-base-unit>{unitLabel(v.base_unit)}</Badge>}
              {v.track_batches && <BatchCountBadge count={v.batch_count} />}
            </div>
          );
        },
      },
      // The feature icons need a column of their own that a phone has no room for.
      ...(phone
        ? []
        : ([
            {
              id: 'flags',
              header: t('products.flags'),
              meta: { title: t('products.flags') },
              enableSorting: false,
              cell: ({ row }) => <FeatureFlags variant={row.original} />,
            },
          ] satisfies DataTableColumnDef<CatalogVariant>[])),
      {
        id: 'created_at',
        accessorKey: 'created_at',
        header: t('products.added'),
        meta: { title: t('products.added') },
        cell: ({ row }) => <DateTimeText value={row.original.created_at} />,
      },
      // Filter-only columns; the list's stored state keeps them hidden.
      { id: 'category_name', accessorFn: (v) => v.category_name ?? '', enableHiding: false },
      { id: 'base_unit', accessorFn: (v) => v.base_unit || 'pcs', enableHiding: false },
    ];
    if (canManage) {
      cols.push({
        id: 'actions',
        // Without a header of its own the table would title the column with its English id.
        header: t('common.actions'),
        enableSorting: false,
        cell: ({ row }) => {
          const v = row.original;
          return (
            <RowActions
              actions={[
                { label: t('products.variant.editTitle'), icon: <PencilIcon />, onClick: () => { openDialog(DIALOG_IDS.variantEdit, { id: v.variant_id }); } },
                v.is_sellable
                  ? { label: t('products.hideFromPOS'), icon: <EyeOffIcon />, tone: 'off', onClick: () => { setPending({ kind: 'toggle', row: v }); } }
                  : { label: t('products.showOnPOS'), icon: <EyeIcon />, tone: 'on', onClick: () => { setPending({ kind: 'toggle', row: v }); } },
                { label: t('common.delete'), icon: <Trash2Icon />, tone: 'destructive', onClick: () => { void askDelete(v); } },
              ]}
            />
          );
        },
      });
    }
    return cols;
  }, [t, canManage, wholesale, openDialog, phone, several]);

  const facetOptions = (values: (string | null)[], label: (v: string) => string) =>
    [...new Set(values.filter((v): v is string => !!v))].map((value) => ({ value, label: label(value) })).sort((a, b) => a.label.localeCompare(b.label));

  const categoryOptions = facetOptions(variants.map((v) => v.category_name), (v) => v);
  const unitOptions = facetOptions(variants.map((v) => v.base_unit || 'pcs'), unitLabel);

  const empty = (
    <div className="py-8 text-center text-muted-foreground">
      <p>{t('products.noVariants')}</p>
      <p className="text-sm">{hiddenOnly ? t('products.noInactiveVariants') : t('products.noActiveVariants')}</p>
    </div>
  );

  // The last question stays mounted so the dialog closes (and steps back its history entry) once.
  const [shown, setShown] = useState<Pending>(null);
  if (pending && pending !== shown) setShown(pending);
  const row = shown?.row;
  const dialogText = (() => {
    if (!shown || !row) return null;
    const ident = filled(row.sku) ?? row.name;
    if (shown.kind === 'toggle') {
      return row.is_sellable
        ? { title: t('products.deactivateVariantTitle'), desc: `${t('products.deactivateVariantDesc')} ${ident} ${t('products.deactivateVariantDesc2')}`, confirm: t('products.hideFromPOS'), phrase: undefined, variant: 'destructive' as const }
        : { title: t('products.activateVariantTitle'), desc: `${t('products.activateVariantDesc')} ${ident} ${t('products.activateVariantDesc2')}`, confirm: t('products.showOnPOS'), phrase: undefined, variant: 'default' as const };
    }
    if (shown.inUse) {
      // The name as the screens write it; the typed check ignores case and spacing, so the stored words match too.
      const name = variantDisplayName(row);
      return {
        title: t('products.deleteVariantTitle'),
        desc: `${name} ${t('products.deleteVariantHistoryDesc')} ${t('common.deleteGuard.binOnly')}`,
        confirm: t('common.delete'),
        phrase: name,
        variant: 'destructive' as const,
      };
    }
    return { title: t('products.deleteVariantTitle'), desc: `${t('products.deleteVariantDesc')} ${ident} ${t('products.deleteVariantDesc2')}`, confirm: t('common.delete'), phrase: undefined, variant: 'destructive' as const };
  })();

  return (
    <div className="flex flex-col gap-4" data-page="variants">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('products.title')}</h1>
          <p className="text-sm text-muted-foreground">{t('products.subtitle')}</p>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <Popover>
            <PopoverTrigger asChild>
              <Button variant="ghost" size="icon-sm" aria-label={t('products.help.title')} title={t('products.help.title')}>
                <CircleHelpIcon />
              </Button>
            </PopoverTrigger>
            <PopoverContent className="grid w-80 gap-3 text-sm" data-help>
              <p className="font-medium">{t('products.help.title')}</p>
              <div>
                <p className="font-medium">{t('products.help.item')}</p>
                <p className="text-muted-foreground">{t('products.help.itemNote')}</p>
                {canManage ? <p className="text-muted-foreground">{t('products.help.itemEditNote')}</p> : null}
              </div>
              <div>
                <p className="font-medium">{t('products.help.product')}</p>
                <p className="text-muted-foreground">{t('products.help.productNote')}</p>
                {canManage ? <p className="text-muted-foreground">{t('products.help.productEditNote')} {t('products.help.addNote')}</p> : null}
              </div>
              <div>
                <p className="font-medium">{t('products.help.hidden')}</p>
                <p className="text-muted-foreground">{t('products.help.hiddenNote')}</p>
              </div>
            </PopoverContent>
          </Popover>
          <ImportButton />
          {canPrint && (
            <Button variant="outline" onClick={() => { openDialog(DIALOG_IDS.barcodeLabels); }}>
              <BarcodeIcon /> {t('products.barcodes.button')}
            </Button>
          )}
          {canManage && (
            <Button
              variant="outline"
              className={duplicateGroups > 0 ? 'border-amber-500/50 bg-amber-500/10 text-amber-700 dark:text-amber-400' : undefined}
              data-duplicate-groups={duplicateGroups}
              onClick={() => { openDialog(DIALOG_IDS.mergeProducts); }}
            >
              {duplicateGroups > 0 ? `${duplicateGroups} ${duplicateGroups === 1 ? t('products.duplicate') : t('products.duplicates')}` : t('products.merge.button')}
            </Button>
          )}
          {canManage && (
            <Button onClick={() => { openDialog(DIALOG_IDS.variantAdd); }}>
              <PlusIcon /> {t('products.addVariant')}
            </Button>
          )}
        </div>
      </header>
      <MergeUndoBanner />
      <DataTable
        columns={columns}
        data={rows}
        tableStore={store}
        loading={loading && variants.length === 0}
        loadingLabel={t('products.loading')}
        // Rows that a search or filter hides get the table's own "no results"; only an empty list says there are no items.
        emptyState={rows.length === 0 ? empty : undefined}
        getRowId={(v) => v.variant_id}
        searchFields={['name', 'category_name', 'sku', 'barcode']}
        searchMode="includes"
        customActions={
          <label className="flex items-center gap-2 text-sm">
            <Switch checked={hiddenOnly} onCheckedChange={switchHiddenOnly} aria-label={t('products.showInactive')} />
            {t('products.showInactive')}
          </label>
        }
        facetedFilter={(table) => (
          <>
            <FacetedFilter column={table.getColumn('category_name')} title={t('products.category')} options={categoryOptions} />
            <FacetedFilter column={table.getColumn('base_unit')} title={t('products.unitFilter')} options={unitOptions} />
          </>
        )}
      />
      {dialogText && (
        <ConfirmDialog
          open={pending !== null}
          onOpenChange={(open) => { if (!open) setPending(null); }}
          title={dialogText.title}
          description={dialogText.desc}
          confirmText={dialogText.confirm}
          confirmVariant={dialogText.variant}
          confirmPhrase={dialogText.phrase}
          onConfirm={confirm}
        />
      )}
    </div>
  );
}

/** Opens the spreadsheet import, for users who may import data. */
function ImportButton() {
  const { t } = useI18n();
  const navigate = useNavigate();
  if (!usePermission('import_data')) return null;
  return (
    <Button variant="outline" data-import-button onClick={() => { void navigate('/import'); }}>
      <FileUpIcon /> {t('importData.button')}
    </Button>
  );
}
