/**
 * The roles as the screens see them. Every change reloads the registry and
 * then pokes the signed-in user, so that views depending on its
 * permissions re-evaluate.
 */
import { create } from 'zustand';
import { refreshCurrentUser } from './currentUser';
import { createRole, deleteRole, getLoadedRoles, loadRoleRegistry, updateRole, type Role, type RoleInput, type RolePatch } from './roles';

interface RoleState {
  /** Active roles only. */
  roles: Role[];
  loading: boolean;
  loaded: boolean;
  getRole(id: string): Role | null;
  getRoleByKey(key: string): Role | null;
  fetchRoles(): Promise<void>;
  addRole(input: RoleInput): Promise<Role>;
  editRole(id: string, patch: RolePatch): Promise<void>;
  removeRole(id: string): Promise<void>;
}

export const useRoleStore = create<RoleState>()((set, get) => {
  /** The service has just reloaded the registry; the store shows that list. */
  const takeLoaded = () => {
    set({ roles: getLoadedRoles(), loaded: true });
    refreshCurrentUser();
  };
  return {
    roles: [],
    loading: false,
    loaded: false,
    getRole: (id) => get().roles.find((role) => role.id === id) ?? null,
    getRoleByKey: (key) => get().roles.find((role) => role.key === key) ?? null,
    fetchRoles: async () => {
      set({ loading: true });
      try {
        const roles = await loadRoleRegistry();
        set({ roles, loaded: true });
      } catch (err) {
        console.warn('[roles] fetchRoles failed:', err);
      } finally {
        set({ loading: false });
        refreshCurrentUser();
      }
    },
    addRole: async (input) => {
      const role = await createRole(input);
      takeLoaded();
      return role;
    },
    editRole: async (id, patch) => {
      await updateRole(id, patch);
      takeLoaded();
    },
    removeRole: async (id) => {
      await deleteRole(id);
      takeLoaded();
    },
  };
});
