import { useId, useRef, useState, type ReactNode } from 'react';
import { intlLocale, useI18n } from '../../i18n';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '../AlertDialog';
import type { ButtonVariant } from '../Button';
import { useModalOpenState } from './Dialog';
import type { BackHistoryMode } from './backHistory';

/** Trimmed, inner blanks as one space, lower case by the language's rules. */
function normalisePhrase(text: string, locale: string): string {
  const squeezed = text.trim().replace(/\s+/g, ' ');
  try {
    return squeezed.toLocaleLowerCase(intlLocale(locale));
  } catch {
    return squeezed.toLowerCase();
  }
}

/** Whether a typed text matches a confirmation phrase, regardless of case and spacing. */
export function phraseMatches(typed: string, phrase: string, locale = 'en'): boolean {
  return normalisePhrase(typed, locale) === normalisePhrase(phrase, locale);
}

export interface ConfirmDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  onConfirm: () => void;
  /** Called when the dialog closes without confirming. */
  onCancel?: () => void;
  confirmText?: ReactNode;
  confirmVariant?: ButtonVariant;
  cancelText?: ReactNode;
  /** The confirm button takes the initial focus. */
  focusConfirm?: boolean;
  /** The text the user must type before confirming (a record's name, a count). */
  confirmPhrase?: string;
  enableBackHistory?: BackHistoryMode;
}

/** A question before an action; it does not close on an outside click. */
export function ConfirmDialog({
  open,
  onOpenChange,
  title,
  description,
  onConfirm,
  onCancel,
  confirmText,
  confirmVariant = 'destructive',
  cancelText,
  focusConfirm = false,
  confirmPhrase,
  enableBackHistory = true,
}: ConfirmDialogProps) {
  const { t, locale } = useI18n();
  const inputId = useId();
  const [typed, setTyped] = useState('');
  const confirmed = useRef(false);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const guarded = confirmPhrase !== undefined && confirmPhrase !== '';
  const matches = !guarded || phraseMatches(typed, confirmPhrase, locale);

  const [isOpen, change] = useModalOpenState(
    open,
    undefined,
    (next) => {
      if (!next && !confirmed.current) onCancel?.();
      confirmed.current = false;
      onOpenChange(next);
    },
    enableBackHistory,
  );

  // The typed text never outlives the dialog: cleared whenever it closes.
  const [wasOpen, setWasOpen] = useState(isOpen);
  if (wasOpen !== isOpen) {
    setWasOpen(isOpen);
    if (!isOpen) setTyped('');
  }

  const confirm = () => {
    if (!matches) return;
    confirmed.current = true;
    onConfirm();
    change(false);
  };

  return (
    <AlertDialog open={isOpen} onOpenChange={change}>
      <AlertDialogContent
        onOpenAutoFocus={(event) => {
          const target = guarded ? inputRef.current : focusConfirm ? confirmRef.current : null;
          if (!target) return;
          event.preventDefault();
          target.focus();
        }}
      >
        <AlertDialogHeader>
          <AlertDialogTitle>{title}</AlertDialogTitle>
          {description ? <AlertDialogDescription>{description}</AlertDialogDescription> : null}
        </AlertDialogHeader>
        {guarded ? (
          <div className="flex flex-col gap-2">
            <label htmlFor={inputId} className="text-sm">
              {t('common.deleteGuard.typePrefix')}
              <span className="rounded bg-muted px-1 font-mono select-all" dir="auto">
                {confirmPhrase}
              </span>
              {t('common.deleteGuard.typeSuffix')}
            </label>
            <input
              id={inputId}
              ref={inputRef}
              value={typed}
              autoComplete="off"
              spellCheck={false}
              dir="auto"
              className="h-9 rounded-md border border-input bg-transparent px-3 text-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50"
              onChange={(event) => {
                setTyped(event.target.value);
              }}
              onKeyDown={(event) => {
                if (event.key === 'Enter') {
                  event.preventDefault();
                  confirm();
                }
              }}
            />
          </div>
        ) : null}
        <AlertDialogFooter>
          <AlertDialogCancel>{cancelText ?? t('common.cancel')}</AlertDialogCancel>
          <AlertDialogAction
            ref={confirmRef}
            variant={confirmVariant}
            disabled={!matches}
            onClick={(event) => {
              // The dialog closes through `change`, after the owner has acted.
              event.preventDefault();
              confirm();
            }}
          >
            {confirmText ?? t('common.delete')}
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
