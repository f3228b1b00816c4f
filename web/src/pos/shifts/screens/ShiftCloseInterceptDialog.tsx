/**
 * Offered before signing out or closing the window while a shift is open:
 * close the shift (count the cash) or go on and leave it open. The counter
 * plugs its shift-close form in; until it does, only going on is offered.
 * Dismissing it (Escape, its close button, a click outside, Back) cancels:
 * the user is not signed out and the window stays, as nothing was chosen.
 */
import { useSyncExternalStore, type ReactNode } from 'react';
import { useI18n } from '../../../i18n';
import { Button } from '../../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../ui/dialog';

export type ShiftCloseForm = (props: { onShiftClosed: () => void }) => ReactNode;

let form: ShiftCloseForm | null = null;
const listeners = new Set<() => void>();

/** The counter's shift-close form, shown inside the intercept; answers the function that unplugs it. */
export function registerShiftCloseForm(next: ShiftCloseForm): () => void {
  form = next;
  for (const l of [...listeners]) l();
  return () => {
    if (form !== next) return;
    form = null;
    for (const l of [...listeners]) l();
  };
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => {
    listeners.delete(l);
  };
};

export interface ShiftCloseInterceptDialogProps {
  open: boolean;
  skipLabel: string;
  onSkip: () => void;
  onShiftClosed: () => void;
  /** The dialog was dismissed: neither going on nor closing the shift was chosen. */
  onCancel: () => void;
}

export function ShiftCloseInterceptDialog({ open, skipLabel, onSkip, onShiftClosed, onCancel }: ShiftCloseInterceptDialogProps) {
  const { t } = useI18n();
  const Form = useSyncExternalStore(subscribe, () => form, () => form);
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next) onCancel();
      }}
    >
      <DialogContent data-shift-intercept>
        <DialogHeader>
          <DialogTitle>{t('settings.shift.interceptTitle')}</DialogTitle>
          <DialogDescription>{t('settings.shift.interceptDesc')}</DialogDescription>
        </DialogHeader>
        {/* On a phone the dialog fills the screen and only a scrolling child gives its content room. */}
        {Form ? <div className="min-h-0 overflow-y-auto">{Form({ onShiftClosed })}</div> : null}
        <DialogFooter>
          <Button variant="outline" onClick={onSkip} data-shift-skip>
            {skipLabel}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
