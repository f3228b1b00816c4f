/**
 * Who is signed in on this page. Sign-in itself (PIN check, lockouts, the
 * counter's server session) writes here; everything else reads.
 */
import { create } from 'zustand';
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

export const useAuthStore = create<AuthState>()((set) => ({
  currentUser: null,
  isAuthenticated: false,
  signIn: (user) => {
    set({ currentUser: user, isAuthenticated: true });
  },
  logout: () => {
    set({ currentUser: null, isAuthenticated: false });
  },
}));

// Permission checks everywhere read the signed-in user from here.
setSignedInUserSource({
  current: () => useAuthStore.getState().currentUser,
  subscribe: (listener) => useAuthStore.subscribe(listener),
  refresh: () => {
    const user = useAuthStore.getState().currentUser;
    if (user) useAuthStore.setState({ currentUser: { ...user } });
  },
});
