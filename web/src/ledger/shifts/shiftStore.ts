/**
 * The signed-in cashier's open shift, as the counter and the shift panels
 * see it. It is a database row, so it survives sign-outs and restarts and is
 * simply looked up again.
 */
import { create } from 'zustand';
import { useAuthStore } from '../../auth/store';
import { getActiveShift, type Shift } from './shifts';

interface ShiftState {
  activeShift: Shift | null;
  isLoading: boolean;
  setActiveShift: (shift: Shift | null) => void;
  loadActiveShift: (userId: string) => Promise<void>;
}

// Only the newest lookup may set the shift: an answer for an earlier user is dropped.
let lookup = 0;

export const useShiftStore = create<ShiftState>()((set) => ({
  activeShift: null,
  isLoading: false,
  setActiveShift: (shift) => {
    lookup += 1;
    set({ activeShift: shift, isLoading: false });
  },
  loadActiveShift: async (userId) => {
    const mine = ++lookup;
    set({ isLoading: true });
    let shift: Shift | null = null;
    try {
      shift = await getActiveShift(userId);
    } catch (err) {
      console.error('Failed to load active shift:', err);
    }
    if (mine === lookup) set({ activeShift: shift, isLoading: false });
  },
}));

/**
 * Follows the signed-in user: their shift is looked up on every change of
 * user, and cleared while nobody is signed in. Answers the unsubscribe.
 */
export function trackSignedInShift(): () => void {
  let userId: string | null = null;
  const follow = () => {
    const next = useAuthStore.getState().currentUser?.id ?? null;
    if (next === userId) return;
    userId = next;
    if (next) void useShiftStore.getState().loadActiveShift(next);
    else useShiftStore.getState().setActiveShift(null);
  };
  follow();
  return useAuthStore.subscribe(follow);
}

/** The shift row, as the frame's close and sign-out questions read it. */
export type ShiftRow = Shift;
