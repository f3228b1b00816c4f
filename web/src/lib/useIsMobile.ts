import { useSyncExternalStore } from 'react';

/** Narrower than 768 pixels. */
export const MOBILE_QUERY = '(max-width: 767px)';

function query(): MediaQueryList | undefined {
  return typeof window === 'undefined' || typeof window.matchMedia !== 'function' ? undefined : window.matchMedia(MOBILE_QUERY);
}

function subscribe(onChange: () => void): () => void {
  const mq = query();
  if (!mq) return () => undefined;
  mq.addEventListener('change', onChange);
  return () => {
    mq.removeEventListener('change', onChange);
  };
}

const snapshot = () => query()?.matches ?? false;

/** True while the viewport is narrower than 768 pixels; right on the first render. */
export function useIsMobile(): boolean {
  return useSyncExternalStore(subscribe, snapshot, () => false);
}
