/**
 * A short-lived message at the top of a sign-in screen, gone after 3.5 s
 * like a toast. These screens stand before the application frame, so they
 * carry their own.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

export const FLASH_MS = 3_500;

export type FlashKind = 'error' | 'info' | 'success';

export interface FlashMessage {
  text: string;
  kind: FlashKind;
}

export function useFlash(): [FlashMessage | null, (text: string, kind?: FlashKind) => void] {
  const [message, setMessage] = useState<FlashMessage | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const show = useCallback((text: string, kind: FlashKind = 'info') => {
    clearTimeout(timer.current);
    setMessage({ text, kind });
    timer.current = setTimeout(() => {
      setMessage(null);
    }, FLASH_MS);
  }, []);
  useEffect(
    () => () => {
      clearTimeout(timer.current);
    },
    [],
  );
  return [message, show];
}

const TONES: Record<FlashKind, string> = {
  error: 'border-rose-300 bg-rose-50 text-rose-900 dark:border-rose-800 dark:bg-rose-950 dark:text-rose-100',
  info: 'border-sky-300 bg-sky-50 text-sky-900 dark:border-sky-800 dark:bg-sky-950 dark:text-sky-100',
  success: 'border-emerald-300 bg-emerald-50 text-emerald-900 dark:border-emerald-800 dark:bg-emerald-950 dark:text-emerald-100',
};

export function Flash({ message }: { message: FlashMessage | null }) {
  if (!message) return null;
  return (
    <div
      className={`fixed inset-x-4 top-4 z-50 mx-auto max-w-md rounded-lg border px-4 py-3 text-sm shadow-md ${TONES[message.kind]}`}
      role={message.kind === 'error' ? 'alert' : 'status'}
      data-flash={message.kind}
    >
      {message.text}
    </div>
  );
}
