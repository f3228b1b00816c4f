/**
 * The reports that keep their result in page state (buyers, serial units,
 * the controlled register) and the serial lookup: only the answer of the
 * latest run (or typed term) is shown. Every run takes a ticket; an answer
 * lands only while its ticket is still the newest, so a slower earlier run
 * never overwrites a newer one. The lookup waits until typing has stopped
 * for its delay and looks up only from its minimum length. Timers are
 * handed in, so tests drive them without waiting. No React here; the hooks
 * over these live in `usePageReport.ts`.
 */
import { translate } from '../../i18n';
import { REAL_TIMERS, type Timers } from '../../lib/timers';

/** Tickets for runs: `take` gives a check that stays true only until the next `take` or `cancel`. */
export function latestTickets() {
  let newest = 0;
  return {
    take(): () => boolean {
      const mine = ++newest;
      return () => mine === newest;
    },
    /** Makes every ticket taken so far stale (the page closed, or its inputs changed). */
    cancel(): void {
      newest += 1;
    },
  };
}

export interface PageReportState<R> {
  data: R | null;
  loading: boolean;
  error: string | null;
}

/** The text a page-state report shows for a failure: the error's message, else its text. */
export function pageErrorText(err: unknown): string {
  if (err instanceof Error) return err.message || String(err);
  const text = typeof err === 'string' ? err : String(err);
  return text || translate('reports.loadFailed');
}

/**
 * Runs a page's query and reports each state change; an answer of a run
 * that is no longer the latest is dropped. The data of the previous answer
 * stays on screen while a new run loads.
 */
export function latestRunner<A, R>(query: (args: A) => Promise<R>, onState: (patch: Partial<PageReportState<R>>) => void) {
  const tickets = latestTickets();
  return {
    async run(args: A): Promise<void> {
      const current = tickets.take();
      onState({ loading: true, error: null });
      try {
        const data = await query(args);
        if (current()) onState({ data, loading: false });
      } catch (err) {
        if (current()) onState({ loading: false, error: pageErrorText(err) });
      }
    },
    cancel: (): void => {
      tickets.cancel();
    },
  };
}

export { REAL_TIMERS, type Timers };

export interface DebouncedLookupOptions<T> {
  delayMs: number;
  minLength: number;
  lookup: (term: string) => Promise<T[]>;
  /** The answer for the term last typed; an empty list for a term too short (at once, without a lookup). */
  onResult: (term: string, found: T[]) => void;
  timers?: Timers;
}

/**
 * The lookup behind a search box: `type` each new text; a text of at least
 * `minLength` characters (trimmed) is looked up `delayMs` after the last
 * `type`, and only the answer for the latest text is handed on. A failed
 * lookup counts as nothing found.
 */
export function debouncedLookup<T>({ delayMs, minLength, lookup, onResult, timers = REAL_TIMERS }: DebouncedLookupOptions<T>) {
  const tickets = latestTickets();
  let pending: unknown = null;
  const stopTimer = () => {
    if (pending !== null) timers.clearTimeout(pending);
    pending = null;
  };
  return {
    type(text: string): void {
      stopTimer();
      const term = text.trim();
      const current = tickets.take();
      if (term.length < minLength) {
        onResult(term, []);
        return;
      }
      pending = timers.setTimeout(() => {
        pending = null;
        lookup(term).then(
          (found) => {
            if (current()) onResult(term, found);
          },
          () => {
            if (current()) onResult(term, []);
          },
        );
      }, delayMs);
    },
    dispose(): void {
      stopTimer();
      tickets.cancel();
    },
  };
}
