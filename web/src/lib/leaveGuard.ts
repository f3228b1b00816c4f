/**
 * Editors with unsaved changes ask before they are left, whether through the
 * back button (a history marker entry catches it) or through in-app
 * navigation (the newest guard is the one navigation gate).
 */
import { useCallback, useEffect, useRef, useState } from 'react';

export const LEAVE_GUARD_STATE = '__leaveGuard';
const LEAVE_FALLBACK_MS = 150;

type Action = () => void;

interface NavGate {
  dirty(): boolean;
  leaving(): boolean;
  hold(action: Action): void;
}

let guardCounter = 0;
const guardStack: number[] = [];
let gate: NavGate | null = null;

function stateGuard(state: unknown): number | undefined {
  if (typeof state !== 'object' || state === null) return undefined;
  const n = (state as Record<string, unknown>)[LEAVE_GUARD_STATE];
  return typeof n === 'number' ? n : undefined;
}

function pushMarker(n: number): void {
  const current: unknown = window.history.state;
  const base = typeof current === 'object' && current !== null ? current : {};
  window.history.pushState({ ...base, [LEAVE_GUARD_STATE]: n }, '');
}

export interface LeaveGuardOptions {
  /** Also intercept navigation through `useGuardedNavigate` (default true). */
  navGate?: boolean;
}

export interface LeaveGuard {
  /** A confirmation should be shown. */
  asking: boolean;
  request(action: Action): void;
  dismiss(): void;
  discard(): void;
  leave(action: Action): void;
  take(): Action | null;
}

export function useLeaveGuard(dirty: boolean, onBack: Action, options: LeaveGuardOptions = {}): LeaveGuard {
  const useGate = options.navGate ?? true;
  const [asking, setAsking] = useState(false);
  const pending = useRef<Action | null>(null);
  const leavingRef = useRef(false);
  const numberRef = useRef<number | null>(null);
  const dirtyRef = useRef(dirty);
  const onBackRef = useRef(onBack);

  useEffect(() => {
    dirtyRef.current = dirty;
    onBackRef.current = onBack;
  });

  const leave = useCallback((action: Action) => {
    leavingRef.current = true;
    const n = numberRef.current;
    if (n === null || stateGuard(window.history.state) !== n) {
      action();
      return;
    }
    // Step back over our marker first, so the action starts from the page's own entry.
    let ran = false;
    const runOnce = () => {
      if (ran) return;
      ran = true;
      window.removeEventListener('popstate', runOnce);
      clearTimeout(timer);
      action();
    };
    const timer = setTimeout(runOnce, LEAVE_FALLBACK_MS);
    window.addEventListener('popstate', runOnce);
    window.history.back();
  }, []);

  useEffect(() => {
    if (!dirty) return;
    guardCounter += 1;
    const n = guardCounter;
    numberRef.current = n;
    leavingRef.current = false;
    pushMarker(n);
    guardStack.push(n);
    const onPop = (event: PopStateEvent) => {
      if (stateGuard(event.state) === n || leavingRef.current) return;
      if (guardStack[guardStack.length - 1] !== n) return;
      pushMarker(n);
      pending.current = () => {
        onBackRef.current();
      };
      setAsking(true);
    };
    window.addEventListener('popstate', onPop);
    return () => {
      window.removeEventListener('popstate', onPop);
      const at = guardStack.lastIndexOf(n);
      if (at >= 0) guardStack.splice(at, 1);
    };
  }, [dirty]);

  useEffect(() => {
    if (!useGate) return;
    const mine: NavGate = {
      dirty: () => dirtyRef.current,
      leaving: () => leavingRef.current,
      hold(action) {
        pending.current = action;
        setAsking(true);
      },
    };
    gate = mine;
    return () => {
      if (gate === mine) gate = null;
    };
  }, [useGate]);

  const request = useCallback((action: Action) => {
    if (!dirtyRef.current) {
      action();
      return;
    }
    pending.current = action;
    setAsking(true);
  }, []);

  const dismiss = useCallback(() => {
    pending.current = null;
    setAsking(false);
  }, []);

  const discard = useCallback(() => {
    setAsking(false);
    const action = pending.current;
    pending.current = null;
    if (action) leave(action);
  }, [leave]);

  const take = useCallback(() => {
    const action = pending.current;
    pending.current = null;
    setAsking(false);
    return action;
  }, []);

  return { asking, request, dismiss, discard, leave, take };
}

/** Offers a navigation to the active guard; runs it when nothing holds it. */
export function guardNavigation(action: Action): void {
  const current = gate;
  if (!current || !current.dirty() || current.leaving()) {
    action();
    return;
  }
  current.hold(action);
}

/**
 * Wraps the router's navigate function so a dirty editor asks first. The
 * shell passes the router's own navigate (e.g. react-router's `useNavigate()`).
 */
export function useGuardedNavigate<A extends unknown[]>(navigate: (...args: A) => void): (...args: A) => void {
  return useCallback(
    (...args: A) => {
      guardNavigation(() => {
        navigate(...args);
      });
    },
    [navigate],
  );
}
