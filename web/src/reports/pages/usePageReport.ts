/**
 * The hooks of the page-state reports: a report run on opening and
 * whenever its arguments change (and on Run), and the debounced lookup of
 * a search box. Both show only their latest answer (`latest.ts`).
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useReportStore } from '../store';
import { debouncedLookup, latestRunner, REAL_TIMERS, type PageReportState, type Timers } from './latest';

/**
 * Runs `query` with `args` on opening and whenever `argsKey` changes;
 * `run` runs it again with the current arguments. The range is the shared
 * date range of the report store.
 */
export function usePageReport<A, R>(query: (args: A) => Promise<R>, args: A, argsKey: string) {
  const [state, setState] = useState<PageReportState<R>>({ data: null, loading: false, error: null });
  const runner = useRef<ReturnType<typeof latestRunner<A, R>> | null>(null);
  runner.current ??= latestRunner(query, (patch) => {
    setState((s) => ({ ...s, ...patch }));
  });
  const argsRef = useRef(args);
  const run = useCallback(() => runner.current?.run(argsRef.current) ?? Promise.resolve(), []);
  useEffect(() => {
    argsRef.current = args;
    void run();
    // Runs again only when the arguments really change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [argsKey, run]);
  useEffect(
    () => () => {
      runner.current?.cancel();
    },
    [],
  );
  return { ...state, run, range: useReportStore((s) => s.dateRange) };
}

/** The units a search box found apart from the lists on screen, for the term typed last. */
export function useDebouncedLookup<T>(text: string, lookup: (term: string) => Promise<T[]>, { delayMs, minLength, timers = REAL_TIMERS }: { delayMs: number; minLength: number; timers?: Timers }) {
  const [found, setFound] = useState<{ term: string; items: T[] }>({ term: '', items: [] });
  const box = useRef<ReturnType<typeof debouncedLookup<T>> | null>(null);
  box.current ??= debouncedLookup<T>({
    delayMs,
    minLength,
    lookup,
    timers,
    onResult: (term, items) => {
      setFound({ term, items });
    },
  });
  useEffect(() => {
    box.current?.type(text);
  }, [text]);
  useEffect(
    () => () => {
      box.current?.dispose();
    },
    [],
  );
  return found;
}
