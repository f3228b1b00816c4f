/**
 * The brand and category tabs: one list each, with add, edit, hide and
 * delete. A brand shows its description under its name and its website; a
 * category its icon on a tile coloured from its name; both when they were
 * added. Hidden rows are drawn faded.
 */
import { EyeIcon, EyeOffIcon, PencilIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { usePermission } from '../../access';
import { useI18n } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { nameColor } from '../../lib/colors';
import { webAddress } from '../../lib/webAddress';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { Badge, DateTimeText } from '../../ui/display';
import { DataTable, listTableStore, RowActions, type DataTableColumnDef } from '../../ui/table';
import { BrandDialog, CategoryDialog, type DialogMode } from '../BrandCategoryDialogs';
import { DEFAULT_CATEGORY_ICON, type Brand, type Category } from '../brands';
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

/** Each tab's texts, named whole so the unused-texts check sees every one. */
const TEXTS = {
  brands: {
    title: 'catalog.brands.title',
    subtitle: 'catalog.brands.subtitle',
    add: 'catalog.brands.addBrand',
    nameCol: 'catalog.brands.nameCol',
    statusCol: 'catalog.brands.statusCol',
    loading: 'catalog.brands.loading',
    emptyTitle: 'catalog.brands.emptyTitle',
    emptyDesc: 'catalog.brands.emptyDesc',
    editTitle: 'catalog.brands.editTitle',
    deleteTitle: 'catalog.brands.deleteTitle',
    deleteDesc: 'catalog.brands.deleteDesc',
    deleteDesc2: 'catalog.brands.deleteDesc2',
    activateTitle: 'catalog.brands.activateTitle',
    activateDesc: 'catalog.brands.activateDesc',
    deactivateTitle: 'catalog.brands.deactivateTitle',
    deactivateDesc: 'catalog.brands.deactivateDesc',
    activate: 'catalog.brands.activate',
    deactivate: 'catalog.brands.deactivate',
  },
  categories: {
    title: 'catalog.categories.title',
    subtitle: 'catalog.categories.subtitle',
    add: 'catalog.categories.addCategory',
    nameCol: 'catalog.categories.nameCol',
    statusCol: 'catalog.categories.statusCol',
    loading: 'catalog.categories.loading',
    emptyTitle: 'catalog.categories.emptyTitle',
    emptyDesc: 'catalog.categories.emptyDesc',
    editTitle: 'catalog.categories.editTitle',
    deleteTitle: 'catalog.categories.deleteTitle',
    deleteDesc: 'catalog.categories.deleteDesc',
    deleteDesc2: 'catalog.categories.deleteDesc2',
    activateTitle: 'catalog.categories.activateTitle',
    activateDesc: 'catalog.categories.activateDesc',
    deactivateTitle: 'catalog.categories.deactivateTitle',
    deactivateDesc: 'catalog.categories.deactivateDesc',
    activate: 'catalog.categories.activate',
    deactivate: 'catalog.categories.deactivate',
  },
} as const;

/** What the search box reads on each tab. */
const SEARCH_FIELDS: Record<Kind, readonly string[]> = { brands: ['name', 'description', 'website'], categories: ['name'] };

const isHidden = (row: Row) => !row.active;

/** A brand's website as a short link; an address that is not a web page's is shown as text. */
function Website({ value }: { value: string | null }) {
  const address = webAddress(value);
  if (!address) return null;
  const text = <bdi dir="ltr">{address.shown}</bdi>;
  return address.href ? (
    <a href={address.href} target="_blank" rel="noreferrer" className="text-primary underline-offset-2 hover:underline" onClick={(e) => { e.stopPropagation(); }}>
      {text}
    </a>
  ) : (
    <span className="text-muted-foreground">{text}</span>
  );
}

/** A category's icon, or the default one, on a tile coloured from its name. */
function CategoryTile({ category }: { category: Category }) {
  return (
    <span data-category-tile className={mergeClassNames('flex size-8 shrink-0 items-center justify-center rounded-md border', nameColor(category.name, 'soft'))}>
      <CategoryIcon name={category.icon ?? DEFAULT_CATEGORY_ICON} className="size-4" />
    </span>
  );
}

export function NamedListPage({ kind }: { kind: Kind }) {
  const { t } = useI18n();
  const canManage = usePermission('manage_products');
  const { rows, loading, fetch, toggle, remove } = useKindActions(kind);
  const [editor, setEditor] = useState<{ mode: DialogMode; id?: string } | null>(null);
  const [pending, setPending] = useState<Pending>(null);
  const [error, setError] = useState<string | null>(null);
  const k = (key: keyof (typeof TEXTS)[Kind]) => t(TEXTS[kind][key]);

  useEffect(() => { void fetch(); }, [fetch]);

  const columns = useMemo<DataTableColumnDef<Row>[]>(() => {
    const cols: DataTableColumnDef<Row>[] = [
      {
        id: 'name',
        accessorKey: 'name',
        header: k('nameCol'),
        meta: { title: k('nameCol') },
        cell: ({ row }) => {
          const r = row.original;
          const description = kind === 'brands' ? (r as Brand).description?.trim() : '';
          return (
            <span className="flex min-w-0 items-center gap-2" data-named-row={r.id}>
              {kind === 'categories' && <CategoryTile category={r as Category} />}
              <span className="flex min-w-0 flex-col">
                <span className="font-medium">{r.name}</span>
                {description ? <span className="line-clamp-2 text-xs text-muted-foreground" dir="auto">{description}</span> : null}
              </span>
            </span>
          );
        },
      },
      ...(kind === 'brands'
        ? [
            {
              id: 'website',
              accessorFn: (r: Row) => (r as Brand).website ?? '',
              header: t('catalog.brands.websiteLabel'),
              meta: { title: t('catalog.brands.websiteLabel') },
              cell: ({ row }: { row: { original: Row } }) => <Website value={(row.original as Brand).website} />,
            } satisfies DataTableColumnDef<Row>,
          ]
        : []),
      {
        id: 'active',
        accessorFn: (r) => (r.active ? 1 : 0),
        header: k('statusCol'),
        meta: { title: k('statusCol') },
        cell: ({ row }) => (
          <Badge variant={row.original.active ? 'secondary' : 'outline'}>
            {row.original.active ? t('featureIcons.sellable') : t('featureIcons.inactive')}
          </Badge>
        ),
      },
      {
        id: 'created_at',
        accessorKey: 'created_at',
        header: t('products.added'),
        meta: { title: t('products.added') },
        cell: ({ row }) => <DateTimeText value={row.original.created_at} />,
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
            <PlusIcon /> {k('add')}
          </Button>
        )}
      </header>
      {error && <p role="alert" className="text-sm text-destructive">{error}</p>}
      <DataTable
        columns={columns}
        data={rows}
        tableStore={listTableStore(kind)}
        searchFields={SEARCH_FIELDS[kind]}
        rowDimmed={isHidden}
        loading={loading && rows.length === 0}
        loadingLabel={k('loading')}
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
              : (
                  <>
                    <span className="block font-medium text-foreground" data-confirm-name>
                      <bdi>{p.row.name}</bdi>?
                    </span>
                    {p.row.active ? k('deactivateDesc') : k('activateDesc')}
                  </>
                )
          }
          confirmText={p.kind === 'delete' ? t('common.delete') : p.row.active ? k('deactivate') : k('activate')}
          confirmVariant={p.kind === 'toggle' && !p.row.active ? 'default' : 'destructive'}
          onConfirm={confirm}
        />
      )}
    </div>
  );
}
