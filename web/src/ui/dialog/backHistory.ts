/**
 * Back closes the top-most modal surface instead of leaving the page: each
 * open surface pushes a marker entry (same address) and closes when a pop
 * lands below its marker. Closing any other way steps back over the marker
 * so it does not stay behind.
 */
import { createContext, useContext, useEffect, useRef } from 'react';

export const DIALOG_HISTORY_KEY = '__dialogId';
const MARKER_CLEANUP_MS = 150;

/** true, false, or "always" (also inside a URL dialog). */
export type BackHistoryMode = boolean | 'always';

// Grows for the page's lifetime; ids only grow, so a pop can tell which
// surfaces lie above the entry it landed on.
let markerCounter = 0;

/** Set by `DialogRoute`: a URL dialog already has its own history entry. */
export const InsideUrlDialogContext = createContext(false);

export function markerOf(state: unknown): number | undefined {
  if (typeof state !== 'object' || state === null) return undefined;
  const n = (state as Record<string, unknown>)[DIALOG_HISTORY_KEY];
  return typeof n === 'number' ? n : undefined;
}

function markerState(base: object, n: number, mark: string | undefined): object {
  return mark ? { ...base, [DIALOG_HISTORY_KEY]: n, [mark]: true } : { ...base, [DIALOG_HISTORY_KEY]: n };
}

function pushMarker(n: number, mark: string | undefined): void {
  const current: unknown = window.history.state;
  // The router's own keys stay beside the marker, so landing on it again
  // (Forward) still gives the page its navigation state.
  const base = typeof current === 'object' && current !== null ? current : {};
  window.history.pushState(markerState(base, n, mark), '');
}

// The marker of a surface closed a moment ago whose step back has not been
// asked for yet. A surface opening meanwhile takes that entry over: pushed
// above it, the closed one's marker would no longer be on top when its step
// came due, and would stay behind in the history for good.
interface PendingCleanup {
  n: number;
  mark: string | undefined;
  timer: ReturnType<typeof setTimeout>;
}
let pendingCleanup: PendingCleanup | null = null;

// Steps back still to come: a closed surface's, not yet asked for, and the
// one on its way. While any is, <html> carries data-history-pending, so
// whoever drives the page (the browser tests) can wait for history to settle
// instead of guessing how long that takes.
const cleanupTimers = new Set<ReturnType<typeof setTimeout>>();
function showHistoryPending(): void {
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  const pending = cleanupTimers.size > 0 || stepInFlight !== null;
  if (pending !== root.hasAttribute('data-history-pending')) root.toggleAttribute('data-history-pending', pending);
}
function dropCleanup(timer: ReturnType<typeof setTimeout> | undefined): void {
  if (timer === undefined) return;
  clearTimeout(timer);
  cleanupTimers.delete(timer);
  showHistoryPending();
}

function takeOverPending(n: number, mark: string | undefined): boolean {
  const pending = pendingCleanup;
  if (!pending || markerOf(window.history.state) !== pending.n) return false;
  pendingCleanup = null;
  dropCleanup(pending.timer);
  const current = window.history.state as Record<string, unknown>;
  const base = Object.fromEntries(Object.entries(current).filter(([key]) => key !== DIALOG_HISTORY_KEY && key !== pending.mark));
  window.history.replaceState(markerState(base, n, mark), '');
  return true;
}

// A step back lands a while after it is asked for (and a push made before
// it lands can cancel it, or be stepped off with it), so surfaces opening
// meanwhile wait for it; one that never lands stops the wait soon.
let stepInFlight: Promise<void> | null = null;
const STEP_WAIT_LIMIT_MS = 500;

function stepBackOver(): void {
  const landed = new Promise<void>((resolve) => {
    const finish = () => {
      window.removeEventListener('popstate', finish);
      clearTimeout(limit);
      if (stepInFlight === landed) stepInFlight = null;
      resolve();
      // After the pop's own listeners (a surface closing) have run.
      setTimeout(showHistoryPending, 0);
    };
    window.addEventListener('popstate', finish);
    const limit = setTimeout(finish, STEP_WAIT_LIMIT_MS);
  });
  stepInFlight = landed;
  showHistoryPending();
  window.history.back();
}

interface MarkerRef {
  n: number;
  cleanup: ReturnType<typeof setTimeout> | undefined;
}

/**
 * Takes part in back-history while `open`; `requestClose` is called (always
 * the latest one) when Back pops below this surface's marker. `mark` names
 * the entry too (a key set to true), for surfaces that are not dialogs.
 */
export function useBackHistory(open: boolean, mode: BackHistoryMode, requestClose: () => void, mark?: string): void {
  const insideUrlDialog = useContext(InsideUrlDialogContext);
  const takesPart = mode === 'always' || (mode && !insideUrlDialog);
  const closeRef = useRef(requestClose);
  const marker = useRef<MarkerRef | null>(null);

  useEffect(() => {
    closeRef.current = requestClose;
  });

  useEffect(() => {
    if (!open || !takesPart || typeof window === 'undefined') return;
    let disposed = false;
    let teardown: (() => void) | undefined;
    const begin = () => {
      if (!disposed) teardown = takePart();
    };
    // A marker pushed while a closed surface's step back is on its way would
    // be stepped off by it (or cancel it): wait for the step to land.
    if (stepInFlight) void stepInFlight.then(begin);
    else begin();
    return () => {
      disposed = true;
      teardown?.();
    };

    function takePart(): () => void {
      let n: number;
      const previous = marker.current;
      if (previous?.cleanup !== undefined && markerOf(window.history.state) === previous.n) {
        // Reopened before the old marker was stepped over: keep using it.
        if (pendingCleanup?.timer === previous.cleanup) pendingCleanup = null;
        dropCleanup(previous.cleanup);
        n = previous.n;
      } else {
        markerCounter += 1;
        n = markerCounter;
        if (!takeOverPending(n, mark)) pushMarker(n, mark);
      }
      const mine: MarkerRef = { n, cleanup: undefined };
      marker.current = mine;
      let poppedBelow = false;

      const onPop = (event: PopStateEvent) => {
        const landed = markerOf(event.state);
        if (landed === undefined || landed < n) {
          poppedBelow = true;
          closeRef.current();
        }
      };
      window.addEventListener('popstate', onPop);

      return () => {
        window.removeEventListener('popstate', onPop);
        if (poppedBelow || markerOf(window.history.state) !== n) return;
        // Closed by a button, Escape, an outside click or the owner. The delay
        // lets a navigation started by the closing action replace the marker first.
        const timer = setTimeout(() => {
          mine.cleanup = undefined;
          cleanupTimers.delete(timer);
          if (pendingCleanup?.timer === timer) pendingCleanup = null;
          // The page may be gone by now (a torn-down test document).
          if (typeof window === 'undefined') return;
          if (markerOf(window.history.state) === n) stepBackOver();
          showHistoryPending();
        }, MARKER_CLEANUP_MS);
        mine.cleanup = timer;
        cleanupTimers.add(timer);
        pendingCleanup = { n, mark, timer };
        showHistoryPending();
      };
    }
  }, [open, takesPart, mark]);
}
