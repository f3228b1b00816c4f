/**
 * The organisation store: this shop's membership, whether this device is
 * the business's main device, and the head-office login with the chosen
 * organisation's branches, people and invite codes.
 *
 * A session error (no token, or a 401 from the service) during the login's
 * calls ends the login: the token is cleared and the login part reset.
 * Every other failure is kept as the error's own text for the screen.
 */
import { create } from 'zustand';
import { listDevices } from './account';
import {
  clearOrgSessionToken,
  getMembership,
  getOrgSessionToken,
  getSessionUser,
  isSessionError,
  listOrganizationBranches,
  listOrganizationInvites,
  listOrganizationMembers,
  signInOrganization,
  signOutOrganization,
  type Membership,
  type Organization,
  type OrganizationBranchRecord,
  type OrganizationInvite,
  type OrganizationMember,
  type OrganizationUser,
} from './organization';

interface LoginPart {
  user: OrganizationUser | null;
  organizations: Organization[];
  activeOrganizationId: string | null;
  branches: OrganizationBranchRecord[];
  members: OrganizationMember[];
  invites: OrganizationInvite[];
  sessionError: string | null;
}

export interface OrganizationState extends LoginPart {
  membership: Membership | null;
  membershipLoading: boolean;
  membershipError: string | null;
  isPrimaryDevice: boolean | null;
  sessionLoading: boolean;
  detailLoading: boolean;
  loadMembership(silent?: boolean): Promise<void>;
  restoreSession(): Promise<void>;
  signIn(email: string, password: string): Promise<void>;
  signOut(): Promise<void>;
  adoptSession(user: OrganizationUser | null): Promise<void>;
  selectOrganization(id: string): Promise<void>;
  loadDetail(id: string, silent?: boolean): Promise<void>;
  reset(): void;
}

const EMPTY_LOGIN: LoginPart = {
  user: null,
  organizations: [],
  activeOrganizationId: null,
  branches: [],
  members: [],
  invites: [],
  sessionError: null,
};

const errorText = (err: unknown): string => (err instanceof Error ? err.message : String(err));

export const useOrganizationStore = create<OrganizationState>()((set, get) => {
  let membershipTicket = 0;

  /** A session error ends the login; anything else is shown. */
  async function failLogin(err: unknown): Promise<void> {
    if (isSessionError(err)) {
      await clearOrgSessionToken();
      set({ ...EMPTY_LOGIN });
    } else {
      set({ sessionError: errorText(err) });
    }
  }

  return {
    ...EMPTY_LOGIN,
    membership: null,
    membershipLoading: false,
    membershipError: null,
    isPrimaryDevice: null,
    sessionLoading: false,
    detailLoading: false,

    async loadMembership(silent = false) {
      // Loads overlap (a form's after its work, the tab's, a refresh): only the one asked last is drawn.
      const ticket = ++membershipTicket;
      const current = () => ticket === membershipTicket;
      if (!silent) set({ membershipLoading: true });
      set({ membershipError: null });
      try {
        const membership = await getMembership();
        if (!current()) return;
        set({ membership });
      } catch (err) {
        if (!current()) return;
        set({ membershipError: errorText(err) });
      }
      set({ membershipLoading: false });
      try {
        const { devices } = await listDevices();
        if (current()) set({ isPrimaryDevice: devices.find((d) => d.isCurrent)?.isPrimary === true });
      } catch {
        if (current()) set({ isPrimaryDevice: null });
      }
    },

    async restoreSession() {
      if (!(await getOrgSessionToken())) {
        set({ ...EMPTY_LOGIN, sessionLoading: false });
        return;
      }
      set({ sessionLoading: true });
      try {
        const { user, organizations } = await getSessionUser();
        const listed = organizations.map((o) => ({ ...o, branchCount: 0 }));
        const own = get().membership?.organization?.id;
        const chosen = listed.find((o) => o.id === own)?.id ?? listed[0]?.id ?? null;
        set({ user, organizations: listed, activeOrganizationId: chosen, sessionError: null });
        if (chosen) await get().loadDetail(chosen, true);
      } catch (err) {
        await failLogin(err);
      } finally {
        set({ sessionLoading: false });
      }
    },

    async signIn(email, password) {
      set({ sessionLoading: true, sessionError: null });
      try {
        const { user } = await signInOrganization(email, password);
        set({ user });
      } catch (err) {
        // A refused sign-in is the form's to show; no login had begun, so none ends.
        set({ sessionLoading: false });
        throw err;
      }
      await get().restoreSession();
    },

    async signOut() {
      await signOutOrganization();
      set({ ...EMPTY_LOGIN });
    },

    async adoptSession(user) {
      if (user) set({ user });
      await get().restoreSession();
    },

    async selectOrganization(id) {
      set({ activeOrganizationId: id });
      await get().loadDetail(id);
    },

    async loadDetail(id, silent = false) {
      if (!silent) set({ detailLoading: true });
      try {
        const [branches, members, invites] = await Promise.all([
          listOrganizationBranches(id),
          listOrganizationMembers(id),
          // Only owners and admins see codes; a refused or failed list shows none.
          listOrganizationInvites(id).catch((): OrganizationInvite[] => []),
        ]);
        // A later choice of organisation wins over this answer.
        if (get().activeOrganizationId !== id) return;
        set({ branches, members, invites, sessionError: null });
      } catch (err) {
        await failLogin(err);
      } finally {
        set({ detailLoading: false });
      }
    },

    reset() {
      // A load still on its way answers for what was there before.
      membershipTicket++;
      set({ ...EMPTY_LOGIN, membership: null, membershipLoading: false, membershipError: null, isPrimaryDevice: null });
    },
  };
});
