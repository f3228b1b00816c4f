/**
 * The two hidden shortcuts and the staff-tools dialog: seven quick taps on
 * the product name open the diagnostics page, seven on the version open the
 * passphrase dialog, and the data tools page (tools/import) stays behind the lock. Taps
 * count only for a signed-in user who holds `manage_settings`.
 */
import { Loader2Icon, WrenchIcon } from 'lucide-react';
import { useRef, useState, useSyncExternalStore, type ReactNode, type SyntheticEvent } from 'react';
import { Navigate, useNavigate } from 'react-router';
import { usePermission } from '../../access';
import { translate, useI18n } from '../../i18n';
import { useToastStore } from '../../ui/toasts';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Input } from '../../ui/form';
import { countTap, isStaffUnlocked, NO_TAPS, subscribeStaffUnlock, TAPS_TO_OPEN, verifyStaffPassphrase } from '../staffLock';

export function useStaffUnlocked(): boolean {
  return useSyncExternalStore(subscribeStaffUnlock, isStaffUnlocked, isStaffUnlocked);
}

function useTapCounter(onTap: (count: number, act: boolean) => void): { counting: boolean; tap: () => void } {
  const counting = usePermission('manage_settings');
  const state = useRef(NO_TAPS);
  return {
    counting,
    tap: () => {
      if (!counting) return;
      const result = countTap(state.current, Date.now());
      state.current = result.next;
      onTap(result.count, result.act);
    },
  };
}

function TapText({ counting, tap, children, target }: { counting: boolean; tap: () => void; children: ReactNode; target: string }) {
  return (
    <span data-tap-target={target} className={counting ? 'cursor-default select-none' : undefined} onClick={tap}>
      {children}
    </span>
  );
}

export function DiagnosticsTapTarget({ children }: { children: ReactNode }) {
  const navigate = useNavigate();
  const { counting, tap } = useTapCounter((count, act) => {
    if (act) {
      void navigate('/x/diagnostics');
    } else if (count >= 4) {
      useToastStore.getState().show(translate('settings.diagnostics.moreTaps', { n: TAPS_TO_OPEN - count }), 'info');
    }
  });
  return (
    <TapText counting={counting} tap={tap} target="diagnostics">
      {children}
    </TapText>
  );
}

export function StaffToolsTapTarget({ children }: { children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const { counting, tap } = useTapCounter((_count, act) => {
    if (act) setOpen(true);
  });
  return (
    <>
      <TapText counting={counting} tap={tap} target="staff-tools">
        {children}
      </TapText>
      {open && <StaffToolsDialog onClose={() => { setOpen(false); }} />}
    </>
  );
}

export function StaffToolsDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [text, setText] = useState('');
  const [error, setError] = useState('');
  const [checking, setChecking] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  if (isStaffUnlocked()) return <Navigate to="/x/data-tools" />;
  const submit = async (e?: SyntheticEvent) => {
    e?.preventDefault();
    if (checking || !text.trim()) return;
    setError('');
    setChecking(true);
    const ok = await verifyStaffPassphrase(text);
    setChecking(false);
    if (ok) {
      onClose();
      void navigate('/x/data-tools');
      return;
    }
    setError(t('settings.dataTools.passphraseWrong'));
    setText('');
    setTimeout(() => field.current?.focus(), 0);
  };
  return (
    <Dialog open onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent data-staff-tools-dialog>
        <form onSubmit={(e) => void submit(e)} className="grid gap-4">
          <DialogHeader>
            <DialogTitle className="flex items-center gap-2">
              <WrenchIcon className="size-4" /> {t('settings.dataTools.staffTitle')}
            </DialogTitle>
            <DialogDescription>{t('settings.dataTools.staffDesc')}</DialogDescription>
          </DialogHeader>
          <label className="grid gap-1 text-sm">
            {t('settings.dataTools.passphrase')}
            <Input
              ref={field}
              type="password"
              autoFocus
              autoComplete="off"
              disabled={checking}
              value={text}
              data-staff-passphrase
              onChange={(e) => {
                setText(e.target.value);
                setError('');
              }}
            />
          </label>
          {error && <p className="text-sm text-destructive" role="alert">{error}</p>}
          <DialogFooter>
            <Button variant="outline" onClick={onClose}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={checking || !text.trim()} data-staff-unlock>
              {checking && <Loader2Icon className="size-4 animate-spin" />} {t('settings.dataTools.unlock')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
