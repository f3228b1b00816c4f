/**
 * The administration screens: settings, staff and roles, the own account,
 * the audit log and the recycle bin, and the dialogs they own.
 */
import { setVariantUsageCounter } from '../../catalogue/screens/variantUsage';
import { getDialogParam, registerDialogRender, DIALOG_IDS } from '../../dialogs';
import { setPartyUsageCounter } from '../../parties/usage';
import { useRecycleBinStore } from '../recycleBinStore';
import { RoleDialog } from './RoleDialog';
import { SettingsDialog } from './SettingsPages';
import { UserDialog } from './UserDialog';

export { AccountPage } from './AccountPage';
export { AuditPage } from './AuditPage';
export { RecycleBinPage } from './RecycleBinPage';
export { SettingsDialog, SettingsIndexPage, SettingsSectionPage } from './SettingsPages';
export { useColorThemeEffects } from './settingsHooks';
export { DiagnosticsTapTarget, StaffToolsDialog, StaffToolsTapTarget, useStaffUnlocked } from './StaffTools';
export { UsersPage } from './UsersPage';

let registered = false;

/** Plugs the administration dialogs into their addresses, and the recycle bin's count into the party and variant delete dialogs. */
export function registerAdminDialogs(): void {
  if (registered) return;
  registered = true;
  const id = (params: URLSearchParams) => getDialogParam(params, 'id') ?? '';
  registerDialogRender(DIALOG_IDS.settings, (close) => <SettingsDialog onClose={close} />);
  registerDialogRender(DIALOG_IDS.userAdd, (close) => <UserDialog mode="add" onClose={close} />);
  registerDialogRender(DIALOG_IDS.userEdit, (close, params) => <UserDialog mode="edit" userId={id(params)} onClose={close} />);
  registerDialogRender(DIALOG_IDS.roleAdd, (close) => <RoleDialog mode="add" onClose={close} />);
  registerDialogRender(DIALOG_IDS.roleEdit, (close, params) => <RoleDialog mode="edit" roleId={id(params)} onClose={close} />);
  setPartyUsageCounter((kind, partyId) => useRecycleBinStore.getState().countUsage(kind, partyId));
  setVariantUsageCounter((variantId) => useRecycleBinStore.getState().countUsage('variant', variantId));
}
