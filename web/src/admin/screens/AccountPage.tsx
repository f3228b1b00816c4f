/** The own-account page ("/account"): display name, PIN and signing out. */
import { KeyRound, LogOut, UserRound } from 'lucide-react';
import { useId, useState } from 'react';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { useToastStore } from '../../ui/toasts';
import { useSignOutFlow } from '../../pos/shifts/screens/signOutFlow';
import { Button } from '../../ui/Button';
import { Field, FieldDescription, FieldError, FieldLabel, Input, SettingsSection } from '../../ui/form';
import { changeOwnName, changeOwnPin, type PinChangeRefusal } from '../account';
import { accessErrorKeyOf } from '../staff';

const REFUSALS: Readonly<Record<PinChangeRefusal, MessageKey>> = {
  NEW_PIN_FORMAT: 'settings.account.pinLength',
  PIN_MISMATCH: 'settings.account.pinMismatch',
  CURRENT_PIN_WRONG: 'settings.account.pinIncorrect',
};

const digits = (text: string) => text.replace(/\D/g, '').slice(0, 5);

export function AccountPage() {
  const { t } = useI18n();
  const ids = useId();
  const user = useAuthStore((s) => s.currentUser);
  const [name, setName] = useState(user?.name ?? '');
  const [savingName, setSavingName] = useState(false);
  const [nameError, setNameError] = useState<string | null>(null);
  const [pins, setPins] = useState({ current: '', next: '', confirm: '' });
  const [savingPin, setSavingPin] = useState(false);
  const signOutFlow = useSignOutFlow();
  const [pinError, setPinError] = useState<string | null>(null);
  if (!user) return null;
  const toast = useToastStore.getState().show;

  const saveName = async () => {
    if (!name.trim()) {
      setNameError(t('settings.account.nameEmpty'));
      return;
    }
    setSavingName(true);
    setNameError(null);
    try {
      const stored = await changeOwnName(user.id, user.name, name);
      useAuthStore.getState().updateCurrentUser({ ...user, name: stored });
      setName(stored);
      toast(t('settings.account.nameUpdated'), 'success');
    } catch (err) {
      console.error('[account] Renaming failed:', err);
      toast(t(accessErrorKeyOf(err) ?? 'settings.account.nameFailed'), 'error');
    } finally {
      setSavingName(false);
    }
  };

  const savePin = async () => {
    setSavingPin(true);
    setPinError(null);
    try {
      const refusal = await changeOwnPin(user.id, pins.current, pins.next, pins.confirm);
      if (refusal) setPinError(t(REFUSALS[refusal]));
      else {
        setPins({ current: '', next: '', confirm: '' });
        toast(t('settings.account.pinUpdated'), 'success');
      }
    } catch (err) {
      console.error('[account] Changing the PIN failed:', err);
      toast(t(accessErrorKeyOf(err) ?? 'settings.account.pinFailed'), 'error');
    } finally {
      setSavingPin(false);
    }
  };

  const pinBox = (key: keyof typeof pins, label: MessageKey, placeholder?: MessageKey) => (
    <Field>
      <FieldLabel htmlFor={`${ids}-${key}`}>{t(label)}</FieldLabel>
      <Input
        id={`${ids}-${key}`}
        type="password"
        inputMode="numeric"
        autoComplete={key === 'current' ? 'current-password' : 'new-password'}
        maxLength={5}
        data-pin={key}
        value={pins[key]}
        placeholder={placeholder ? t(placeholder) : undefined}
        onChange={(e) => {
          setPins((p) => ({ ...p, [key]: digits(e.target.value) }));
          setPinError(null);
        }}
      />
    </Field>
  );

  return (
    <div className="mx-auto flex w-full max-w-2xl flex-col gap-4" data-page="account">
      <h1 className="text-xl font-semibold">{t('nav.account')}</h1>
      <SettingsSection title={t('settings.account.personalInfo')} icon={<UserRound />}>
        <form
          className="grid gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            void saveName();
          }}
        >
          <Field>
            <FieldLabel htmlFor={`${ids}-name`}>{t('settings.account.displayName')}</FieldLabel>
            <Input id={`${ids}-name`} value={name} placeholder={t('settings.account.displayNamePlaceholder')} onChange={(e) => { setName(e.target.value); }} />
            <FieldDescription>{t('settings.account.displayNameDesc')}</FieldDescription>
            {nameError ? <FieldError>{nameError}</FieldError> : null}
          </Field>
          <Button type="submit" className="w-fit" disabled={savingName || name.trim() === user.name} data-save-name>
            {t('settings.account.saveName')}
          </Button>
        </form>
      </SettingsSection>
      <SettingsSection title={t('settings.account.changePin')} icon={<KeyRound />}>
        <form
          className="grid gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            void savePin();
          }}
        >
          {pinBox('current', 'settings.account.currentPin')}
          {pinBox('next', 'settings.account.newPin', 'settings.account.newPinPlaceholder')}
          {pinBox('confirm', 'settings.account.confirmPin', 'settings.account.confirmPinPlaceholder')}
          {pinError ? <FieldError>{pinError}</FieldError> : null}
          <Button type="submit" className="w-fit" disabled={savingPin || !pins.current || !pins.next || !pins.confirm} data-update-pin>
            {t('settings.account.updatePin')}
          </Button>
        </form>
      </SettingsSection>
      <SettingsSection title={t('settings.account.session')} icon={<LogOut />} description={t('settings.account.logoutDesc')}>
        <Button variant="destructive" onClick={signOutFlow.request} data-logout>
          {t('settings.account.logoutBtn')}
        </Button>
        {signOutFlow.dialogs}
      </SettingsSection>
    </div>
  );
}
