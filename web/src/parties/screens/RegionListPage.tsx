/** The regions tab of "/customers": each region with its salesman, and the changing actions. */
import { PencilIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { usePermission, useUserStore } from '../../access';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { DataTable, listTableStore, RowActions, type DataTableColumnDef } from '../../ui/table';
import type { Region } from '../regions';
import { useRegionStore } from '../regionStore';
import { partyErrorText } from './formText';

type Row = Region & { salesman_name: string };

export function RegionListPage() {
  const { t } = useI18n();
  const openDialog = useOpenDialog();
  const canManage = usePermission('manage_customers');
  const regions = useRegionStore((s) => s.regions);
  const loading = useRegionStore((s) => s.loading);
  const users = useUserStore((s) => s.users);
  const [pending, setPending] = useState<Row | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    void useRegionStore.getState().fetchRegions();
    useUserStore
      .getState()
      .fetchUsers()
      .catch((err: unknown) => {
        console.error('[RegionStore] Failed to load users:', err);
      });
  }, []);

  const rows = useMemo<Row[]>(() => {
    const names = new Map(users.map((u) => [u.id, u.name]));
    return regions.map((r) => ({ ...r, salesman_name: r.salesman_id ? (names.get(r.salesman_id) ?? '') : '' }));
  }, [regions, users]);

  const columns = useMemo<DataTableColumnDef<Row>[]>(
    () => [
      { id: 'name', accessorKey: 'name', header: t('regions.nameCol'), cell: ({ row }) => <span className="font-medium">{row.original.name}</span> },
      { id: 'salesman_name', accessorKey: 'salesman_name', header: t('regions.salesmanCol'), cell: ({ row }) => row.original.salesman_name || '—' },
      { id: 'created_at', accessorKey: 'created_at', header: t('regions.addedCol'), cell: ({ row }) => formatDisplayDate(row.original.created_at) },
      {
        id: 'actions',
        header: t('common.actions'),
        enableSorting: false,
        cell: ({ row }) => (
          <RowActions
            actions={[
              { label: t('common.edit'), icon: <PencilIcon />, hidden: !canManage, onClick: () => { openDialog(DIALOG_IDS.regionEdit, { id: row.original.id }); } },
              { label: t('common.delete'), icon: <Trash2Icon />, tone: 'destructive', hidden: !canManage, onClick: () => { setPending(row.original); } },
            ]}
          />
        ),
      },
    ],
    [t, canManage, openDialog],
  );

  const remove = () => {
    const region = pending;
    setPending(null);
    if (!region) return;
    setError(null);
    useRegionStore
      .getState()
      .removeRegion(region.id)
      .catch((err: unknown) => {
        // Regions sit with the customers; the party code they can meet is a missing name.
        setError(partyErrorText(err, t, 'customer'));
      });
  };

  return (
    <div className="flex flex-col gap-4" data-page="region-list">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('regions.title')}</h1>
          <p className="text-sm text-muted-foreground">{t('regions.subtitle')}</p>
        </div>
        {canManage && (
          <Button onClick={() => { openDialog(DIALOG_IDS.regionAdd); }}>
            <PlusIcon /> {t('regions.addRegion')}
          </Button>
        )}
      </header>
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <DataTable
        columns={columns}
        data={rows}
        tableStore={listTableStore('regions')}
        loading={loading && rows.length === 0}
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p className="font-medium">{t('regions.noRegions')}</p>
            <p className="text-sm">{t('regions.addFirstRegion')}</p>
          </div>
        }
      />
      {pending && (
        <ConfirmDialog
          open
          onOpenChange={(open) => {
            if (!open) setPending(null);
          }}
          title={t('regions.deleteTitle')}
          description={`${t('regions.deleteDescPrefix')}${pending.name}${t('regions.deleteDescSuffix')}`}
          confirmText={t('common.delete')}
          onConfirm={remove}
        />
      )}
    </div>
  );
}
