/**
 * Before anybody signs in the device must hold its business: the first-run
 * choice (start fresh, or restore a backup), the business name of a fresh
 * start, and otherwise the progress of getting the data from the cloud.
 */
import { LoaderCircleIcon, SparklesIcon } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { getBusinessId, heldBusiness } from '../data/identity';
import { useI18n } from '../i18n';
import { useSyncStore } from '../sync/status';
import { Button } from '../ui/Button';
import { checkBusinessName, startFresh } from './freshStart';
import { NameField } from './NameField';
import { ChoiceButton, RestoreChoice } from './RestoreChoice';
import { RestoreBackupScreen } from './RestoreBackupScreen';
import { SetupCard } from '../ui/SetupCard';
import { SetupProgressView, type SetupProgressDeps } from './SetupProgressView';

type View = 'checking' | 'choice' | 'name' | 'restore' | 'progress';

export interface DeviceSetupScreenProps {
  onRelease: () => void;
  /** For tests: the progress view's timers and calls. */
  progressDeps?: SetupProgressDeps;
}

export function DeviceSetupScreen({ onRelease, progressDeps }: DeviceSetupScreenProps) {
  const { t } = useI18n();
  const setupState = useSyncStore((s) => s.setupState);
  const [view, setView] = useState<View>('checking');
  const [holdsBusiness, setHoldsBusiness] = useState(false);
  const [name, setName] = useState('');
  const [nameError, setNameError] = useState('');
  const [failure, setFailure] = useState('');
  const [busy, setBusy] = useState(false);
  const nameField = useRef<HTMLInputElement>(null);
  const released = useRef(false);

  const release = () => {
    if (released.current) return;
    released.current = true;
    onRelease();
  };

  useEffect(() => {
    let live = true;
    void Promise.all([getBusinessId(), heldBusiness()])
      .catch(() => ['', null] as const)
      .then(([id, held]) => {
        if (!live) return;
        // Only a business whose row this database holds, with its name, is held: otherwise its name is asked for.
        const named = held !== null && held.name.trim() !== '';
        setHoldsBusiness(named);
        setView((current) => {
          // A business row made again at start waits for its name.
          if (held !== null && !named) return 'name';
          // A device without any business starts on the choice, before any hydration check ran.
          if (id === '' || setupState === 'choose') return current === 'name' || current === 'restore' ? current : 'choice';
          return 'progress';
        });
      });
    return () => {
      live = false;
    };
  }, [setupState]);

  useEffect(() => {
    if (view === 'name') nameField.current?.focus();
  }, [view]);

  const fresh = async (enteredName?: string) => {
    if (busy) return;
    setFailure('');
    setBusy(true);
    try {
      await startFresh(enteredName);
      release();
    } catch (err) {
      console.error('[setup] fresh start failed:', err);
      setFailure(t('auth.setup.setupError'));
    } finally {
      setBusy(false);
    }
  };

  const submitName = () => {
    const { problem } = checkBusinessName(name);
    if (problem === 'required') setNameError(t('settings.license.businessNameRequired'));
    else if (problem === 'tooLong') setNameError(t('settings.license.businessNameTooLong'));
    else void fresh(name);
  };

  if (view === 'checking') {
    return (
      <SetupCard data-device-setup="checking">
        <LoaderCircleIcon className="size-8 animate-spin text-muted-foreground" aria-label={t('common.loadingAria')} />
      </SetupCard>
    );
  }

  if (view === 'progress') return <SetupProgressView onRelease={release} deps={progressDeps} />;

  if (view === 'restore') {
    return (
      <SetupCard data-device-setup="restore">
        <RestoreBackupScreen onBack={() => { setView('choice'); }} />
      </SetupCard>
    );
  }

  if (view === 'name') {
    return (
      <SetupCard subtitle={t('setup.freshTitle')} data-device-setup="name">
        <form
          className="flex w-full flex-col gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            submitName();
          }}
        >
          <NameField
            id="business-name"
            label={t('settings.license.businessName')}
            placeholder={t('settings.license.businessNamePlaceholder')}
            inputRef={nameField}
            value={name}
            error={nameError}
            disabled={busy}
            onChange={(value) => {
              setName(value);
              setNameError('');
            }}
          />
          {failure && (
            <p className="rounded-md border border-rose-200 bg-rose-50 p-2 text-sm text-rose-800 dark:border-rose-900 dark:bg-rose-950 dark:text-rose-200" role="alert">
              {failure}
            </p>
          )}
          <div className="mt-2 flex gap-2">
            <Button variant="outline" className="flex-1" disabled={busy} onClick={() => { setView('choice'); }}>
              {t('common.back')}
            </Button>
            <Button type="submit" className="flex-1" disabled={busy}>
              {busy && <LoaderCircleIcon className="animate-spin" aria-hidden />}
              {t('common.next')}
            </Button>
          </div>
        </form>
      </SetupCard>
    );
  }

  return (
    <SetupCard wide data-device-setup="choice">
      <div className="flex flex-col gap-1 text-center">
        <h2 className="text-xl font-semibold">{t('setup.chooseTitle')}</h2>
        <p className="text-sm text-muted-foreground">{t('setup.chooseDesc')}</p>
      </div>
      {failure && (
        <p className="w-full rounded-md border border-rose-200 bg-rose-50 p-2 text-sm text-rose-800 dark:border-rose-900 dark:bg-rose-950 dark:text-rose-200" role="alert">
          {failure}
        </p>
      )}
      <div className="grid w-full gap-3 md:grid-cols-2">
        <ChoiceButton
          icon={<SparklesIcon className="size-5" aria-hidden />}
          title={t('setup.freshTitle')}
          desc={t('setup.freshDesc')}
          disabled={busy}
          onClick={() => {
            // A device that already holds its business only needs to be marked ready.
            if (holdsBusiness) void fresh();
            else setView('name');
          }}
          data-choice="fresh"
        />
        <RestoreChoice disabled={busy} onClick={() => { setView('restore'); }} />
      </div>
    </SetupCard>
  );
}
