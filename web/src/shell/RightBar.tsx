/**
 * The right bar of the wide layout: a narrow column with the newest receipt
 * and the newest sales invoice (one click reprints them), the user's
 * favourites, and the star that pins or unpins the current page.
 *
 * A failed load of a recent document leaves its slot empty; the documents
 * reload on "orders:refresh" and when invoices change.
 */
import { Star } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useCapability, usePermission } from '../access';
import { hasDialogRender, useOpenDialog } from '../dialogs';
import { useI18n } from '../i18n';
import { formatDisplayTime } from '../lib/dates';
import { formatMoney } from '../lib/money';
import { findReportByUrl } from '../reports/catalog';
import { useTextDisplayFormat } from '../settings/store';
import { Button } from '../ui/Button';
import { ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../ui/dialog';
import { useContextMenuActions } from './contextMenu/ContextMenu';
import {
  autoFavoriteLabel,
  defaultFavoriteColor,
  FAVORITE_COLORS,
  FAVORITE_NAME_MAX,
  favoriteColorValue,
  favoritePath,
  favoriteSection,
  MAX_FAVORITES,
  useFavoritesStore,
  type Favorite,
  type FavoriteColor,
} from './favorites';
import { NavIcon } from './navIcons';
import { screenForPath } from './navigation';

interface RecentDoc {
  id: string;
  no: string;
  amount: number;
  at: string;
  customer?: string | null;
}

async function newestReceipt(): Promise<RecentDoc | null> {
  const { getOrders } = await import('../pos/receipts/orderQueries');
  const paid = (await getOrders(30)).find((o) => o.status === 'paid');
  return paid ? { id: paid.id, no: paid.order_no, amount: paid.total_cents, at: paid.created_at } : null;
}

async function newestInvoice(): Promise<RecentDoc | null> {
  const { getInvoices } = await import('../invoicing/queries');
  const live = (await getInvoices({ limit: 30 })).find((i) => i.status !== 'cancelled');
  return live ? { id: live.id, no: live.invoice_no, amount: live.total_cents, at: live.created_at, customer: live.customer_name } : null;
}

function useRecentDoc(load: () => Promise<RecentDoc | null>, enabled: boolean): RecentDoc | null {
  const [doc, setDoc] = useState<RecentDoc | null>(null);
  const reload = useCallback(() => {
    if (!enabled) return;
    load().then(setDoc, () => {
      setDoc(null);
    });
  }, [load, enabled]);
  useEffect(() => {
    reload();
    window.addEventListener('orders:refresh', reload);
    window.addEventListener('invoices:refresh', reload);
    return () => {
      window.removeEventListener('orders:refresh', reload);
      window.removeEventListener('invoices:refresh', reload);
    };
  }, [reload]);
  return enabled ? doc : null;
}

function RoundButton({ title, onClick, children, active, color, ...rest }: { title: string; onClick: () => void; children: React.ReactNode; active?: boolean; color?: string } & Record<`data-${string}`, string>) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={onClick}
      className={`flex size-8 items-center justify-center rounded-full border text-xs transition hover:scale-105 ${active ? 'ring-2 ring-primary' : ''}`}
      style={color ? { color, backgroundColor: `${color}22`, borderColor: `${color}66` } : undefined}
      {...rest}
    >
      {children}
    </button>
  );
}

function FavoriteButton({ favorite, active, onEdit }: { favorite: Favorite; active: boolean; onEdit: () => void }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const remove = useFavoritesStore((s) => s.removeFavorite);
  const [confirming, setConfirming] = useState(false);
  const report = findReportByUrl(favorite.path);
  const ReportIcon = report?.icon;
  const onContextMenu = useContextMenuActions(() => [
    { label: t('common.edit'), onClick: onEdit },
    { label: t('common.remove'), tone: 'destructive', onClick: () => { setConfirming(true); } },
  ]);
  const label = t(favorite.label);
  return (
    <div onContextMenu={onContextMenu}>
      <RoundButton title={`${t(favoriteSection(favorite.path))} · ${label}`} active={active} color={favoriteColorValue(favorite.color)} onClick={() => void navigate(favorite.path)} data-favorite={favorite.path}>
        {ReportIcon ? <ReportIcon className="size-4" /> : favorite.screen ? <NavIcon id={favorite.screen} /> : <Star className="size-4" />}
      </RoundButton>
      <ConfirmDialog
        open={confirming}
        onOpenChange={setConfirming}
        title={t('rightbar.removeFavoriteTitle')}
        description={t('rightbar.removeFavoriteConfirm')}
        confirmText={t('common.remove')}
        onConfirm={() => {
          remove(favorite.path);
        }}
      />
    </div>
  );
}

/** The pin dialog: a name (at most 40 characters) and one of the 18 colours. */
export function PinDialog({ open, onOpenChange, editing, path }: { open: boolean; onOpenChange: (open: boolean) => void; editing: Favorite | null; path: string }) {
  const { t } = useI18n();
  const count = useFavoritesStore((s) => s.favorites.length);
  const add = useFavoritesStore((s) => s.addFavorite);
  const update = useFavoritesStore((s) => s.updateFavorite);
  // The dialog is mounted for each opening, so these start from the favourite or the path.
  const [name, setName] = useState(() => (editing ? t(editing.label) : t(autoFavoriteLabel(path))));
  const [color, setColor] = useState<FavoriteColor>(() => (editing ? editing.color : defaultFavoriteColor(count)));
  const trimmed = name.trim();
  const confirm = () => {
    if (trimmed === '') return;
    if (editing) update(editing.path, { label: trimmed, color });
    else add({ path, screen: screenForPath(path), label: trimmed, color });
    onOpenChange(false);
  };
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent data-pin-dialog>
        <DialogHeader>
          <DialogTitle>{t(editing ? 'rightbar.editTitle' : 'rightbar.pinTitle')}</DialogTitle>
          <DialogDescription>{t(editing ? 'rightbar.editDesc' : 'rightbar.pinDesc')}</DialogDescription>
        </DialogHeader>
        <label className="space-y-1 text-sm" htmlFor="favorite-name">
          <span>{t('rightbar.pinName')}</span>
          <input
            id="favorite-name"
            autoFocus
            value={name}
            maxLength={FAVORITE_NAME_MAX}
            onChange={(e) => {
              setName(e.target.value);
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                confirm();
              }
            }}
            className="block h-9 w-full rounded-md border px-2"
          />
        </label>
        <div className="space-y-1 text-sm">
          <span>{t('rightbar.pinColor')}</span>
          <div className="flex flex-wrap gap-2" role="radiogroup" aria-label={t('rightbar.pinColor')}>
            {FAVORITE_COLORS.map(([token, value]) => (
              <button
                key={token}
                type="button"
                role="radio"
                aria-checked={token === color}
                aria-label={token}
                data-swatch={token}
                onClick={() => {
                  setColor(token);
                }}
                className={`size-6 rounded-full border-2 ${token === color ? 'border-foreground' : 'border-transparent'}`}
                style={{ backgroundColor: value }}
              />
            ))}
          </div>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => { onOpenChange(false); }}>
            {t('common.cancel')}
          </Button>
          <Button disabled={trimmed === ''} onClick={confirm} data-pin-confirm>
            {t(editing ? 'common.save' : 'rightbar.pin')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function RightBar() {
  const { t } = useI18n();
  const display = useTextDisplayFormat();
  const location = useLocation();
  const openDialog = useOpenDialog();
  const favorites = useFavoritesStore((s) => s.favorites);
  const remove = useFavoritesStore((s) => s.removeFavorite);
  const canOrders = usePermission('view_orders');
  const posOn = useCapability('pos');
  const canSales = usePermission('view_sales');
  const invoicesCapability = useCapability('sales_invoices');
  const receiptsOn = canOrders && posOn;
  const invoicesOn = canSales && invoicesCapability;
  const receipt = useRecentDoc(newestReceipt, receiptsOn);
  const invoice = useRecentDoc(newestInvoice, invoicesOn);
  const [pinning, setPinning] = useState<{ editing: Favorite | null } | null>(null);
  const [unpinning, setUnpinning] = useState(false);
  const current = favoritePath(location.pathname);
  const pinned = favorites.some((f) => f.path === current);
  const full = favorites.length >= MAX_FAVORITES;

  const docButton = (doc: RecentDoc, dialog: 'order-detail' | 'invoice-print', data: string) => {
    const parts = [doc.no, ...(doc.customer ? [display(doc.customer)] : []), formatMoney(doc.amount)];
    return (
      <RoundButton
        title={`${parts.join(' · ')}\n${formatDisplayTime(doc.at)}`}
        onClick={() => {
          if (hasDialogRender(dialog)) openDialog(dialog, { id: doc.id });
        }}
        data-recent-doc={data}
      >
        {doc.no.replace(/^.*-/, '').slice(-3)}
      </RoundButton>
    );
  };

  return (
    <aside className="flex w-10 shrink-0 flex-col items-center gap-2 border-s bg-muted/50 py-2 print:hidden" data-right-bar>
      {receipt && docButton(receipt, 'order-detail', 'receipt')}
      {invoice && docButton(invoice, 'invoice-print', 'invoice')}
      {(receipt ?? invoice) && <hr className="w-6" />}
      {favorites.length > 0 && (
        <div role="group" aria-label={t('rightbar.favorites')} className="flex flex-col items-center gap-2" data-favorites>
          {favorites.map((f) => (
            <FavoriteButton
              key={f.path}
              favorite={f}
              active={f.path === current}
              onEdit={() => {
                setPinning({ editing: f });
              }}
            />
          ))}
        </div>
      )}
      <RoundButton
        title={t(pinned ? 'rightbar.removeFavorite' : full ? 'rightbar.favoritesFull' : 'rightbar.addFavorite')}
        onClick={() => {
          if (pinned) setUnpinning(true);
          else if (!full) setPinning({ editing: null });
        }}
        data-pin-star={pinned ? 'pinned' : full ? 'full' : 'free'}
      >
        <Star className={`size-4 ${pinned ? 'fill-amber-400 text-amber-500' : 'text-muted-foreground'}`} />
      </RoundButton>
      {pinning && <PinDialog
        open
        onOpenChange={(open) => {
          if (!open) setPinning(null);
        }}
        editing={pinning.editing}
        path={current}
      />}
      <ConfirmDialog
        open={unpinning}
        onOpenChange={setUnpinning}
        title={t('rightbar.removeFavoriteTitle')}
        description={t('rightbar.removeFavoriteConfirm')}
        confirmText={t('common.remove')}
        onConfirm={() => {
          remove(current);
        }}
      />
    </aside>
  );
}
