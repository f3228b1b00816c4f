/**
 * The cloud service card of the Cloud sync settings: signed out, a form that
 * takes the service's address and the device credential it issued, checks
 * them with the service and, once they passed, saves them; signed in, the
 * address with Change and Sign out.
 *
 * Save is offered only for the pair that passed the check: typing in either
 * field takes the check back. The credential is typed into a password field,
 * cleared once saved, and never shown again; each refusal is the reader's own
 * language, the service's words added only where it gave a reason of its own.
 */
import { KeyRound, Loader2, LogOut } from 'lucide-react';
import { useState, type SyntheticEvent } from 'react';
import { substitute, useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { Input, Label, SettingsSection } from '../../ui/form';
import { useToastStore } from '../../ui/toasts';
import { getServerUrl } from '../account';
import { checkCloudSignIn, MAX_CREDENTIAL_LENGTH, saveCloudSignIn, signOutOfCloud, type CheckedSignIn, type SignInFault } from '../signIn';

const FAULT_TEXT: Readonly<Record<SignInFault, MessageKey>> = {
  invalidAddress: 'sync.signInAddressInvalid',
  plainHttp: 'sync.signInPlainHttp',
  credentialInvalid: 'sync.signInCredentialInvalid',
  unreachable: 'sync.signInUnreachable',
  notService: 'sync.signInNotService',
  refused: 'sync.signInRefused',
  otherDevice: 'sync.signInOtherDevice',
  otherBusiness: 'sync.signInOtherBusiness',
  serviceError: 'sync.signInServiceError',
  storeFailed: 'sync.signInStoreFailed',
};

type Outcome = { kind: 'ok'; checked: CheckedSignIn } | { kind: SignInFault; detail?: string };

function OutcomeLine({ outcome }: { outcome: Outcome }) {
  const { t } = useI18n();
  if (outcome.kind === 'ok') {
    const { deviceCode, pending } = outcome.checked;
    return (
      <div className="rounded-md border border-emerald-300 bg-emerald-50 p-2 text-sm text-emerald-900 dark:border-emerald-900 dark:bg-emerald-950 dark:text-emerald-100" role="status" data-sync-signin-result="ok">
        <p>{deviceCode ? substitute(t('sync.signInOkDevice'), { code: deviceCode }) : t('sync.signInOk')}</p>
        {pending ? <p>{t('sync.signInPending')}</p> : null}
      </div>
    );
  }
  return (
    <p className="rounded-md border border-rose-200 bg-rose-50 p-2 text-sm text-rose-800 dark:border-rose-900 dark:bg-rose-950 dark:text-rose-200" role="alert" data-sync-signin-result={outcome.kind}>
      {substitute(t(FAULT_TEXT[outcome.kind]), { detail: outcome.detail ?? '' })}
    </p>
  );
}

function SignInForm({ onSaved }: { onSaved: () => void }) {
  const { t } = useI18n();
  const [address, setAddress] = useState(getServerUrl);
  const [credential, setCredential] = useState('');
  const [busy, setBusy] = useState<'checking' | 'saving' | null>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);

  const edit = (set: (value: string) => void) => (e: { target: { value: string } }) => {
    set(e.target.value);
    setOutcome(null);
  };
  const check = async (e: SyntheticEvent) => {
    e.preventDefault();
    if (busy) return;
    setBusy('checking');
    setOutcome(null);
    try {
      const result = await checkCloudSignIn(address, credential);
      setOutcome(result.ok ? { kind: 'ok', checked: result.value } : { kind: result.fault, ...(result.detail ? { detail: result.detail } : {}) });
    } finally {
      setBusy(null);
    }
  };
  const save = async () => {
    if (busy || outcome?.kind !== 'ok') return;
    setBusy('saving');
    try {
      const result = await saveCloudSignIn(outcome.checked);
      if (!result.ok) {
        setOutcome({ kind: result.fault });
        return;
      }
      setCredential('');
      useToastStore.getState().show(t('sync.signInSaved'), 'success');
      onSaved();
    } finally {
      setBusy(null);
    }
  };

  return (
    <form className="grid gap-3" onSubmit={(e) => void check(e)} data-sync-signin noValidate>
      <p className="text-sm text-muted-foreground">{t('sync.signInDesc')}</p>
      <div className="grid gap-1">
        <Label htmlFor="sync-signin-url">{t('sync.signInAddress')}</Label>
        <Input
          id="sync-signin-url"
          type="url"
          dir="ltr"
          inputMode="url"
          autoComplete="url"
          spellCheck={false}
          placeholder="https://"
          value={address}
          onChange={edit(setAddress)}
          data-sync-signin-url
        />
      </div>
      <div className="grid gap-1">
        <Label htmlFor="sync-signin-token">{t('sync.signInCredential')}</Label>
        <Input
          id="sync-signin-token"
          type="password"
          dir="ltr"
          autoComplete="off"
          spellCheck={false}
          maxLength={MAX_CREDENTIAL_LENGTH + 100}
          value={credential}
          onChange={edit(setCredential)}
          data-sync-signin-token
        />
      </div>
      {outcome ? <OutcomeLine outcome={outcome} /> : null}
      <p className="text-xs text-muted-foreground">{t('sync.signInModeNote')}</p>
      <div className="flex flex-wrap gap-2">
        <Button type="submit" variant="outline" disabled={busy !== null} data-sync-signin-check>
          {busy === 'checking' ? <Loader2 className="animate-spin" /> : null}
          {t(busy === 'checking' ? 'sync.signInChecking' : 'sync.signInCheck')}
        </Button>
        <Button type="button" disabled={busy !== null || outcome?.kind !== 'ok'} onClick={() => void save()} data-sync-signin-save>
          {busy === 'saving' ? <Loader2 className="animate-spin" /> : null}
          {t(busy === 'saving' ? 'sync.signInSaving' : 'sync.signInSave')}
        </Button>
      </div>
    </form>
  );
}

/** The card; `onChanged` hears whether the device is now signed in. */
export function CloudSignInCard({ signedIn, onChanged }: { signedIn: boolean; onChanged: (signedIn: boolean) => void }) {
  const { t } = useI18n();
  const [changing, setChanging] = useState(false);
  const [asking, setAsking] = useState(false);

  const signOut = async () => {
    const result = await signOutOfCloud();
    if (!result.ok) {
      useToastStore.getState().show(t('sync.signOutFailed'), 'error');
      return;
    }
    setChanging(false);
    useToastStore.getState().show(t('sync.signOutDone'), 'success');
    onChanged(false);
  };

  const showForm = !signedIn || changing;
  return (
    <SettingsSection
      title={t(signedIn ? 'sync.signedInTitle' : 'sync.signInTitle')}
      icon={<KeyRound />}
      action={
        signedIn ? (
          <div className="flex flex-wrap gap-2">
            <Button variant="outline" size="sm" onClick={() => { setChanging((c) => !c); }} data-sync-signin-change>
              {t(changing ? 'common.cancel' : 'sync.signInChange')}
            </Button>
            <Button variant="outline" size="sm" onClick={() => { setAsking(true); }} data-sync-signout>
              <LogOut /> {t('sync.signOut')}
            </Button>
          </div>
        ) : undefined
      }
    >
      <div className="grid gap-3">
        {signedIn ? (
          <div className="grid gap-1 text-sm" data-sync-signed-in>
            <p>
              {t('sync.signInAddress')}: <span dir="ltr" className="font-mono">{getServerUrl()}</span>
            </p>
            <p className="text-muted-foreground">{t('sync.signedInCredential')}</p>
          </div>
        ) : null}
        {showForm ? (
          <SignInForm
            onSaved={() => {
              setChanging(false);
              onChanged(true);
            }}
          />
        ) : null}
      </div>
      <ConfirmDialog
        open={asking}
        onOpenChange={setAsking}
        title={t('sync.signOutTitle')}
        description={t('sync.signOutDesc')}
        confirmText={t('sync.signOut')}
        onConfirm={() => void signOut()}
      />
    </SettingsSection>
  );
}
