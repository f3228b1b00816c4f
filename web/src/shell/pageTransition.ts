/**
 * The wide layout's change between screens: when the screen id changes, the
 * content panel fades in from opacity 0 and 99 % scale over 0.18 s with the
 * standard easing. The page itself is not remounted (the page host keeps it),
 * so the panel animates rather than a keyed wrapper. Nothing moves for a user
 * who prefers reduced motion, on the first screen, or where the element
 * cannot animate (jsdom).
 */
import { useEffect, useRef } from 'react';

export const PAGE_TRANSITION_MS = 180;
export const PAGE_TRANSITION_EASING = 'cubic-bezier(0.4, 0, 0.2, 1)';

function reducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/** A ref for the panel; `screenId` null (the narrow layout) animates nothing. */
export function usePageTransition<T extends HTMLElement>(screenId: string | null) {
  const ref = useRef<T>(null);
  const shown = useRef<string | null>(null);
  useEffect(() => {
    const el = ref.current;
    const was = shown.current;
    shown.current = screenId;
    if (!el || screenId === null || was === null || was === screenId || reducedMotion()) return;
    if (typeof el.animate !== 'function') return;
    el.dataset.pageTransition = 'entering';
    const animation = el.animate(
      [
        { opacity: 0, transform: 'scale(0.99)' },
        { opacity: 1, transform: 'scale(1)' },
      ],
      { duration: PAGE_TRANSITION_MS, easing: PAGE_TRANSITION_EASING },
    );
    const done = () => {
      delete el.dataset.pageTransition;
    };
    animation.addEventListener('finish', done);
    animation.addEventListener('cancel', done);
    return () => {
      animation.cancel();
    };
  }, [screenId]);
  return ref;
}
