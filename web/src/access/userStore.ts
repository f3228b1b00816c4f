/** The staff register as the users page sees it. */
import { create } from 'zustand';
import { createUser, deleteUser, getAllUsers, getUserById, updateUser, type CreateUserInput, type UserPatch, type UserRow } from './users';

interface UserState {
  /** Every staff row, newest first. */
  users: UserRow[];
  loading: boolean;
  getUser(id: string): UserRow | null;
  ensureUserLoaded(id: string): Promise<UserRow | null>;
  fetchUsers(): Promise<void>;
  addUser(input: CreateUserInput): Promise<UserRow>;
  editUser(id: string, patch: UserPatch): Promise<void>;
  removeUser(id: string): Promise<void>;
}

export const useUserStore = create<UserState>()((set, get) => ({
  users: [],
  loading: false,
  getUser: (id) => get().users.find((user) => user.id === id) ?? null,
  ensureUserLoaded: async (id) => {
    const listed = get().getUser(id);
    if (listed) return listed;
    const found = await getUserById(id);
    if (found) set({ users: [found, ...get().users.filter((user) => user.id !== id)] });
    return found;
  },
  fetchUsers: async () => {
    set({ loading: true });
    try {
      set({ users: await getAllUsers() });
    } finally {
      set({ loading: false });
    }
  },
  addUser: async (input) => {
    const user = await createUser(input);
    set({ users: [user, ...get().users.filter((other) => other.id !== user.id)] });
    return user;
  },
  editUser: async (id, patch) => {
    await updateUser(id, patch);
    await get().fetchUsers();
  },
  removeUser: async (id) => {
    await deleteUser(id);
    set({ users: get().users.filter((user) => user.id !== id) });
  },
}));
