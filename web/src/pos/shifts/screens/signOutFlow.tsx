/**
 * Signing out, wherever the user asks for it (the side bar's user menu, the
 * account page a phone signs out from): with a shift open the user is first
 * offered to close it; skipping or closing it both sign out, and dismissing the
 * question leaves the user signed in.
 */
import { useState, type ReactNode } from 'react';
import { signOut } from '../../../auth/signOut';
import { useI18n } from '../../../i18n';
import { useShiftStore } from '../../../ledger/shifts/shiftStore';
import { ShiftCloseInterceptDialog } from './ShiftCloseInterceptDialog';

export function useSignOutFlow(): { request: () => void; dialogs: ReactNode } {
  const { t } = useI18n();
  const [asking, setAsking] = useState(false);
  const finish = () => {
    setAsking(false);
    void signOut();
  };
  const request = () => {
    if (useShiftStore.getState().activeShift) setAsking(true);
    else void signOut();
  };
  const dialogs = (
    <ShiftCloseInterceptDialog open={asking} skipLabel={t('settings.shift.interceptSkipLogout')} onSkip={finish} onShiftClosed={finish} onCancel={() => { setAsking(false); }} />
  );
  return { request, dialogs };
}
