/**
 * The box for a locked backup's key, as the restore screen and the backup
 * panel both ask for it: the key as typed (groups, small letters) goes to
 * `onSubmit`, Enter submits, and the reason the last key failed shows above.
 */
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../../i18n';
import { Button } from '../../../ui/Button';

export function ErrorBanner({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p role="alert" data-restore-error className="w-full rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-700 dark:border-red-900 dark:bg-red-950 dark:text-red-300">
      {text}
    </p>
  );
}

export function BackupKeyPrompt({ error, busy = false, onSubmit, onBack }: { error: string; busy?: boolean; onSubmit: (key: string) => void; onBack: () => void }) {
  const { t } = useI18n();
  const [entered, setEntered] = useState('');
  const keyField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    keyField.current?.focus();
  }, [error]);
  const submit = () => {
    if (!busy) onSubmit(entered);
  };
  return (
    <div className="flex w-full min-w-0 flex-col gap-4">
      <ErrorBanner text={error} />
      <label className="flex flex-col gap-2 text-sm font-medium">
        {t('restoreBackup.keyLabel')}
        <input
          ref={keyField}
          data-restore-key
          dir="ltr"
          autoComplete="off"
          spellCheck={false}
          className="h-11 min-w-0 rounded-full border px-4 text-center font-mono tracking-[0.2em] uppercase"
          value={entered}
          onChange={(e) => { setEntered(e.target.value); }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              submit();
            }
          }}
        />
      </label>
      <p className="text-xs text-muted-foreground">{t('restoreBackup.unlockHint')}</p>
      <div className="flex gap-2">
        <Button variant="outline" className="flex-1" disabled={busy} onClick={onBack}>
          {t('restoreBackup.back')}
        </Button>
        <Button className="flex-1" data-restore-unlock disabled={busy} onClick={submit}>
          {t('restoreBackup.unlockCta')}
        </Button>
      </div>
    </div>
  );
}
