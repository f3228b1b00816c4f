/** The recipes tab: every recipe with what it makes, its yield and ingredients, and the actions the user's rights allow. */
import { FactoryIcon, PencilIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { usePermission } from '../../../access';
import { useI18n } from '../../../i18n';
import { errorTextWithCauses } from '../../../lib/errorTexts';
import { useToastStore } from '../../../ui/toasts';
import { Button } from '../../../ui/Button';
import { ConfirmDialog } from '../../../ui/dialog';
import { Badge } from '../../../ui/display';
import { DataTable, listTableStore, RowActions, type DataTableColumnDef } from '../../../ui/table';
import type { RecipeListItem } from '../../production';
import { useRecipeStore } from '../../productionStores';
import { roundQty3 } from '../../quantity';
import { useVariantStore } from '../../stores';
import { unitLabel } from '../../units';
import { outputName } from './itemOptions';
import { ProduceDialog } from './ProduceDialog';
import { RecipeDialog, type RecipeDialogProps } from './RecipeDialog';

export function RecipesPage() {
  const { t } = useI18n();
  const toast = useToastStore((s) => s.show);
  const mayManage = usePermission('manage_recipes');
  const mayProduce = usePermission('produce');
  const recipes = useRecipeStore((s) => s.recipes);
  const loading = useRecipeStore((s) => s.loading);
  const variants = useVariantStore((s) => s.variants);
  const store = listTableStore('recipes');
  const [editing, setEditing] = useState<RecipeDialogProps['mode']>({ kind: 'closed' });
  const [producing, setProducing] = useState<RecipeListItem | null>(null);
  const [deleting, setDeleting] = useState<RecipeListItem | null>(null);
  const [shown, setShown] = useState<RecipeListItem | null>(null);
  if (deleting && deleting !== shown) setShown(deleting);

  useEffect(() => {
    void useRecipeStore.getState().fetchRecipes();
    void useVariantStore.getState().fetchVariants();
  }, []);

  const byId = useMemo(() => new Map(variants.map((v) => [v.variant_id, v])), [variants]);
  const columns = useMemo<DataTableColumnDef<RecipeListItem>[]>(() => {
    const cols: DataTableColumnDef<RecipeListItem>[] = [
      {
        id: 'output',
        accessorFn: (r) => r.output_variant_name ?? '',
        header: t('recipes.outputCol'),
        meta: { title: t('recipes.outputCol') },
        cell: ({ row }) => {
          const r = row.original;
          return (
            <div className="grid gap-0.5" data-recipe-row={r.id}>
              <span className="font-medium">{outputName(r, byId)}</span>
              <span className="text-xs text-muted-foreground">{[r.output_variant_sku, r.name].filter(Boolean).join(' · ')}</span>
            </div>
          );
        },
      },
      {
        id: 'yield',
        accessorKey: 'yield_qty',
        header: t('recipes.yieldCol'),
        meta: { title: t('recipes.yieldCol') },
        cell: ({ row }) => (
          <span className="tabular-nums">
            <bdi>{roundQty3(row.original.yield_qty)}</bdi> {unitLabel(row.original.yield_unit ?? byId.get(row.original.variant_id)?.base_unit ?? '')}
          </span>
        ),
      },
      { id: 'ingredients', accessorFn: (r) => r.items.length, header: t('recipes.ingredientsCol'), meta: { title: t('recipes.ingredientsCol') } },
      {
        id: 'status',
        accessorFn: (r) => (r.active ? 1 : 0),
        header: t('recipes.statusCol'),
        meta: { title: t('recipes.statusCol') },
        cell: ({ row }) => (
          <Badge variant={row.original.active ? 'success' : 'outline'} data-recipe-status={row.original.active ? 'active' : 'inactive'}>
            {t(row.original.active ? 'common.active' : 'common.inactive')}
          </Badge>
        ),
      },
    ];
    if (mayManage || mayProduce) {
      cols.push({
        id: 'actions',
        header: t('common.actions'),
        enableSorting: false,
        cell: ({ row }) => {
          const r = row.original;
          return (
            <RowActions
              actions={[
                ...(mayProduce ? [{ label: t('recipes.produce'), icon: <FactoryIcon />, disabled: !r.active, onClick: () => { setProducing(r); } }] : []),
                ...(mayManage
                  ? [
                      { label: t('common.edit'), icon: <PencilIcon />, onClick: () => { setEditing({ kind: 'edit', recipe: r }); } },
                      { label: t('common.delete'), icon: <Trash2Icon />, tone: 'destructive' as const, onClick: () => { setDeleting(r); } },
                    ]
                  : []),
              ]}
            />
          );
        },
      });
    }
    return cols;
  }, [t, mayManage, mayProduce, byId]);

  return (
    <div className="flex flex-col gap-4" data-page="recipes">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('recipes.title')}</h1>
          <p className="text-sm text-muted-foreground">{t('recipes.subtitle')}</p>
        </div>
        {mayManage ? (
          <Button onClick={() => { setEditing({ kind: 'add' }); }} data-add-recipe>
            <PlusIcon /> {t('recipes.addRecipe')}
          </Button>
        ) : null}
      </header>
      <DataTable
        columns={columns}
        data={recipes}
        tableStore={store}
        loading={loading && recipes.length === 0}
        getRowId={(r) => r.id}
        searchFields={['output_variant_name', 'output_variant_sku', 'name']}
        searchMode="includes"
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p>{t('recipes.noRecipes')}</p>
            <p className="text-sm">{t('recipes.addFirstRecipe')}</p>
          </div>
        }
      />
      <RecipeDialog mode={editing} onClose={() => { setEditing({ kind: 'closed' }); }} />
      <ProduceDialog recipe={producing} onClose={() => { setProducing(null); }} />
      {shown ? (
        <ConfirmDialog
          open={deleting !== null}
          onOpenChange={(open) => { if (!open) setDeleting(null); }}
          title={t('recipes.deleteTitle')}
          description={`${t('recipes.deleteDescPrefix')}${shown.name ?? outputName(shown, byId)}${t('recipes.deleteDescSuffix')}`}
          confirmText={t('common.delete')}
          onConfirm={() => {
            const r = deleting;
            setDeleting(null);
            if (!r) return;
            useRecipeStore.getState().removeRecipe(r.id).then(
              () => { toast(t('recipes.deleted'), 'success'); },
              (err: unknown) => { toast(errorTextWithCauses(err), 'error'); },
            );
          }}
        />
      ) : null}
    </div>
  );
}
