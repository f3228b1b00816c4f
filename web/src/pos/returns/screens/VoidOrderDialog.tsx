/**
 * The confirmation before a receipt is voided ("Delete Order"). A void
 * always carries a reason: an empty box sends the dialog's title. A bill
 * with returns cannot be voided; the dialog then only says why.
 */
import { useId, useState } from 'react';
import { useI18n } from '../../../i18n';
import { AlertDialog, AlertDialogContent, AlertDialogDescription, AlertDialogFooter, AlertDialogHeader, AlertDialogTitle } from '../../../ui/AlertDialog';
import { Button } from '../../../ui/Button';
import { Input } from '../../../ui/form/Input';

export interface VoidOrderDialogProps {
  open: boolean;
  orderNo: string;
  onConfirm: (reason: string) => void;
  onCancel: () => void;
  /** Shown instead of the form when the void may not go ahead. */
  blockingReason?: string | null;
  /** The goods go back into a cart after the void. */
  cartRefilled?: boolean;
  busy?: boolean;
}

export function VoidOrderDialog({ open, orderNo, onCancel, busy, ...rest }: VoidOrderDialogProps) {
  return (
    <AlertDialog
      open={open}
      onOpenChange={(next) => {
        if (!next && !busy) onCancel();
      }}
    >
      {/* Each opening starts with an empty reason. */}
      {open ? <VoidBody key={orderNo} orderNo={orderNo} onCancel={onCancel} busy={busy} {...rest} /> : null}
    </AlertDialog>
  );
}

function VoidBody({ orderNo, onConfirm, onCancel, blockingReason, cartRefilled, busy }: Omit<VoidOrderDialogProps, 'open'>) {
  const { t } = useI18n();
  const [reason, setReason] = useState('');
  const reasonId = useId();
  const title = t('orders.voidOrder');
  const confirm = () => {
    if (!busy) onConfirm(reason.trim() || title);
  };
  return (
    <AlertDialogContent>
      <AlertDialogHeader>
        <AlertDialogTitle>{title}</AlertDialogTitle>
        <AlertDialogDescription>{orderNo}</AlertDialogDescription>
      </AlertDialogHeader>
      {blockingReason ? (
        <>
          <p role="alert" className="text-sm text-destructive">
            {blockingReason}
          </p>
          <AlertDialogFooter>
            <Button variant="outline" onClick={onCancel}>
              {t('common.close')}
            </Button>
          </AlertDialogFooter>
        </>
      ) : (
        <>
          <div className="grid gap-2 text-sm">
            <p>{t('orders.voidOrderDesc')}</p>
            <p className="text-muted-foreground">{t('orders.stockRestored')}</p>
            {cartRefilled ? <p className="text-muted-foreground">{t('orders.cartRefilled')}</p> : null}
            <label htmlFor={reasonId} className="font-medium">
              {t('orders.reasonOptional')}
            </label>
            <Input
              id={reasonId}
              value={reason}
              placeholder={t('orders.voidReasonPlaceholder')}
              onChange={(e) => {
                setReason(e.target.value);
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  confirm();
                }
              }}
            />
          </div>
          <AlertDialogFooter>
            <Button variant="outline" onClick={onCancel} disabled={busy}>
              {t('common.cancel')}
            </Button>
            <Button variant="destructive" onClick={confirm} disabled={busy} aria-busy={busy ? true : undefined}>
              {busy ? t('orders.processing') : t('orders.confirmVoid')}
            </Button>
          </AlertDialogFooter>
        </>
      )}
    </AlertDialogContent>
  );
}
