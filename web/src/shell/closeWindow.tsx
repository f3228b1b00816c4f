/**
 * Closing the desktop window: from the title bar's close button or from the
 * window manager (Alt+F4, the task bar). An open shift is offered for
 * closing first, then the user confirms; only then is the window destroyed.
 */
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { invoke, listen } from '../host';
import { useI18n } from '../i18n';
import { ShiftCloseInterceptDialog } from '../pos/shifts/screens/ShiftCloseInterceptDialog';
import { useShiftStore } from '../ledger/shifts/shiftStore';
import { ConfirmDialog } from '../ui/dialog';

/** Sent by the window when it is asked to close while this page handles closes. */
export const CLOSE_REQUESTED_EVENT = 'window:close-requested';

export type CloseStep = 'idle' | 'shift' | 'confirm';

/** Where a close request goes from each step; a request during one already asked is ignored. */
export function nextCloseStep(step: CloseStep, shiftOpen: boolean): CloseStep {
  if (step !== 'idle') return step;
  return shiftOpen ? 'shift' : 'confirm';
}

export function useWindowClose(destroy: () => void): { request: () => void; dialogs: ReactNode } {
  const { t } = useI18n();
  const [step, setStep] = useState<CloseStep>('idle');
  const request = useCallback(() => {
    setStep((s) => nextCloseStep(s, useShiftStore.getState().activeShift !== null));
  }, []);

  // The window's own close request comes here instead of closing at once.
  useEffect(() => {
    let live = true;
    let remove: (() => void) | undefined;
    void listen(CLOSE_REQUESTED_EVENT, request)
      .then((off) => {
        if (!live) {
          off();
          return;
        }
        remove = off;
        return invoke('plugin:event|listen', { event: CLOSE_REQUESTED_EVENT });
      })
      .catch((err: unknown) => {
        console.warn('[titlebar] close requests not taken over:', err);
      });
    return () => {
      live = false;
      remove?.();
      void invoke('plugin:event|unlisten', { event: CLOSE_REQUESTED_EVENT }).catch(() => undefined);
    };
  }, [request]);

  const dialogs = (
    <>
      <ShiftCloseInterceptDialog
        open={step === 'shift'}
        skipLabel={t('settings.shift.interceptSkipClose')}
        onSkip={() => {
          setStep('confirm');
        }}
        onShiftClosed={() => {
          setStep('confirm');
        }}
        onCancel={() => {
          setStep('idle');
        }}
      />
      <ConfirmDialog
        open={step === 'confirm'}
        onOpenChange={(open) => {
          if (!open) setStep('idle');
        }}
        title={t('auth.titlebar.closeTitle')}
        description={t('auth.titlebar.closeDescription')}
        confirmText={t('auth.titlebar.close')}
        cancelText={t('auth.titlebar.cancel')}
        onConfirm={destroy}
      />
    </>
  );
  return { request, dialogs };
}
