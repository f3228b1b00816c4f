/**
 * The numeric PIN entry of every PIN screen: dots, a 3 by 4 key grid, the
 * physical keyboard, and a countdown while the user is locked out. Always
 * laid out left to right: digits read the same in every language.
 */
import { CheckIcon, DeleteIcon, LoaderCircleIcon, LockIcon } from 'lucide-react';
import { useCallback, useEffect, useEffectEvent, useLayoutEffect, useState } from 'react';
import { formatLockoutRemaining } from '../access/pin';
import { nowMs } from '../access/clock';
import { useI18n } from '../i18n';
import { mergeClassNames } from '../lib/classNames';
import { applyPinKey, pinDotClass, pinKeyOf, type PinKey } from './pinEntry';
import { earlyPinDigits, endEarlyPin, followEarlyPin } from './pinPadEarly';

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
  /**
   * The user this pad signs in, when the pad drawn before the application
   * loaded may have been showing them: the digits typed there carry over.
   */
  earlyFor?: string;
}

const KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9'] as const;

export function PinPad({
  onComplete,
  title,
  maxLength = 5,
  errorText = '',
  isVerifying = false,
  isSuccess = false,
  lockedUntil = 0,
  earlyFor,
}: PinPadProps) {
  const { t } = useI18n();
  const [digits, setDigits] = useState(() => (earlyFor === undefined ? '' : (earlyPinDigits(earlyFor) ?? '')));
  // Until this pad's own keys listen, the early pad's go on arriving here. No key comes between the render
  // that read its digits and this commit: both run in one task.
  useLayoutEffect(() => {
    if (earlyFor !== undefined) followEarlyPin(earlyFor, setDigits);
    // Only the first pad of the screen takes them over.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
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

  const press = useCallback(
    (key: PinKey) => {
      if (!busy) setDigits((current) => applyPinKey(current, key, maxLength));
    },
    [busy, maxLength],
  );
  const append = useCallback(
    (digit: string) => {
      press({ digit });
    },
    [press],
  );
  // Called once per completed entry; the pad keeps its digits until told otherwise.
  const complete = useEffectEvent((pin: string) => {
    onComplete(pin);
  });
  useEffect(() => {
    if (digits.length === maxLength) complete(digits);
  }, [digits, maxLength]);
  const backspace = useCallback(() => {
    press('backspace');
  }, [press]);
  const clear = useCallback(() => {
    press('clear');
  }, [press]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const key = locked ? null : pinKeyOf(e);
      if (key === null) return;
      if (key !== 'clear') e.preventDefault();
      press(key);
    };
    window.addEventListener('keydown', onKey);
    // This pad's keys listen now: the early pad's stop.
    if (earlyFor !== undefined) endEarlyPin();
    return () => {
      window.removeEventListener('keydown', onKey);
    };
  }, [press, locked, earlyFor]);

  const heading = title ?? t('auth.enterPin');
  const keyClass =
    'flex h-14 items-center justify-center rounded-xl border border-border bg-background text-xl font-semibold text-foreground shadow-xs transition-colors hover:bg-accent active:bg-accent disabled:opacity-50';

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
      {heading && <h3 className="text-base font-medium text-foreground">{heading}</h3>}
      <div className="flex gap-3" aria-label={heading || undefined} data-pin-dots={digits.length}>
        {Array.from({ length: maxLength }, (_, i) => (
          <span
            key={i}
            className={pinDotClass(i < digits.length, i === digits.length && !busy)}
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
          <p className="text-sm text-muted-foreground">{t('auth.pinPad.lockedHint')}</p>
          <p className="font-mono text-2xl tabular-nums" data-lockout-remaining>
            {formatLockoutRemaining(lockedUntil - now)}
          </p>
        </div>
      ) : isVerifying ? (
        <div className="flex flex-col items-center gap-2 py-6" role="status">
          <LoaderCircleIcon className="size-8 animate-spin text-muted-foreground" aria-hidden />
          <p className="text-sm text-muted-foreground">{t('auth.pinPad.verifying')}</p>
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
