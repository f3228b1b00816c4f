/**
 * The title bar's and the narrow header's current-shift button: shown to
 * users who may see shifts while a shift is open, it opens the current
 * shift dialog over whatever screen is showing.
 */
import { ClockIcon } from 'lucide-react';
import { usePermission } from '../access/hooks';
import { DIALOG_IDS, useOpenDialog } from '../dialogs';
import { useI18n } from '../i18n';
import { useShiftStore } from '../ledger/shifts/shiftStore';

export function CurrentShiftButton({ className = '' }: { className?: string }) {
  const { t } = useI18n();
  const allowed = usePermission('view_shifts');
  const open = useShiftStore((s) => s.activeShift !== null);
  const openDialog = useOpenDialog();
  if (!allowed || !open) return null;
  return (
    <button
      type="button"
      title={t('settings.shift.currentShift')}
      aria-label={t('settings.shift.currentShift')}
      className={`relative flex h-full w-9 shrink-0 items-center justify-center hover:bg-muted print:hidden ${className}`}
      onClick={() => {
        openDialog(DIALOG_IDS.currentShift);
      }}
      data-current-shift-button
    >
      <ClockIcon className="size-4" />
      <span className="absolute end-2 top-2 size-2 rounded-full bg-emerald-500" aria-hidden />
    </button>
  );
}
