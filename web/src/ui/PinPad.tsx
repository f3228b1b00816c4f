/**
 * The numeric PIN entry of every PIN screen: dots, a 3 by 4 key grid, the
 * physical keyboard, and a countdown while the user is locked out. Always
 * laid out left to right: digits read the same in every language.
 */
import { CheckIcon, DeleteIcon, LoaderCircleIcon, LockIcon } from 'lucide-react';
import { useCallback, useEffect, useEffectEvent, useState } from 'react';
import { formatLockoutRemaining } from '../access/pin';
import { nowMs } from '../access/clock';
import { useI18n } from '../i18n';
import { mergeClassNames } from '../lib/classNames';
import { asciiDigits } from '../lib/digits';

export interface PinPadProps {
  onComplete: (pin: string) => void;
  /** Heading; undefined shows "Enter PIN", an empty text shows none. */
  title?: string;
  maxLength?: number;
  errorText?: string;
  isVerifying?: boolean;
  isSuccess?: boolean;
  /** Milliseconds since the epoch until which entry is locked. */
  lockedUntil?: number;
}

const KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9'] as const;

/** Typing into a field never feeds the pad. */
function typingInField(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : null;
  const active = typeof document === 'undefined' ? null : document.activeElement;
  return [el, active].some((node) => node instanceof HTMLInputElement || node instanceof HTMLTextAreaElement);
}

export function PinPad({
  onComplete,
  title,
  maxLength = 5,
  errorText = '',
  isVerifying = false,
  isSuccess = false,
  lockedUntil = 0,
}: PinPadProps) {
  const { t } = useI18n();
  const [digits, setDigits] = useState('');
  // Re-renders the countdown; the time itself is read afresh on every render.
  const [, setTick] = useState(0);
  const now = nowMs();
  const locked = lockedUntil > now;
  const busy = isVerifying || isSuccess || locked;

  // While locked the countdown moves every half second.
  useEffect(() => {
    if (!lockedUntil) return;
    const timer = setInterval(() => {
      setTick((n) => n + 1);
    }, 500);
    return () => {
      clearInterval(timer);
    };
  }, [lockedUntil]);

  // A lock that begins, and every error that arrives, starts the entry afresh.
  const [seenLock, setSeenLock] = useState(false);
  if (locked !== seenLock) {
    setSeenLock(locked);
    if (locked) setDigits('');
  }
  const [seenError, setSeenError] = useState('');
  if (errorText !== seenError) {
    setSeenError(errorText);
    if (errorText) setDigits('');
  }

  const append = useCallback(
    (digit: string) => {
      if (busy) return;
      setDigits((current) => (current.length >= maxLength ? current : current + digit));
    },
    [busy, maxLength],
  );
  // Called once per completed entry; the pad keeps its digits until told otherwise.
  const complete = useEffectEvent((pin: string) => {
    onComplete(pin);
  });
  useEffect(() => {
    if (digits.length === maxLength) complete(digits);
  }, [digits, maxLength]);
  const backspace = useCallback(() => {
    if (!busy) setDigits((current) => current.slice(0, -1));
  }, [busy]);
  const clear = useCallback(() => {
    if (!busy) setDigits('');
  }, [busy]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || locked || typingInField(e.target)) return;
      // An Urdu or Arabic keyboard types its own digits: the same PIN.
      const digit = asciiDigits(e.key);
      if (/^[0-9]$/.test(digit)) {
        e.preventDefault();
        append(digit);
      } else if (e.key === 'Backspace') {
        e.preventDefault();
        backspace();
      } else if (e.key === 'Escape' || e.key === 'Delete' || e.key === 'c' || e.key === 'C') {
        clear();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
    };
  }, [append, backspace, clear, locked]);

  const heading = title ?? t('auth.enterPin');
  const keyClass =
    'flex h-14 items-center justify-center rounded-xl border border-slate-200 bg-white text-xl font-semibold text-slate-900 shadow-xs transition-colors hover:bg-slate-100 active:bg-slate-200 disabled:opacity-50 dark:border-slate-700 dark:bg-slate-900 dark:text-slate-50 dark:hover:bg-slate-800';

  if (isSuccess) {
    return (
      <div dir="ltr" className="flex flex-col items-center gap-3 py-8" data-pin-pad="success" role="status">
        <span className="flex size-16 items-center justify-center rounded-full bg-emerald-100 text-emerald-700 dark:bg-emerald-900/40 dark:text-emerald-300">
          <CheckIcon className="size-8" aria-hidden />
        </span>
        <p className="text-lg font-semibold">{t('auth.pinPad.success')}</p>
      </div>
    );
  }

  return (
    <div dir="ltr" className="flex w-full max-w-xs flex-col items-center gap-4" data-pin-pad={locked ? 'locked' : isVerifying ? 'verifying' : 'ready'}>
      {heading && <h3 className="text-base font-medium text-slate-700 dark:text-slate-200">{heading}</h3>}
      <div className="flex gap-3" aria-label={heading || undefined} data-pin-dots={digits.length}>
        {Array.from({ length: maxLength }, (_, i) => (
          <span
            key={i}
            className={mergeClassNames(
              'size-4 rounded-full border-2 transition-colors',
              i < digits.length
                ? 'border-slate-900 bg-slate-900 dark:border-slate-100 dark:bg-slate-100'
                : i === digits.length && !busy
                  ? 'border-sky-500'
                  : 'border-slate-300 dark:border-slate-600',
            )}
            data-filled={i < digits.length ? '' : undefined}
          />
        ))}
      </div>
      <p className="min-h-5 text-center text-sm text-rose-600 dark:text-rose-400" role="alert" data-pin-error>
        {errorText}
      </p>
      {locked ? (
        <div className="flex flex-col items-center gap-1 text-center" data-pin-locked>
          <LockIcon className="size-8 text-amber-600" aria-hidden />
          <p className="font-semibold">{t('auth.pinPad.locked')}</p>
          <p className="text-sm text-slate-600 dark:text-slate-300">{t('auth.pinPad.lockedHint')}</p>
          <p className="font-mono text-2xl tabular-nums" data-lockout-remaining>
            {formatLockoutRemaining(lockedUntil - now)}
          </p>
        </div>
      ) : isVerifying ? (
        <div className="flex flex-col items-center gap-2 py-6" role="status">
          <LoaderCircleIcon className="size-8 animate-spin text-slate-500" aria-hidden />
          <p className="text-sm text-slate-600 dark:text-slate-300">{t('auth.pinPad.verifying')}</p>
        </div>
      ) : (
        <div className="grid w-full grid-cols-3 gap-3">
          {KEYS.map((k) => (
            <button key={k} type="button" className={keyClass} onClick={() => { append(k); }} data-pin-key={k}>
              {k}
            </button>
          ))}
          <button type="button" className={mergeClassNames(keyClass, 'text-sm')} onClick={clear} data-pin-key="clear">
            {t('auth.pinPad.clear')}
          </button>
          <button type="button" className={keyClass} onClick={() => { append('0'); }} data-pin-key="0">
            0
          </button>
          <button
            type="button"
            className={keyClass}
            onClick={backspace}
            aria-label={t('auth.pinPad.backspace')}
            title={t('auth.pinPad.backspace')}
            data-pin-key="backspace"
          >
            <DeleteIcon className="size-6" aria-hidden />
          </button>
        </div>
      )}
    </div>
  );
}
