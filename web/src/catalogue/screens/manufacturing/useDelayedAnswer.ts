/**
 * Asks a service for an answer about a typed value a short while after the
 * value last changed, so each key stroke does not start a read. Answers for
 * a value that has since changed are dropped. While the shown answer is not
 * for the current value, `pending` is true.
 */
import { useEffect, useState } from 'react';
import { errorTextWithCauses } from '../../../lib/errorTexts';

export const ANSWER_DELAY_MS = 250;

export function useDelayedAnswer<V, A>(value: V | null, ask: (value: V) => Promise<A>, deps: readonly unknown[]) {
  const [answer, setAnswer] = useState<A | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [answeredFor, setAnsweredFor] = useState<{ value: V } | null>(null);
  useEffect(() => {
    if (value === null) return;
    let stale = false;
    const timer = setTimeout(() => {
      ask(value).then(
        (a) => {
          if (stale) return;
          setAnswer(a);
          setError(null);
          setAnsweredFor({ value });
        },
        (err: unknown) => {
          if (stale) return;
          setAnswer(null);
          setError(errorTextWithCauses(err));
          setAnsweredFor({ value });
        },
      );
    }, ANSWER_DELAY_MS);
    return () => {
      stale = true;
      clearTimeout(timer);
    };
    // The caller names what the question depends on besides the value.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value, ...deps]);
  return { answer, error, pending: value !== null && answeredFor?.value !== value };
}
