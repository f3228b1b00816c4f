/**
 * What a user does to one item's stock: its history, an adjustment of its
 * (or one batch's) quantity, cost and threshold, and its batch list. All
 * reads and writes go through the inventory store.
 */
import { ArrowDownLeftIcon, ArrowUpRightIcon, InfoIcon, PencilIcon, PlusIcon } from 'lucide-react';
import { useEffect, useId, useMemo, useState } from 'react';
import { usePermission } from '../../access';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import { formatDisplayDateTime } from '../../lib/dates';
import { parseDecimal } from '../../lib/digits';
import { formatMoney, toCents } from '../../lib/money';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../ui/form';
import type { CatalogVariant } from '../products';
import { roundQty3 } from '../quantity';
import { DEFAULT_BATCH_NO, type BatchRecord } from '../stock';
import { batchLabel } from '../stockLevels';
import { useInventoryStore, useVariantStore } from '../stores';
import { expiryDisplay, readTypedExpiry } from './expiryText';
import { FormField } from './parts';
import { ExpiryBadge } from './StockBadges';

/** The item of a stock dialog: from the inventory list, else read once. */
export function useStockItem(variantId: string | null): CatalogVariant | null {
  const item = useInventoryStore((s) => s.items.find((i) => i.variant_id === variantId) ?? null);
  const fallback = useVariantStore((s) => s.variants.find((v) => v.variant_id === variantId) ?? null);
  useEffect(() => {
    if (variantId && !useInventoryStore.getState().items.some((i) => i.variant_id === variantId)) void useInventoryStore.getState().patchItem(variantId);
  }, [variantId]);
  return item ?? fallback;
}

const MOVEMENT_STYLE: Record<string, { key: 'stocks.sale' | 'stocks.restock' | 'stocks.refund' | 'stocks.adjustAction' | 'stocks.productIn' | 'stocks.productOut'; tone: string; dir?: 'in' | 'out' }> = {
  sale: { key: 'stocks.sale', tone: 'text-blue-600 dark:text-blue-400', dir: 'out' },
  restock: { key: 'stocks.restock', tone: 'text-emerald-600 dark:text-emerald-400', dir: 'in' },
  refund: { key: 'stocks.refund', tone: 'text-amber-600 dark:text-amber-400', dir: 'in' },
  adjust: { key: 'stocks.adjustAction', tone: 'text-purple-600 dark:text-purple-400' },
  produce_in: { key: 'stocks.productIn', tone: 'text-teal-600 dark:text-teal-400', dir: 'in' },
  produce_out: { key: 'stocks.productOut', tone: 'text-orange-600 dark:text-orange-400', dir: 'out' },
};

export function StockMovementsDialog({ variantId, onClose }: { variantId: string | null; onClose: () => void }) {
  const { t } = useI18n();
  const item = useStockItem(variantId);
  const movements = useInventoryStore((s) => s.movements);
  const loading = useInventoryStore((s) => s.movementsLoading);
  useEffect(() => {
    if (!variantId) return;
    void useInventoryStore.getState().fetchMovements(variantId);
    return () => { useInventoryStore.getState().clearMovements(); };
  }, [variantId]);
  return (
    <Dialog open={!!variantId} onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent className="sm:max-w-xl" data-stock-history>
        <DialogHeader>
          <DialogTitle>{t('stocks.stockHistory')}</DialogTitle>
          <DialogDescription>{item?.name ?? ''}{item?.sku ? ` · ${item.sku}` : ''}</DialogDescription>
        </DialogHeader>
        <div className="max-h-[60vh] overflow-y-auto">
          {loading && movements.length === 0 ? (
            <p className="py-6 text-center text-sm text-muted-foreground">{t('stocks.loadingHistory')}</p>
          ) : movements.length === 0 ? (
            <div className="py-6 text-center text-sm text-muted-foreground">
              <p>{t('stocks.noHistory')}</p>
              <p>{t('stocks.noMovements')}</p>
            </div>
          ) : (
            <ul className="divide-y">
              {movements.map((m) => {
                const style = MOVEMENT_STYLE[m.type];
                const Arrow = style?.dir === 'out' ? ArrowUpRightIcon : ArrowDownLeftIcon;
                const positive = m.qty_delta > 0;
                return (
                  <li key={m.id} className="flex items-center gap-3 py-2 text-sm" data-movement={m.type}>
                    <span className={`flex min-w-24 items-center gap-1 font-medium ${style?.tone ?? 'text-muted-foreground'}`}>
                      {style?.dir ? <Arrow className="size-4" aria-hidden /> : null}
                      {style ? t(style.key) : m.type}
                    </span>
                    <span className="flex-1 truncate text-muted-foreground">
                      {m.reason ? <span className="block truncate text-foreground">{m.reason}</span> : null}
                      <bdi className="text-xs">{formatDisplayDateTime(m.created_at)}</bdi>
                    </span>
                    <span dir="ltr" className={`tabular-nums font-medium ${positive ? 'text-emerald-600 dark:text-emerald-400' : 'text-rose-600 dark:text-rose-400'}`} data-delta>
                      {positive ? '+' : ''}
                      {roundQty3(m.qty_delta)}
                    </span>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      </DialogContent>
    </Dialog>
  );
}

/** The rows an adjustment may change: batches holding stock, newest first. */
export function adjustCandidates(batches: readonly BatchRecord[]): BatchRecord[] {
  return batches.filter((b) => b.qty > 0).sort((a, b) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0));
}

const parse = (text: string): number | null => (text.trim() === '' ? null : parseDecimal(text));

export function StockAdjustDialog({ variantId, onSave, onClose }: { variantId: string | null; onSave?: () => void; onClose: () => void }) {
  const item = useStockItem(variantId);
  const entry = useInventoryStore((s) => (variantId ? s.batches[variantId] : undefined));
  useEffect(() => {
    if (variantId && item?.track_quantity) void useInventoryStore.getState().fetchBatches(variantId, true);
  }, [variantId, item?.track_quantity]);
  if (!variantId || !item) return null;
  return <AdjustForm key={item.variant_id} item={item} batches={entry?.data ?? []} loadingBatches={!!entry?.loading} onSave={onSave} onClose={onClose} />;
}

function AdjustForm({ item, batches, loadingBatches, onSave, onClose }: { item: CatalogVariant; batches: BatchRecord[]; loadingBatches: boolean; onSave?: () => void; onClose: () => void }) {
  const { t } = useI18n();
  const id = useId();
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const candidates = useMemo(() => adjustCandidates(batches), [batches]);
  const batchMode = item.track_quantity && (item.track_batches || candidates.some((b) => b.batch_no !== DEFAULT_BATCH_NO));
  const [picked, setPicked] = useState<string | null>(null);
  const chosen = candidates.find((b) => b.id === picked) ?? candidates[0] ?? batches.find((b) => b.batch_no === DEFAULT_BATCH_NO) ?? null;
  const current = chosen ? chosen.qty : item.qty;
  const [qty, setQty] = useState(String(current));
  const [minQty, setMinQty] = useState(String(item.min_qty));
  const [cost, setCost] = useState(item.stock_cost_cents ? String(item.stock_cost_cents / 100) : '');
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);
  const [seeded, setSeeded] = useState<string | null>(null);
  // When the batches arrive (or another is picked) the form takes that row's figures.
  if (chosen && seeded !== chosen.id) {
    setSeeded(chosen.id);
    setQty(String(chosen.qty));
    if (chosen.cost_cents) setCost(String(chosen.cost_cents / 100));
  }
  const newQty = parse(qty);
  const min = parse(minQty);
  const costValue = parse(cost);
  const errors = {
    qty: newQty === null || !Number.isFinite(newQty) || newQty < 0 || newQty > 1_000_000 ? t('stocks.adjust.cannotBeNegative') : null,
    min: min !== null && (!Number.isFinite(min) || min < 0 || min > 1_000_000) ? t('stocks.adjust.cannotBeNegative') : null,
    cost: costValue !== null && (!Number.isFinite(costValue) || costValue < 0 || costValue > 1_000_000_000) ? t('stocks.adjust.cannotBeNegative') : null,
    reason: reason.length > 200 ? t('stocks.adjust.reasonTooLong') : null,
  };
  const delta = newQty === null ? 0 : roundQty3(newQty - current);
  const valid = !errors.qty && !errors.min && !errors.cost && !errors.reason;

  const save = async () => {
    if (!valid || newQty === null) return;
    setBusy(true);
    try {
      await useInventoryStore.getState().adjustStock({
        variantId: item.variant_id,
        newQty,
        delta,
        minQty: min,
        stockId: chosen?.id ?? null,
        batchNo: chosen?.batch_no ?? null,
        reason: delta !== 0 ? reason : null,
        userId,
        cost_cents: costValue === null ? null : toCents(costValue),
      });
      setBusy(false);
      onSave?.();
      onClose();
    } catch (err) {
      console.error('Adjust stock failed:', err);
      setBusy(false);
    }
  };

  const label = (b: BatchRecord) => `${batchLabel(b.batch_no, b.batch_no, t)}${b.mfg_date ? ` ${b.mfg_date}` : ''} · ${roundQty3(b.qty)}`;

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-md" data-stock-adjust>
        <DialogHeader>
          <DialogTitle>{t('stocks.adjust.title')}</DialogTitle>
          <DialogDescription>{item.name}{item.sku ? ` · ${item.sku}` : ''}</DialogDescription>
        </DialogHeader>
        <form
          className="grid gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          {batchMode ? (
            <FormField label={t('stocks.adjust.batch')}>
              {loadingBatches && batches.length === 0 ? (
                <p className="text-sm text-muted-foreground">{t('stocks.adjust.loadingBatches')}</p>
              ) : candidates.length > 1 ? (
                <>
                  <Select value={chosen?.id} onValueChange={setPicked}>
                    <SelectTrigger aria-label={t('stocks.adjust.batch')}>
                      <SelectValue placeholder={t('stocks.adjust.batchPlaceholder')} />
                    </SelectTrigger>
                    <SelectContent>
                      {candidates.map((b) => (
                        <SelectItem key={b.id} value={b.id}>{label(b)}</SelectItem>
                      ))}
                    </SelectContent>
                  </Select>
                  <p className="text-xs text-muted-foreground" data-batch-hint>{t('stocks.adjust.selectBatchHint')}</p>
                  {/* A change to one batch moves the whole: its sum stands beside the batch's own figure. */}
                  <p className="text-sm" data-total-stock>
                    {t('stocks.adjust.totalStock')}: <bdi dir="ltr" className="tabular-nums">{roundQty3(item.qty)}</bdi>{' '}
                    <span className="text-xs text-muted-foreground">{t('stocks.adjust.totalStockHint')}</span>
                  </p>
                </>
              ) : chosen ? (
                <p className="text-sm">{label(chosen)}</p>
              ) : (
                <p className="text-sm text-muted-foreground">{t('stocks.adjust.noBatches')}</p>
              )}
              {chosen && (chosen.expiry_date || chosen.expiry_status) ? (
                <span className="flex items-center gap-2 text-sm">
                  {t('stocks.adjust.expiry')} <ExpiryBadge date={chosen.expiry_date} status={chosen.expiry_status} />
                </span>
              ) : null}
            </FormField>
          ) : null}
          <FormField label={t('stocks.adjust.lowStockAlertAt')} htmlFor={`${id}-min`} error={errors.min}>
            <Input id={`${id}-min`} inputMode="decimal" value={minQty} onChange={(e) => { setMinQty(e.target.value); }} />
          </FormField>
          <div className="grid grid-cols-2 gap-3">
            <FormField label={t(batchMode ? 'stocks.adjust.batchCurrentQty' : 'stocks.adjust.currentStock')}>
              <p className="h-9 content-center text-sm tabular-nums" data-current-qty>{roundQty3(current)}</p>
            </FormField>
            <FormField label={t(batchMode ? 'stocks.adjust.newBatchQty' : 'stocks.adjust.newQty')} htmlFor={`${id}-qty`} error={errors.qty}>
              <div className="flex items-center gap-2">
                <Input id={`${id}-qty`} name="new_qty" inputMode="decimal" value={qty} autoFocus onChange={(e) => { setQty(e.target.value); }} />
                <span dir="ltr" className={`text-sm whitespace-nowrap tabular-nums ${delta > 0 ? 'text-emerald-600' : delta < 0 ? 'text-rose-600' : 'text-muted-foreground'}`} data-delta>
                  {delta === 0 ? t('stocks.adjust.noChange') : `${delta > 0 ? '+' : ''}${delta}`}
                </span>
              </div>
            </FormField>
          </div>
          <FormField label={t('stocks.adjust.costPrice')} htmlFor={`${id}-cost`} error={errors.cost}>
            <Input id={`${id}-cost`} inputMode="decimal" value={cost} onChange={(e) => { setCost(e.target.value); }} />
          </FormField>
          {delta !== 0 ? (
            <FormField label={t('stocks.adjust.reason')} htmlFor={`${id}-reason`} error={errors.reason}>
              <Input id={`${id}-reason`} name="reason" value={reason} placeholder={t('stocks.adjust.reasonPlaceholder')} onChange={(e) => { setReason(e.target.value); }} />
            </FormField>
          ) : null}
          <DialogFooter>
            <Button type="button" variant="outline" onClick={onClose} disabled={busy}>{t('common.cancel')}</Button>
            <Button type="submit" disabled={!valid || busy} data-save>{busy ? t('stocks.adjust.saving') : t('common.save')}</Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

// ---- batches

interface BatchDraft {
  batch_no: string;
  qty: string;
  cost: string;
  /** The expiry as typed; the day it names is read from it by the one rule for typed expiries. */
  expiry_text: string;
  expiry_status: '' | 'short' | 'long';
}

const emptyDraft = (): BatchDraft => ({ batch_no: '', qty: '', cost: '', expiry_text: '', expiry_status: '' });

/**
 * A typed expiry date with a clear button, for every expiry box of the
 * catalogue: the text is kept as typed, a text that names no day that
 * exists says so while it stands, and a text that reads as a day is shown
 * as dd/MM/yyyy once left.
 */
export function ExpiryDateInput({ text, onText, label, ownError = true }: { text: string; onText: (text: string) => void; label: string; /** False where the field around it says the refusal. */ ownError?: boolean }) {
  const { t } = useI18n();
  const date = readTypedExpiry(text);
  const refused = date === undefined;
  return (
    <div className="flex flex-wrap gap-1">
      <Input
        className="min-w-[7rem] flex-1"
        value={text}
        placeholder="dd/mm/yyyy"
        dir="ltr"
        aria-label={label}
        aria-invalid={refused || undefined}
        data-expiry-input
        onChange={(e) => { onText(e.target.value); }}
        onBlur={() => { if (date) onText(expiryDisplay(date)); }}
      />
      {date ? (
        <Button type="button" variant="ghost" size="sm" onClick={() => { onText(''); }}>
          {t('stocks.clearDate')}
        </Button>
      ) : null}
      {refused && ownError ? <p className="basis-full text-xs text-destructive" data-expiry-error>{t('stocks.expiryInvalid')}</p> : null}
    </div>
  );
}

function BatchFields({ draft, onChange, tracksExpiry, named, onEnter }: { draft: BatchDraft; onChange: (patch: Partial<BatchDraft>) => void; tracksExpiry: boolean; named: boolean; onEnter: () => void }) {
  const { t } = useI18n();
  const enter = (e: { key: string; preventDefault: () => void }) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    onEnter();
  };
  return (
    <div className="grid gap-2 sm:grid-cols-3" onKeyDown={enter}>
      {named ? (
        <FormField label={t('stocks.batchLabel')}>
          <Input value={draft.batch_no} placeholder={t('stocks.batchPlaceholder')} data-batch-no onChange={(e) => { onChange({ batch_no: e.target.value.replace(/\s+/g, '').toUpperCase() }); }} />
        </FormField>
      ) : null}
      <FormField label={t('stocks.qty')}>
        <Input inputMode="decimal" value={draft.qty} onChange={(e) => { onChange({ qty: e.target.value }); }} aria-label={t('stocks.qty')} />
      </FormField>
      <FormField label={t('stocks.costPrice')}>
        <Input inputMode="decimal" value={draft.cost} onChange={(e) => { onChange({ cost: e.target.value }); }} aria-label={t('stocks.costPrice')} />
      </FormField>
      {tracksExpiry && named ? (
        <>
          <FormField label={t('stocks.expiryDate')} hint={t('stocks.expiryTypeHint')}>
            <ExpiryDateInput text={draft.expiry_text} onText={(text) => { onChange({ expiry_text: text, ...(readTypedExpiry(text) ? { expiry_status: '' as const } : {}) }); }} label={t('stocks.expiryDate')} />
          </FormField>
          {!readTypedExpiry(draft.expiry_text) ? (
            <FormField label={t('stocks.expiryStatus')}>
              <Select value={draft.expiry_status || 'none'} onValueChange={(v) => { onChange({ expiry_status: v === 'none' ? '' : (v as 'short' | 'long') }); }}>
                <SelectTrigger aria-label={t('stocks.expiryStatus')}><SelectValue /></SelectTrigger>
                <SelectContent>
                  <SelectItem value="none">{t('stocks.noneOption')}</SelectItem>
                  <SelectItem value="short">{t('stocks.shortExpiry')}</SelectItem>
                  <SelectItem value="long">{t('stocks.longExpiry')}</SelectItem>
                </SelectContent>
              </Select>
            </FormField>
          ) : null}
        </>
      ) : null}
    </div>
  );
}

/** The expiry a draft stores: the day its text names, else its class; both kept as they were when the item tracks no expiry. */
function expiryFields(d: BatchDraft, tracksExpiry: boolean): { expiry_date?: string | null; expiry_status?: 'short' | 'long' | null } {
  if (!tracksExpiry) return {};
  const date = readTypedExpiry(d.expiry_text) ?? null;
  return { expiry_date: date, expiry_status: date ? null : d.expiry_status || null };
}

export function ManageBatchesDialog({ variantId, onClose }: { variantId: string | null; onClose: () => void }) {
  const { t } = useI18n();
  const item = useStockItem(variantId);
  const mayManage = usePermission('manage_inventory');
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const entry = useInventoryStore((s) => (variantId ? s.batches[variantId] : undefined));
  const [adding, setAdding] = useState(false);
  const [draft, setDraft] = useState<BatchDraft>(emptyDraft);
  const [editing, setEditing] = useState<{ id: string; draft: BatchDraft } | null>(null);
  const [showEmpty, setShowEmpty] = useState(false);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (variantId) void useInventoryStore.getState().fetchBatches(variantId, true);
  }, [variantId]);
  if (!variantId) return null;
  const all = entry?.data ?? [];
  const held = all.filter((b) => b.qty > 0);
  const empty = all.length - held.length;
  const rows = showEmpty ? all : held;
  const tracksExpiry = !!item?.track_expiry;
  const countText = `${held.length} ${held.length === 1 ? t('stocks.batchSingular') : t('stocks.batches').toLowerCase()}`;

  // A typed cost is a plain amount of zero or more; empty keeps none.
  const costTyped = (text: string) => !text.trim() || parseDecimal(text) >= 0;
  // A typed expiry that names no day is refused, never saved as the last good one.
  const expiryTyped = (d: BatchDraft) => !tracksExpiry || readTypedExpiry(d.expiry_text) !== undefined;
  const addReady = !!draft.batch_no.trim() && parseDecimal(draft.qty) > 0 && costTyped(draft.cost) && expiryTyped(draft);
  const add = async () => {
    if (!addReady || busy) return;
    setBusy(true);
    try {
      await useInventoryStore.getState().addBatch(
        {
          variant_id: variantId,
          batch_no: draft.batch_no.trim().toUpperCase(),
          qty: parseDecimal(draft.qty),
          cost_cents: draft.cost.trim() ? toCents(parseDecimal(draft.cost)) : null,
          ...expiryFields(draft, tracksExpiry),
        },
        userId,
      );
      setDraft(emptyDraft());
      document.querySelector<HTMLInputElement>('[data-manage-batches] [data-batch-no]')?.focus();
    } catch (err) {
      console.error('Add batch failed:', err);
    } finally {
      setBusy(false);
    }
  };
  const saveEdit = async (row: BatchRecord) => {
    if (!editing || busy) return;
    const d = editing.draft;
    const qty = d.qty.trim() === '' ? 0 : parseDecimal(d.qty);
    if (!Number.isFinite(qty) || qty < 0 || !costTyped(d.cost) || !expiryTyped(d)) return;
    setBusy(true);
    try {
      const named = row.batch_no !== DEFAULT_BATCH_NO;
      await useInventoryStore.getState().saveBatch(
        row.id,
        variantId,
        {
          qty,
          cost_cents: d.cost.trim() ? toCents(parseDecimal(d.cost)) : null,
          ...(named
            ? {
                ...(d.batch_no.trim() ? { batch_no: d.batch_no.trim().toUpperCase() } : {}),
                ...expiryFields(d, tracksExpiry),
              }
            : {}),
        },
        userId,
      );
      setEditing(null);
    } catch (err) {
      console.error('Save batch failed:', err);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-2xl" data-manage-batches>
        <DialogHeader>
          <DialogTitle>{t('stocks.batches')}</DialogTitle>
          <DialogDescription>{[item?.name, item?.sku, countText].filter(Boolean).join(' · ')}</DialogDescription>
        </DialogHeader>
        <div className="grid max-h-[65vh] gap-3 overflow-y-auto px-1">
          {mayManage ? (
            adding ? (
              <form
                className="grid gap-2 rounded-md border p-3"
                onSubmit={(e) => {
                  e.preventDefault();
                  void add();
                }}
              >
                <BatchFields draft={draft} onChange={(p) => { setDraft((d) => ({ ...d, ...p })); }} tracksExpiry={tracksExpiry} named onEnter={() => void add()} />
                <div className="flex gap-2">
                  <Button type="submit" size="sm" disabled={!addReady || busy}>{busy ? t('stocks.adding') : t('stocks.addBatch')}</Button>
                  <Button type="button" size="sm" variant="outline" onClick={() => { setAdding(false); }}>{t('common.cancel')}</Button>
                </div>
              </form>
            ) : (
              <Button type="button" variant="outline" size="sm" className="justify-self-start" onClick={() => { setAdding(true); }}>
                <PlusIcon /> {t('stocks.addBatch')}
              </Button>
            )
          ) : null}
          {entry?.loading && all.length === 0 ? (
            <p className="py-4 text-center text-sm text-muted-foreground">{t('stocks.loadingBatches')}</p>
          ) : rows.length === 0 ? (
            <div className="py-4 text-center text-sm text-muted-foreground">
              <p>{t('stocks.noBatches')}</p>
              <p>{t('stocks.noBatchRecords')}</p>
            </div>
          ) : (
            <ul className="divide-y rounded-md border">
              {rows.map((b) => {
                const isMain = b.batch_no === DEFAULT_BATCH_NO;
                if (editing?.id === b.id) {
                  return (
                    <li key={b.id} className="grid gap-2 p-3">
                      <BatchFields
                        draft={editing.draft}
                        onChange={(p) => { setEditing((e) => (e ? { ...e, draft: { ...e.draft, ...p } } : e)); }}
                        tracksExpiry={tracksExpiry}
                        named={!isMain}
                        onEnter={() => void saveEdit(b)}
                      />
                      <div className="flex gap-2">
                        <Button type="button" size="sm" disabled={busy || !expiryTyped(editing.draft)} onClick={() => void saveEdit(b)}>{t('common.save')}</Button>
                        <Button type="button" size="sm" variant="outline" onClick={() => { setEditing(null); }}>{t('common.cancel')}</Button>
                      </div>
                    </li>
                  );
                }
                return (
                  <li key={b.id} className={`flex flex-wrap items-center gap-3 p-3 text-sm ${b.qty > 0 ? '' : 'opacity-50'}`} data-batch={b.batch_no}>
                    <span className="flex items-center gap-1 font-medium">
                      {isMain ? batchLabel(b.batch_no, b.batch_no, t) : b.batch_no}
                      {isMain ? <InfoIcon className="size-4 text-muted-foreground" aria-label={t('stocks.defaultPoolHint')}><title>{t('stocks.defaultPoolHint')}</title></InfoIcon> : <ExpiryBadge date={b.expiry_date} status={b.expiry_status} />}
                    </span>
                    <span className="text-muted-foreground">{t('stocks.qty')}: <span className="text-foreground tabular-nums">{roundQty3(b.qty)}</span></span>
                    {b.cost_cents > 0 ? <span className="text-muted-foreground">{t('stocks.costPrice')}: <span className="text-foreground">{formatMoney(b.cost_cents)}</span></span> : null}
                    <span className="flex-1" />
                    {mayManage ? (
                      <Button
                        type="button"
                        variant="ghost"
                        size="icon-sm"
                        aria-label={t('stocks.editBatch')}
                        title={t('stocks.editBatch')}
                        onClick={() => {
                          setEditing({
                            id: b.id,
                            draft: { batch_no: b.batch_no, qty: String(b.qty), cost: b.cost_cents ? String(b.cost_cents / 100) : '', expiry_text: expiryDisplay(b.expiry_date), expiry_status: (b.expiry_status as '' | 'short' | 'long' | null) ?? '' },
                          });
                        }}
                      >
                        <PencilIcon />
                      </Button>
                    ) : null}
                  </li>
                );
              })}
            </ul>
          )}
          {empty > 0 ? (
            <Button type="button" variant="link" size="sm" className="justify-self-start" onClick={() => { setShowEmpty((v) => !v); }}>
              {showEmpty ? t('stocks.hideEmpty') : `${empty} ${t('stocks.emptyCount')}`}
            </Button>
          ) : null}
        </div>
      </DialogContent>
    </Dialog>
  );
}
