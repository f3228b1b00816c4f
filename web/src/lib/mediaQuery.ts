import { useSyncExternalStore } from 'react';

/** The platform asks for as little movement as possible. */
export const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)';

interface Watcher {
  subscribe: (onChange: () => void) => () => void;
  snapshot: () => boolean;
}

const watchers = new Map<string, Watcher>();

function listFor(query: string): MediaQueryList | undefined {
  return typeof window === 'undefined' || typeof window.matchMedia !== 'function' ? undefined : window.matchMedia(query);
}

// One pair of functions per query, so that React sees the same subscription on every render.
function watcherFor(query: string): Watcher {
  let watcher = watchers.get(query);
  if (!watcher) {
    watcher = {
      subscribe: (onChange) => {
        const mq = listFor(query);
        if (!mq) return () => undefined;
        mq.addEventListener('change', onChange);
        return () => {
          mq.removeEventListener('change', onChange);
        };
      },
      snapshot: () => listFor(query)?.matches ?? false,
    };
    watchers.set(query, watcher);
  }
  return watcher;
}

/** Whether the media query matches now; right on the first render, false where there is no window. */
export function useMediaQuery(query: string): boolean {
  const { subscribe, snapshot } = watcherFor(query);
  return useSyncExternalStore(subscribe, snapshot, () => false);
}

/** True while the platform asks for reduced motion: figures then take their new value at once. */
export function usePrefersReducedMotion(): boolean {
  return useMediaQuery(REDUCED_MOTION_QUERY);
}
