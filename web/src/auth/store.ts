/**
 * Who is signed in on this page. Sign-in itself (PIN check, lockouts, the
 * counter's server session) writes here; everything else reads.
 *
 * The state lives in the window session's storage, so a reload keeps the
 * user signed in and a new window starts signed out; in a branch that
 * storage is the branch's own, so each shop has its own signed-in user.
 * The PIN hash never enters this state: whatever can read the storage must
 * not get something to guess five digits against.
 */
import { create } from 'zustand';
import { createJSONStorage, persist, type StateStorage } from 'zustand/middleware';
import { setSignedInUserSource } from '../access/currentUser';
import { userHasPermission } from '../access/permissions';
import type { UserRow } from '../access/users';
// The workspace module installs the storage isolation when it loads; the
// session is read only after that, under the right shop's prefix.
import '../workspace/workspaces';
import { readSessionKey, removeSessionKey, writeSessionKey } from '../workspace/storage';

export const AUTH_STORAGE_KEY = 'auth-storage';

/** A user row without its PIN hash; id, name and role are all a screen may rely on. */
export type SignedInUser = { id: string; name: string; role: string } & Partial<Omit<UserRow, 'id' | 'name' | 'role' | 'pin_hash'>>;

interface AuthState {
  currentUser: SignedInUser | null;
  isAuthenticated: boolean;
  login(user: SignedInUser | UserRow): void;
  /** The same as `login`, for the shell's older callers. */
  signIn(user: SignedInUser | UserRow): void;
  logout(): void;
  updateCurrentUser(user: SignedInUser | UserRow): void;
  can(permission: string): boolean;
}

/** Drops the PIN hash (and anything else that is not a plain value). */
export function toSignedInUser(user: SignedInUser | UserRow): SignedInUser {
  const { pin_hash: _hash, ...rest } = user as UserRow;
  return { ...rest };
}

const logoutHooks = new Set<() => void>();

/** Work that signing out must undo (the counter's open shift, for one); answers the removal. */
export function onSignOut(hook: () => void): () => void {
  logoutHooks.add(hook);
  return () => logoutHooks.delete(hook);
}

// Read on every call: the storage may be replaced by the workspace's wrapper.
const sessionState: StateStorage = {
  getItem: (name) => readSessionKey(name),
  setItem: (name, value) => {
    writeSessionKey(name, value);
  },
  removeItem: (name) => {
    removeSessionKey(name);
  },
};

export const useAuthStore = create<AuthState>()(
  persist(
    (set, get) => ({
      currentUser: null,
      isAuthenticated: false,
      login: (user) => {
        set({ currentUser: toSignedInUser(user), isAuthenticated: true });
      },
      signIn: (user) => {
        get().login(user);
      },
      logout: () => {
        set({ currentUser: null, isAuthenticated: false });
        for (const hook of logoutHooks) {
          try {
            hook();
          } catch (err) {
            console.warn('[auth] sign-out step failed:', err);
          }
        }
      },
      updateCurrentUser: (user) => {
        set({ currentUser: toSignedInUser(user) });
      },
      can: (permission) => userHasPermission(get().currentUser, permission),
    }),
    {
      name: AUTH_STORAGE_KEY,
      storage: createJSONStorage(() => sessionState),
      partialize: (s) => ({ currentUser: s.currentUser, isAuthenticated: s.isAuthenticated }),
      // A stored record is taken only whole and only without a hash in it.
      merge: (persisted, current) => {
        const p = persisted as Partial<Pick<AuthState, 'currentUser' | 'isAuthenticated'>> | undefined;
        const user = p?.currentUser;
        if (!p?.isAuthenticated || !user || typeof user.id !== 'string' || typeof user.role !== 'string') return current;
        return { ...current, currentUser: toSignedInUser(user), isAuthenticated: true };
      },
    },
  ),
);

export function getCurrentUserId(): string | null {
  return useAuthStore.getState().currentUser?.id ?? null;
}

// Permission checks everywhere read the signed-in user from here.
setSignedInUserSource({
  current: () => useAuthStore.getState().currentUser,
  subscribe: (listener) => useAuthStore.subscribe(listener),
  refresh: () => {
    const user = useAuthStore.getState().currentUser;
    if (user) useAuthStore.setState({ currentUser: { ...user } });
  },
});
