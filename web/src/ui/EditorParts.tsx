/**
 * Pieces the document editors (sales invoices, purchases) share: a labelled
 * money figure of the totals panel (`data-figure` names it for tests) and
 * the leave guard's "unsaved changes" question.
 */
import { useI18n } from '../i18n';
import type { LeaveGuard } from '../lib/leaveGuard';
import { formatMoney } from '../lib/money';
import { ConfirmDialog } from './dialog';

export function Figure({ label, cents, name, strong = false }: { label: string; cents: number; name: string; strong?: boolean }) {
  return (
    <div className={`flex items-center justify-between ${strong ? 'text-base font-semibold' : ''}`}>
      <span>{label}</span>
      <bdi dir="ltr" className="tabular-nums" data-figure={name}>{formatMoney(cents)}</bdi>
    </div>
  );
}

export function UnsavedChangesDialog({ guard }: { guard: LeaveGuard }) {
  const { t } = useI18n();
  return (
    <ConfirmDialog
      open={guard.asking}
      onOpenChange={(open) => { if (!open) guard.dismiss(); }}
      title={t('common.unsaved.title')}
      description={t('common.unsaved.description')}
      confirmText={t('common.unsaved.discard')}
      cancelText={t('common.unsaved.stay')}
      onConfirm={() => { guard.discard(); }}
    />
  );
}
