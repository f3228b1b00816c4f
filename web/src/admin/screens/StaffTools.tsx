/**
 * The two hidden shortcuts and the staff-tools dialog: seven quick taps on
 * the product name open the diagnostics page, seven on the version open the
 * passphrase dialog, and the data tools page stays behind the lock. Taps
 * count only for a signed-in user who holds `manage_settings`.
 */
import { Loader2Icon, WrenchIcon } from 'lucide-react';
import { useRef, useState, useSyncExternalStore, type ReactNode, type SyntheticEvent } from 'react';
import { Navigate, useNavigate } from 'react-router';
import { usePermission } from '../../access';
import { useToastStore } from '../../notifications';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Input } from '../../ui/form';
import { countTap, isStaffUnlocked, lockStaffTools, NO_TAPS, subscribeStaffUnlock, TAPS_TO_OPEN, verifyStaffPassphrase } from '../staffLock';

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
      useToastStore.getState().show(`${TAPS_TO_OPEN - count} more taps`, 'info');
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
    setError("That passphrase doesn't match.");
    setText('');
    setTimeout(() => field.current?.focus(), 0);
  };
  return (
    <Dialog open onOpenChange={(open) => { if (!open) onClose(); }}>
      <DialogContent data-staff-tools-dialog>
        <form onSubmit={(e) => void submit(e)} className="grid gap-4">
          <DialogHeader>
            <DialogTitle className="flex items-center gap-2">
              <WrenchIcon className="size-4" /> Staff tools
            </DialogTitle>
            <DialogDescription>Internal data-transfer tools. Stays unlocked until the app is closed.</DialogDescription>
          </DialogHeader>
          <label className="grid gap-1 text-sm">
            Passphrase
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
            <Button variant="outline" onClick={onClose}>Cancel</Button>
            <Button type="submit" disabled={checking || !text.trim()} data-staff-unlock>
              {checking && <Loader2Icon className="size-4 animate-spin" />} Unlock
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

/** The data tools page's gate: its tools only while unlocked, else back to Settings; "Lock" shuts it again. */
export function StaffToolsGate({ children }: { children: ReactNode }) {
  const unlocked = useStaffUnlocked();
  if (!unlocked) return <Navigate to="/settings" replace />;
  return (
    <div className="grid gap-2" data-staff-tools-page>
      <div className="flex justify-end px-4 pt-4">
        <Button
          variant="outline"
          size="sm"
          data-staff-lock
          onClick={() => {
            lockStaffTools();
            useToastStore.getState().show('Data tools locked.', 'success');
          }}
        >
          Lock
        </Button>
      </div>
      {children}
    </div>
  );
}
