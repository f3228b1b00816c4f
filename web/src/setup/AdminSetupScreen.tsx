/**
 * The first administrator of a business that has nobody to sign in with
 * yet: a name, then a five-digit PIN entered once, then signed in.
 */
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ADMIN_ROLE_KEY } from '../access/permissions';
import { createUser } from '../access/users';
import { useAuthStore } from '../auth/store';
import { useI18n } from '../i18n';
import { PinPad } from '../ui/PinPad';
import { Button } from '../ui/Button';
import { NameField } from './NameField';
import { SetupCard } from '../ui/SetupCard';

export const SUCCESS_HOLD_MS = 1_000;

export function AdminSetupScreen({ onComplete, footer }: { onComplete: () => void; footer?: ReactNode }) {
  const { t } = useI18n();
  const [step, setStep] = useState<'name' | 'pin'>('name');
  const [name, setName] = useState('');
  const [nameError, setNameError] = useState('');
  const [pinError, setPinError] = useState('');
  const [verifying, setVerifying] = useState(false);
  const [success, setSuccess] = useState(false);
  const nameField = useRef<HTMLInputElement>(null);
  const done = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    if (step === 'name') nameField.current?.focus();
  }, [step]);
  useEffect(
    () => () => {
      clearTimeout(done.current);
    },
    [],
  );

  const goOn = () => {
    if (!name.trim()) {
      setNameError(t('auth.setup.nameRequired'));
      return;
    }
    setStep('pin');
  };

  const create = async (pin: string) => {
    if (verifying || success) return;
    setPinError('');
    setVerifying(true);
    try {
      const user = await createUser({ name: name.trim(), pin, role: ADMIN_ROLE_KEY });
      setSuccess(true);
      done.current = setTimeout(() => {
        useAuthStore.getState().login(user);
        onComplete();
      }, SUCCESS_HOLD_MS);
    } catch (err) {
      console.error('Failed to setup initial user:', err);
      setPinError(t('auth.setup.setupError'));
    } finally {
      setVerifying(false);
    }
  };

  return (
    <SetupCard subtitle={t('auth.setup.subtitle')} data-admin-setup={step}>
      {step === 'name' ? (
        <form
          className="flex w-full flex-col gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            goOn();
          }}
        >
          <NameField
            id="admin-name"
            label={t('auth.setup.adminName')}
            placeholder={t('auth.setup.namePlaceholder')}
            inputRef={nameField}
            value={name}
            error={nameError}
            onChange={(value) => {
              setName(value);
              setNameError('');
            }}
          />
          <Button type="submit" className="mt-2 w-full">
            {t('auth.setup.nextStep')}
          </Button>
        </form>
      ) : (
        <div className="flex w-full flex-col items-center gap-3">
          <h2 className="text-lg font-semibold">{t('auth.setup.createPin')}</h2>
          <p className="text-center text-sm text-muted-foreground">{t('auth.setup.pinDesc')}</p>
          <PinPad title="" onComplete={(pin) => void create(pin)} errorText={pinError} isVerifying={verifying} isSuccess={success} />
          {!verifying && !success && (
            <Button variant="link" size="sm" onClick={() => { setStep('name'); }} data-change-name>
              {t('auth.setup.changeName')}
            </Button>
          )}
        </div>
      )}
      {footer}
    </SetupCard>
  );
}
