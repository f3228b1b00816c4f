/**
 * Signing out from the user menu: with a shift open the user is first
 * offered to close it; skipping or closing it both sign out.
 */
import { useState, type ReactNode } from 'react';
import { isMobileUserAgent } from '../diagnostics/platform';
import { useI18n } from '../i18n';
import { ShiftCloseInterceptDialog } from '../pos/shifts/screens/ShiftCloseInterceptDialog';
import { useShiftStore } from '../ledger/shifts/shiftStore';
import { signOut } from '../auth/signOut';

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
    <ShiftCloseInterceptDialog open={asking} skipLabel={t('settings.shift.interceptSkipLogout')} onSkip={finish} onShiftClosed={finish} />
  );
  return { request, dialogs };
}

/** On a phone the device's Back first lands inside the application, on this entry. */
export function pushBackSentinel(): void {
  if (!isMobileUserAgent()) return;
  const current: unknown = window.history.state;
  const base = typeof current === 'object' && current !== null ? current : {};
  if ((base as Record<string, unknown>).__back_sentinel === true) return;
  window.history.pushState({ ...base, __back_sentinel: true }, '');
}
