/** The narrow header's state: a page's own title and back action, and the screen the pager shows. */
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
