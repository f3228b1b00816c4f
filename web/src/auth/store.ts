/**
 * Who is signed in on this page. Sign-in itself (PIN check, lockouts, the
 * counter's server session) writes here; everything else reads. The state
 * lives in the window session's storage: a reload keeps the user signed in,
 * a new window starts signed out.
 */
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { setSignedInUserSource } from '../access/currentUser';

export interface SignedInUser {
  id: string;
  name: string;
  role: string;
}

interface AuthState {
  currentUser: SignedInUser | null;
  isAuthenticated: boolean;
  signIn(user: SignedInUser): void;
  logout(): void;
}

export const AUTH_STORAGE_KEY = 'auth-storage';

export const useAuthStore = create<AuthState>()(
  persist(
    (set) => ({
      currentUser: null,
      isAuthenticated: false,
      signIn: (user) => {
        set({ currentUser: { id: user.id, name: user.name, role: user.role }, isAuthenticated: true });
      },
      logout: () => {
        set({ currentUser: null, isAuthenticated: false });
      },
    }),
    {
      name: AUTH_STORAGE_KEY,
      storage: createJSONStorage(() => sessionStorage),
      partialize: (s) => ({ currentUser: s.currentUser, isAuthenticated: s.isAuthenticated }),
      // A stored record is taken only whole.
      merge: (persisted, current) => {
        const p = persisted as Partial<Pick<AuthState, 'currentUser' | 'isAuthenticated'>> | undefined;
        const user = p?.currentUser;
        if (!p?.isAuthenticated || !user || typeof user.id !== 'string' || typeof user.role !== 'string' || typeof user.name !== 'string') return current;
        return { ...current, currentUser: { id: user.id, name: user.name, role: user.role }, isAuthenticated: true };
      },
    },
  ),
);

// Permission checks everywhere read the signed-in user from here.
setSignedInUserSource({
  current: () => useAuthStore.getState().currentUser,
  subscribe: (listener) => useAuthStore.subscribe(listener),
  refresh: () => {
    const user = useAuthStore.getState().currentUser;
    if (user) useAuthStore.setState({ currentUser: { ...user } });
  },
});
