/** The schemes tab: every promotion with what it does, its state today, where it applies and how often it was used. */
import { GiftIcon, PauseIcon, PencilIcon, PercentIcon, PlayIcon, PlusIcon, TagIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { usePermission } from '../../access';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n } from '../../i18n';
import type { MessageKey } from '../../messages';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { Badge } from '../../ui/display';
import { DataTable, listTableStore, RowActions, type DataTableColumnDef } from '../../ui/table';
import { describePromotionRow, promotionState, usePromotionStore, type Promotion, type PromotionState } from '../promotions';
import { rowNames, useSchemeNames } from './promotionNames';

const STATE_BADGE: Record<PromotionState, { key: MessageKey; variant: 'success' | 'info' | 'warning' | 'outline'; muted?: boolean }> = {
  live: { key: 'catalog.promotions.stateLive', variant: 'success' },
  scheduled: { key: 'catalog.promotions.stateScheduled', variant: 'info' },
  dormant: { key: 'catalog.promotions.stateDormant', variant: 'warning' },
  expired: { key: 'catalog.promotions.stateExpired', variant: 'outline', muted: true },
  paused: { key: 'catalog.promotions.statePaused', variant: 'outline', muted: true },
};

export function PromotionStateBadge({ promotion }: { promotion: Promotion }) {
  const { t } = useI18n();
  const state = promotionState(promotion);
  const style = STATE_BADGE[state];
  return (
    <Badge variant={style.variant} className={style.muted ? 'text-muted-foreground' : undefined} data-state={state}>
      {t(style.key)}
    </Badge>
  );
}

const CHANNEL_KEY: Record<string, MessageKey> = {
  all: 'catalog.promotions.channelAll',
  pos: 'catalog.promotions.channelPos',
  b2b: 'catalog.promotions.channelB2b',
};

export function PromotionsPage() {
  const { t } = useI18n();
  const openDialog = useOpenDialog();
  const mayManage = usePermission('manage_promotions');
  const promotions = usePromotionStore((s) => s.promotions);
  const usage = usePromotionStore((s) => s.usage);
  const loading = usePromotionStore((s) => s.loading);
  const names = useSchemeNames();
  const store = listTableStore('promotions');
  const [deleting, setDeleting] = useState<Promotion | null>(null);
  const [shown, setShown] = useState<Promotion | null>(null);
  if (deleting && deleting !== shown) setShown(deleting);

  useEffect(() => {
    void usePromotionStore.getState().fetchPromotions();
  }, []);

  const columns = useMemo<DataTableColumnDef<Promotion>[]>(() => {
    const cols: DataTableColumnDef<Promotion>[] = [
      {
        id: 'name',
        accessorFn: (p) => `${p.name} ${p.description ?? ''} ${p.code ?? ''}`,
        header: t('catalog.promotions.nameCol'),
        meta: { title: t('catalog.promotions.nameCol') },
        sortingFn: (a, b) => a.name.localeCompare(b.name),
        cell: ({ row }) => {
          const p = row.original;
          const Icon = p.type === 'bogo' ? GiftIcon : p.type === 'percent' ? PercentIcon : TagIcon;
          return (
            <div className={`flex items-start gap-2 ${p.active ? '' : 'opacity-50'}`} data-promotion-row={p.id}>
              <Icon className="mt-0.5 size-4 shrink-0 text-muted-foreground" aria-hidden />
              <div className="grid gap-0.5">
                <span className="font-medium">{p.name}</span>
                <span className="text-xs text-muted-foreground" dir="auto">{describePromotionRow(p, rowNames(p, names))}</span>
              </div>
            </div>
          );
        },
      },
      { id: 'state', header: t('catalog.promotions.statusCol'), meta: { title: t('catalog.promotions.statusCol') }, enableSorting: false, cell: ({ row }) => <PromotionStateBadge promotion={row.original} /> },
      { id: 'channel', accessorKey: 'channel', header: t('catalog.promotions.channelLabel'), meta: { title: t('catalog.promotions.channelLabel') }, cell: ({ row }) => t(CHANNEL_KEY[row.original.channel] ?? 'catalog.promotions.channelAll') },
      { id: 'priority', accessorKey: 'priority', header: t('catalog.promotions.priorityCol'), meta: { title: t('catalog.promotions.priorityCol') } },
      { id: 'uses', accessorFn: (p) => usage[p.id] ?? 0, header: t('catalog.promotions.usesCol'), meta: { title: t('catalog.promotions.usesCol') } },
    ];
    if (mayManage) {
      cols.push({
        id: 'actions',
        // Without a header of its own the table would title the column with its English id.
        header: t('common.actions'),
        enableSorting: false,
        cell: ({ row }) => {
          const p = row.original;
          return (
            <RowActions
              actions={[
                { label: t('common.edit'), icon: <PencilIcon />, onClick: () => { openDialog(DIALOG_IDS.promotionEdit, { id: p.id }); } },
                p.active
                  ? { label: t('catalog.promotions.pause'), icon: <PauseIcon />, tone: 'off', onClick: () => { void usePromotionStore.getState().togglePromotion(p.id, false).catch((err: unknown) => { console.error('[schemes] pause failed:', err); }); } }
                  : { label: t('catalog.promotions.resume'), icon: <PlayIcon />, tone: 'on', onClick: () => { void usePromotionStore.getState().togglePromotion(p.id, true).catch((err: unknown) => { console.error('[schemes] resume failed:', err); }); } },
                { label: t('common.delete'), icon: <Trash2Icon />, tone: 'destructive', onClick: () => { setDeleting(p); } },
              ]}
            />
          );
        },
      });
    }
    return cols;
  }, [t, usage, names, mayManage, openDialog]);

  return (
    <div className="flex flex-col gap-4" data-page="promotions">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('catalog.promotions.title')}</h1>
          <p className="text-sm text-muted-foreground">{t('catalog.promotions.subtitle')}</p>
        </div>
        {mayManage ? (
          <Button onClick={() => { openDialog(DIALOG_IDS.promotionAdd); }}>
            <PlusIcon /> {t('catalog.promotions.addScheme')}
          </Button>
        ) : null}
      </header>
      <DataTable
        columns={columns}
        data={promotions}
        tableStore={store}
        loading={loading && promotions.length === 0}
        loadingLabel={t('catalog.promotions.loading')}
        getRowId={(p) => p.id}
        searchFields={['name']}
        searchMode="includes"
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p>{t('catalog.promotions.emptyTitle')}</p>
            <p className="text-sm">{t('catalog.promotions.emptyDesc')}</p>
          </div>
        }
      />
      {shown ? (
        <ConfirmDialog
          open={deleting !== null}
          onOpenChange={(open) => { if (!open) setDeleting(null); }}
          title={t('catalog.promotions.deleteTitle')}
          description={`${t('catalog.promotions.deleteDesc')} ${shown.name}${t('catalog.promotions.deleteDesc2')}`}
          confirmText={t('common.delete')}
          onConfirm={() => {
            const p = deleting;
            setDeleting(null);
            if (p) void usePromotionStore.getState().removePromotion(p.id).catch((err: unknown) => { console.error('[schemes] delete failed:', err); });
          }}
        />
      ) : null}
    </div>
  );
}
