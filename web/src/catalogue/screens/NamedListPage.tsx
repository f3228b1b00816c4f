/** The brand and category tabs: one list each, with add, edit, hide and delete. */
import { EyeIcon, EyeOffIcon, PencilIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { usePermission } from '../../access';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { Badge } from '../../ui/display';
import { DataTable, listTableStore, RowActions, type DataTableColumnDef } from '../../ui/table';
import { BrandDialog, CategoryDialog, type DialogMode } from '../BrandCategoryDialogs';
import type { Brand, Category } from '../brands';
import { useBrandStore, useCategoryStore } from '../brandStores';
import { CategoryIcon } from '../IconPicker';

type Kind = 'brands' | 'categories';
type Row = Brand | Category;

interface Actions {
  rows: Row[];
  loading: boolean;
  fetch: () => Promise<void>;
  toggle: (id: string) => Promise<void>;
  remove: (id: string) => Promise<void>;
}

function useKindActions(kind: Kind): Actions {
  const brands = useBrandStore((s) => s.brands);
  const brandsLoading = useBrandStore((s) => s.loading);
  const categories = useCategoryStore((s) => s.categories);
  const categoriesLoading = useCategoryStore((s) => s.loading);
  if (kind === 'brands') {
    const s = useBrandStore.getState();
    return { rows: brands, loading: brandsLoading, fetch: () => s.fetchBrands(), toggle: s.toggleBrand, remove: s.deleteBrand };
  }
  const s = useCategoryStore.getState();
  return { rows: categories, loading: categoriesLoading, fetch: () => s.fetchCategories(), toggle: s.toggleCategory, remove: s.deleteCategory };
}

type Pending = { kind: 'toggle' | 'delete'; row: Row } | null;

export function NamedListPage({ kind }: { kind: Kind }) {
  const { t } = useI18n();
  const canManage = usePermission('manage_products');
  const { rows, loading, fetch, toggle, remove } = useKindActions(kind);
  const [editor, setEditor] = useState<{ mode: DialogMode; id?: string } | null>(null);
  const [pending, setPending] = useState<Pending>(null);
  const [error, setError] = useState<string | null>(null);
  const k = (key: string) => t(`catalog.${kind}.${key}`);

  useEffect(() => { void fetch(); }, [fetch]);

  const columns = useMemo<DataTableColumnDef<Row>[]>(() => {
    const cols: DataTableColumnDef<Row>[] = [
      {
        id: 'name',
        accessorKey: 'name',
        header: k('nameCol'),
        meta: { title: k('nameCol') },
        cell: ({ row }) => (
          <span className="flex items-center gap-2 font-medium" data-named-row={row.original.id}>
            {kind === 'categories' && <CategoryIcon name={(row.original as Category).icon} className="size-4" />}
            {row.original.name}
          </span>
        ),
      },
      {
        id: 'active',
        accessorFn: (r) => (r.active ? 1 : 0),
        header: kind === 'brands' ? k('statusCol') : t('products.flags'),
        cell: ({ row }) => (
          <Badge variant={row.original.active ? 'secondary' : 'outline'}>
            {row.original.active ? t('featureIcons.sellable') : t('featureIcons.inactive')}
          </Badge>
        ),
      },
    ];
    if (canManage) {
      cols.push({
        id: 'actions',
        // Without a header of its own the table would title the column with its English id.
        header: t('common.actions'),
        enableSorting: false,
        cell: ({ row }) => (
          <RowActions
            actions={[
              { label: k('editTitle'), icon: <PencilIcon />, onClick: () => { setEditor({ mode: 'edit', id: row.original.id }); } },
              row.original.active
                ? { label: k('deactivate'), icon: <EyeOffIcon />, tone: 'off', onClick: () => { setPending({ kind: 'toggle', row: row.original }); } }
                : { label: k('activate'), icon: <EyeIcon />, tone: 'on', onClick: () => { setPending({ kind: 'toggle', row: row.original }); } },
              { label: t('common.delete'), icon: <Trash2Icon />, tone: 'destructive', onClick: () => { setPending({ kind: 'delete', row: row.original }); } },
            ]}
          />
        ),
      });
    }
    return cols;
    // `k` reads only `t` and `kind`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [t, kind, canManage]);

  const confirm = () => {
    const p = pending;
    setPending(null);
    if (!p) return;
    setError(null);
    (p.kind === 'toggle' ? toggle(p.row.id) : remove(p.row.id)).catch((err: unknown) => {
      setError(err instanceof Error && err.message ? err.message : String(err));
    });
  };

  const Editor = kind === 'brands' ? BrandDialog : CategoryDialog;
  // The last question stays mounted so the dialog closes (and steps back its history entry) once.
  const [p, setShown] = useState<Pending>(null);
  if (pending && pending !== p) setShown(pending);
  return (
    <div className="flex flex-col gap-4" data-page={kind}>
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{k('title')}</h1>
          <p className="text-sm text-muted-foreground">{k('subtitle')}</p>
        </div>
        {canManage && (
          <Button onClick={() => { setEditor({ mode: 'add' }); }}>
            <PlusIcon /> {kind === 'brands' ? k('addBrand') : k('addCategory')}
          </Button>
        )}
      </header>
      {error && <p role="alert" className="text-sm text-destructive">{error}</p>}
      <DataTable
        columns={columns}
        data={rows}
        tableStore={listTableStore(kind)}
        loading={loading && rows.length === 0}
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p className="font-medium">{k('emptyTitle')}</p>
            <p className="text-sm">{k('emptyDesc')}</p>
          </div>
        }
      />
      {editor && <Editor mode={editor.mode} id={editor.id ?? null} onClose={() => { setEditor(null); }} />}
      {p && (
        <ConfirmDialog
          open={pending !== null}
          onOpenChange={(open) => { if (!open) setPending(null); }}
          title={p.kind === 'delete' ? k('deleteTitle') : p.row.active ? k('deactivateTitle') : k('activateTitle')}
          description={
            p.kind === 'delete'
              ? `${k('deleteDesc')} ${p.row.name}${k('deleteDesc2')}`
              : p.row.active ? k('deactivateDesc') : k('activateDesc')
          }
          confirmText={p.kind === 'delete' ? t('common.delete') : p.row.active ? k('deactivate') : k('activate')}
          confirmVariant={p.kind === 'toggle' && !p.row.active ? 'default' : 'destructive'}
          onConfirm={confirm}
        />
      )}
    </div>
  );
}
