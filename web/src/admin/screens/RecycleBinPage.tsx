/**
 * The recycle bin page ("/recycle-bin"): deleted records, filtered by date,
 * text and kind, put back or (with `purge_deleted`) removed for good.
 */
import { RotateCcw, Trash2 } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { ACCESS_ERRORS, usePermission } from '../../access';
import { useI18n } from '../../i18n';
import { addDaysToYmd, dbTimeToLocalYmd, formatDisplayDateTime, getCurrentDate } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import type { MessageKey } from '../../messages/types';
import { useToastStore } from '../../ui/toasts';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../ui/form';
import { DateField } from '../../ui/DateField';
import { MATCH_FLOOR, prepareQuery, scoreFields } from '../../ui/match/textMatch';
import { RECYCLE_BIN_ERRORS, type RecycleBinItem, type RecycleKind } from '../recycleBin';
import { useRecycleBinStore } from '../recycleBinStore';

export const KIND_LABELS: Readonly<Record<RecycleKind, MessageKey>> = {
  customer: 'recycleBin.kindCustomer',
  supplier: 'recycleBin.kindSupplier',
  product: 'recycleBin.kindProduct',
  variant: 'recycleBin.kindVariant',
  brand: 'recycleBin.kindBrand',
  category: 'recycleBin.kindCategory',
  region: 'recycleBin.kindRegion',
  expense: 'recycleBin.kindExpense',
  expense_category: 'recycleBin.kindExpenseCategory',
  promotion: 'recycleBin.kindPromotion',
  recipe: 'recycleBin.kindRecipe',
  ledger_account: 'recycleBin.kindAccount',
  user: 'recycleBin.kindUser',
  role: 'recycleBin.kindRole',
  sales_invoice: 'recycleBin.kindInvoice',
  purchase: 'recycleBin.kindPurchase',
};

const BLOCK_MESSAGES: Readonly<Record<string, MessageKey>> = {
  [RECYCLE_BIN_ERRORS.document]: 'recycleBin.blockDocument',
  [RECYCLE_BIN_ERRORS.parentDeleted]: 'recycleBin.blockParentDeleted',
  [RECYCLE_BIN_ERRORS.codeTaken]: 'recycleBin.blockCodeTaken',
  [RECYCLE_BIN_ERRORS.recipeActive]: 'recycleBin.blockRecipeActive',
  [RECYCLE_BIN_ERRORS.inUse]: 'recycleBin.blockInUse',
  // Staff and roles come back, or go for good, on the server device.
  [ACCESS_ERRORS.serverDeviceOnly]: 'users.errors.serverDeviceOnly',
};

const MONO_DETAIL: ReadonlySet<RecycleKind> = new Set(['customer', 'supplier', 'variant', 'promotion', 'ledger_account']);
const ALL = '__all__';
const DEFAULT_DAYS = 365;

type Asking = { action: 'restore' | 'purge'; item: RecycleBinItem } | null;

export function RecycleBinPage() {
  const { t } = useI18n();
  const items = useRecycleBinStore((s) => s.items);
  const loading = useRecycleBinStore((s) => s.loading);
  const busyId = useRecycleBinStore((s) => s.busyId);
  const canPurge = usePermission('purge_deleted');
  const today = getCurrentDate();
  const [from, setFrom] = useState(() => addDaysToYmd(today, -DEFAULT_DAYS));
  const [to, setTo] = useState(today);
  const [query, setQuery] = useState('');
  const [kind, setKind] = useState<string>(ALL);
  const [asking, setAsking] = useState<Asking>(null);
  useEffect(() => {
    void useRecycleBinStore.getState().fetchItems();
  }, []);
  const kinds = useMemo(() => [...new Set(items.map((i) => i.kind))], [items]);
  const inRange = (i: RecycleBinItem) => {
    const day = dbTimeToLocalYmd(i.deleted_at);
    return (!from || day >= from) && (!to || day <= to);
  };
  const outside = items.filter((i) => !inRange(i)).length;
  const shown = useMemo(() => {
    const q = prepareQuery(query);
    return items.filter(
      (i) =>
        inRange(i) &&
        (kind === ALL || i.kind === kind) &&
        (q.empty || scoreFields([{ value: i.label ?? '' }, { value: i.detail ?? '' }, { value: t(KIND_LABELS[i.kind]) }], q) >= MATCH_FLOOR),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the range is read through inRange
  }, [items, query, kind, from, to, t]);
  const showEverything = () => {
    const oldest = items.reduce((min, i) => {
      const day = dbTimeToLocalYmd(i.deleted_at);
      return day && day < min ? day : min;
    }, from);
    setFrom(oldest);
    setTo(today);
  };
  const toast = useToastStore.getState().show;
  const blockText = (code: string, fallback: MessageKey) => t(BLOCK_MESSAGES[code] ?? fallback);
  const startPurge = async (item: RecycleBinItem) => {
    const used = await useRecycleBinStore.getState().countUsage(item.kind, item.id);
    if (used > 0) toast(t('recycleBin.blockInUse'), 'error');
    else setAsking({ action: 'purge', item });
  };
  const confirm = async () => {
    const a = asking;
    setAsking(null);
    if (!a) return;
    const store = useRecycleBinStore.getState();
    if (a.action === 'restore') {
      const error = await store.restore(a.item.kind, a.item.id);
      if (error) toast(blockText(error, 'recycleBin.restoreFailed'), 'error');
      else toast(t('recycleBin.restored'), 'success');
    } else {
      const error = await store.purge(a.item.kind, a.item.id);
      if (error) toast(blockText(error, 'recycleBin.purgeFailed'), 'error');
      else toast(t('recycleBin.purged'), 'success');
    }
  };
  const hasDocuments = items.some((i) => !i.restorable);
  return (
    <div className="flex flex-col gap-4" data-page="recycle-bin">
      <header>
        <h1 className="text-xl font-semibold">{t('recycleBin.title')}</h1>
        <p className="text-sm text-muted-foreground">{t('recycleBin.subtitle')}</p>
      </header>
      <details className="rounded-lg border p-3 text-sm">
        <summary className="cursor-pointer font-medium">{t('recycleBin.help.title')}</summary>
        <div className="mt-2 grid gap-2 text-muted-foreground">
          <p>
            <b>{t('recycleBin.help.whatsHere')}: </b>
            {t('recycleBin.help.softDeleteNote')}
          </p>
          <p>
            <b>{t('recycleBin.help.restoring')}: </b>
            {t('recycleBin.help.restoreNote')} {t('recycleBin.help.childrenNote')}
          </p>
          {hasDocuments ? (
            <p>
              <b>{t('recycleBin.help.invoices')}: </b>
              {t('recycleBin.help.invoicesNote')}
            </p>
          ) : null}
          {canPurge ? (
            <p>
              <b>{t('recycleBin.help.purging')}: </b>
              {t('recycleBin.help.purgeNote')} {t('recycleBin.help.inUseNote')}
            </p>
          ) : null}
        </div>
      </details>
      <div className="flex flex-wrap items-end gap-2">
        <Input type="search" className="max-w-xs" value={query} placeholder={t('common.searchEllipsis')} aria-label={t('common.search')} onChange={(e) => { setQuery(e.target.value); }} />
        {kinds.length > 1 ? (
          <Select value={kind} onValueChange={setKind}>
            <SelectTrigger className="w-44" aria-label={t('recycleBin.kindCol')}>
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value={ALL}>{t('settings.audit.allTypes')}</SelectItem>
              {kinds.map((k) => (
                <SelectItem key={k} value={k}>
                  {t(KIND_LABELS[k])}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        ) : null}
        <DateField clearable className="w-40" aria-label={t('settings.audit.fromDate')} value={from} onChange={setFrom} />
        <DateField clearable className="w-40" aria-label={t('settings.audit.toDate')} value={to} onChange={setTo} />
      </div>
      {outside > 0 ? (
        <p className="text-sm text-muted-foreground" data-outside={outside}>
          {outside} {t('recycleBin.hiddenByDate')}{' '}
          <button type="button" className="text-primary underline" onClick={showEverything}>
            {t('recycleBin.showEverything')}
          </button>
        </p>
      ) : null}
      {shown.length === 0 ? (
        <div className="rounded-lg border py-10 text-center text-muted-foreground">
          <p className="font-medium">{loading ? t('recycleBin.loading') : t('recycleBin.empty')}</p>
          {!loading ? <p className="text-sm">{t('recycleBin.emptyHint')}</p> : null}
        </div>
      ) : (
        <div className="overflow-x-auto rounded-lg border">
          <table className="w-full text-sm">
            <thead className="bg-muted/50 text-xs text-muted-foreground">
              <tr>
                <th className="px-3 py-2 text-start">{t('recycleBin.kindCol')}</th>
                <th className="px-3 py-2 text-start">{t('recycleBin.recordCol')}</th>
                <th className="px-3 py-2 text-start">{t('recycleBin.deletedCol')}</th>
                <th className="px-3 py-2 text-end">{t('common.actions')}</th>
              </tr>
            </thead>
            <tbody className="divide-y">
              {shown.map((i) => {
                const busy = busyId === i.id;
                return (
                  <tr key={`${i.kind}:${i.id}`} data-bin-item={i.label ?? i.id} data-kind={i.kind}>
                    <td className="px-3 py-2 whitespace-nowrap">{t(KIND_LABELS[i.kind])}</td>
                    <td className="px-3 py-2">
                      <div className="flex flex-wrap items-center gap-2 font-medium" dir="auto">
                        {i.label ?? t('recycleBin.unnamed')}
                        {i.children > 0 ? (
                          <span className="rounded-full bg-muted px-2 py-0.5 text-xs font-normal" data-children={i.children}>
                            +{i.children} {t('recycleBin.variantsWithIt')}
                          </span>
                        ) : null}
                      </div>
                      {i.detail ? <div className={MONO_DETAIL.has(i.kind) ? 'font-mono text-xs text-muted-foreground' : 'text-xs text-muted-foreground'}>{i.detail}</div> : null}
                      {i.amount_cents !== null ? (
                        <div className="text-xs text-muted-foreground">
                          {i.kind === 'customer' || i.kind === 'supplier' ? `${t('recycleBin.balance')} ` : ''}
                          {formatMoney(i.amount_cents)}
                        </div>
                      ) : null}
                    </td>
                    <td className="px-3 py-2 whitespace-nowrap">{formatDisplayDateTime(i.deleted_at)}</td>
                    <td className="px-3 py-2">
                      <div className="flex justify-end gap-1">
                        {i.restorable ? (
                          <Button variant="outline" size="sm" disabled={busy} onClick={() => { setAsking({ action: 'restore', item: i }); }} data-restore>
                            <RotateCcw /> {t('recycleBin.restore')}
                          </Button>
                        ) : null}
                        {canPurge ? (
                          <Button variant="ghost" size="sm" disabled={busy} onClick={() => void startPurge(i)} data-purge>
                            <Trash2 /> {t('recycleBin.purge')}
                          </Button>
                        ) : null}
                      </div>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      <ConfirmDialog
        open={asking !== null}
        onOpenChange={(open) => {
          if (!open) setAsking(null);
        }}
        title={t(asking?.action === 'purge' ? 'recycleBin.purgeTitle' : 'recycleBin.restoreTitle')}
        description={
          asking?.action === 'purge'
            ? t('recycleBin.purgeWarning')
            : t(asking && asking.item.children > 0 ? 'recycleBin.restoreWarningWithItems' : 'recycleBin.restoreWarning')
        }
        confirmText={t(asking?.action === 'purge' ? 'recycleBin.purge' : 'recycleBin.restore')}
        confirmVariant={asking?.action === 'purge' ? 'destructive' : 'default'}
        onConfirm={() => void confirm()}
      />
    </div>
  );
}
