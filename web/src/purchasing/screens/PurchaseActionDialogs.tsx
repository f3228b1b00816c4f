/**
 * The two questions the purchase list and the detail dialog ask before a
 * write: receiving a draft into stock, and deleting (cancelling) a
 * purchase with an optional reason. A failure shows in the dialog, which
 * stays open; success closes it and calls `onDone`.
 */
import { useState } from 'react';
import { getSignedInUser } from '../../access/currentUser';
import { useI18n } from '../../i18n';
import { LEDGER_ERRORS } from '../../ledger/errors';
import { formatMoney } from '../../lib/money';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Input } from '../../ui/form';
import type { PurchaseListRow } from '../queries';
import { usePurchaseStore } from '../store';

type Target = Pick<PurchaseListRow, 'id' | 'invoice_no' | 'supplier_name' | 'total_cents' | 'status' | 'items'>;

export interface PurchaseActionDialogProps {
  purchase: Target | null;
  onClose: () => void;
  onDone?: () => void;
}

const failureText = (err: unknown, fallback: string) => (err instanceof Error && err.message ? err.message : fallback);

/** The ledger's refusals of the account a draft was saved to pay from. */
const ACCOUNT_GONE: ReadonlySet<string> = new Set([LEDGER_ERRORS.accountInactive, LEDGER_ERRORS.accountNotFound, LEDGER_ERRORS.accountNotATender]);

export function ReceivePurchaseDialog(props: PurchaseActionDialogProps) {
  return <ReceiveBody key={props.purchase?.id ?? ''} {...props} />;
}

function ReceiveBody({ purchase, onClose, onDone }: PurchaseActionDialogProps) {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const confirm = async () => {
    if (!purchase || busy) return;
    setBusy(true);
    setError(null);
    try {
      await usePurchaseStore.getState().confirmReceived(purchase.id, getSignedInUser()?.id ?? null);
      onClose();
      onDone?.();
    } catch (err) {
      const text = failureText(err, t('purchases.receive.failed'));
      setError(ACCOUNT_GONE.has(text) ? t('purchases.receive.accountUnavailable') : text);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog open={purchase !== null} onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent data-receive-purchase>
        <DialogHeader>
          <DialogTitle>{t('purchases.receive.title')}</DialogTitle>
          <DialogDescription>
            <bdi dir="ltr">{purchase?.invoice_no}</bdi>
            {purchase?.supplier_name ? <> · <bdi>{purchase.supplier_name}</bdi></> : null}
            {purchase ? <> · {purchase.items.length} {t(purchase.items.length === 1 ? 'common.itemCount' : 'common.itemCountPlural')} · <bdi dir="ltr">{formatMoney(purchase.total_cents)}</bdi></> : null}
          </DialogDescription>
        </DialogHeader>
        <p className="text-sm">{t('purchases.receive.description')}</p>
        {error ? <p role="alert" className="text-sm text-destructive">{error}</p> : null}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>{t('common.cancel')}</Button>
          <Button disabled={busy} onClick={() => { void confirm(); }} data-confirm-receive autoFocus>
            {busy ? t('purchases.receive.confirming') : t('purchases.receive.confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function DeletePurchaseDialog(props: PurchaseActionDialogProps) {
  return <DeleteBody key={props.purchase?.id ?? ''} {...props} />;
}

function DeleteBody({ purchase, onClose, onDone }: PurchaseActionDialogProps) {
  const { t } = useI18n();
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const draft = purchase?.status === 'draft';
  const confirm = async () => {
    if (!purchase || busy) return;
    setBusy(true);
    setError(null);
    try {
      await usePurchaseStore.getState().removePurchase({ purchaseId: purchase.id, reason: reason.trim() || null, userId: getSignedInUser()?.id ?? null });
      onClose();
      onDone?.();
    } catch (err) {
      setError(failureText(err, t('purchases.deletePurchase.failed')));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog open={purchase !== null} onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent data-delete-purchase>
        <DialogHeader>
          <DialogTitle>{t('purchases.deletePurchase.title')}</DialogTitle>
          <DialogDescription><bdi dir="ltr">{purchase?.invoice_no}</bdi></DialogDescription>
        </DialogHeader>
        <p className="text-sm">{draft ? t('purchases.deletePurchase.draftDescription') : t('purchases.deletePurchase.description')}</p>
        <p className="text-sm font-medium text-destructive">{draft ? t('purchases.deletePurchase.draftWarning') : t('purchases.deletePurchase.warning')}</p>
        <label className="grid gap-1 text-sm">
          <span>{t('purchases.deletePurchase.reasonLabel')}</span>
          <Input
            dir="auto"
            value={reason}
            placeholder={t('purchases.deletePurchase.reasonPlaceholder')}
            onChange={(e) => { setReason(e.target.value); }}
            onKeyDown={(e) => { if (e.key === 'Enter') { e.preventDefault(); void confirm(); } }}
          />
        </label>
        {error ? <p role="alert" className="text-sm text-destructive">{error}</p> : null}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>{t('common.cancel')}</Button>
          <Button variant="destructive" disabled={busy} onClick={() => { void confirm(); }} data-confirm-delete>
            {busy ? t('purchases.deletePurchase.confirming') : t('purchases.deletePurchase.confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
