/**
 * Plugs the current-shift panel into the address dialog "current-shift";
 * the dialog host checks the permission and capability before it shows it.
 * Answers the function that unplugs it.
 */
import { DIALOG_IDS, registerDialogRender } from '../dialogs';
import { CurrentShiftDialogBody } from './ShiftDialogs';

export function registerShiftDialogs(): () => void {
  return registerDialogRender(DIALOG_IDS.currentShift, () => <CurrentShiftDialogBody />);
}
