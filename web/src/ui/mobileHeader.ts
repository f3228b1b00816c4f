/** The narrow header's state: a page's own title and back action, and the screen the pager shows. */
import { useCallback, useEffect } from 'react';
import { create } from 'zustand';

export interface MobileHeaderOverride {
  title: string;
  onBack: () => void;
}

interface MobileHeaderState {
  override: MobileHeaderOverride | null;
  setOverride: (override: MobileHeaderOverride | null) => void;
  swipeScreen: string | null;
  setSwipeScreen: (id: string | null) => void;
}

export const useMobileHeaderStore = create<MobileHeaderState>()((set) => ({
  override: null,
  setOverride: (override) => {
    set({ override });
  },
  swipeScreen: null,
  setSwipeScreen: (swipeScreen) => {
    set({ swipeScreen });
  },
}));

/** Publishes an element's height as a CSS variable on the page, for overlays placed around it. */
export function usePublishedHeight(variable: string): (el: HTMLElement | null) => void {
  return useCallback(
    (el: HTMLElement | null) => {
      const root = document.documentElement;
      if (!el) {
        root.style.removeProperty(variable);
        return;
      }
      const publish = () => {
        root.style.setProperty(variable, `${String(el.getBoundingClientRect().height)}px`);
      };
      publish();
      if (typeof ResizeObserver === 'undefined') return;
      const observer = new ResizeObserver(publish);
      observer.observe(el);
      return () => {
        observer.disconnect();
        root.style.removeProperty(variable);
      };
    },
    [variable],
  );
}

/** While the page is shown, the narrow header carries its title and back action; leaving takes them away. */
export function useHeaderOverride(title: string, onBack: () => void): void {
  const setOverride = useMobileHeaderStore((s) => s.setOverride);
  useEffect(() => {
    setOverride({ title, onBack });
    return () => {
      setOverride(null);
    };
  }, [title, onBack, setOverride]);
}
