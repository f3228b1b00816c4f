/**
 * Plugs the current-shift panel into the address dialog "current-shift"
 * and into the shift question asked before signing out or closing;
 * the dialog host checks the permission and capability before it shows it.
 * Answers the function that unplugs it.
 */
import { DIALOG_IDS, registerDialogRender } from '../../../dialogs';
import { registerShiftCloseForm } from './ShiftCloseInterceptDialog';
import { CurrentShiftDialogBody, ShiftClosePanel } from './ShiftDialogs';

export function registerShiftDialogs(): () => void {
  const unplugDialog = registerDialogRender(DIALOG_IDS.currentShift, () => <CurrentShiftDialogBody />);
  // The question before signing out or closing the window counts the cash with the same panel.
  const unplugForm = registerShiftCloseForm(({ onShiftClosed }) => <ShiftClosePanel onClosed={() => { onShiftClosed(); }} />);
  return () => {
    unplugDialog();
    unplugForm();
  };
}
