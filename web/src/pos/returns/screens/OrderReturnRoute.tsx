/** The counter's return behind its dialog address ("order-return"), reached from the palette's "return-items". */
import { DIALOG_IDS, registerDialogRender } from '../../../dialogs';
import { substitute, useI18n } from '../../../i18n';
import { useToastStore } from '../../../ui/toasts';
import { useShiftStore } from '../../../ledger/shifts/shiftStore';
import { PosReturnDialog } from './PosReturnDialog';

function OrderReturnDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const shiftId = useShiftStore((s) => s.activeShift?.id ?? null);
  const toast = useToastStore((s) => s.show);
  return (
    <PosReturnDialog
      open
      order={null}
      shiftId={shiftId}
      onClose={onClose}
      onDone={(returnNo) => { toast(substitute(t('returns.doneToast'), { no: returnNo }), 'success'); }}
    />
  );
}

/** Answers the function that unplugs it. */
export function registerOrderReturnDialog(): () => void {
  return registerDialogRender(DIALOG_IDS.orderReturn, (close) => <OrderReturnDialog onClose={close} />);
}
