/**
 * The branches store: the shops of this device's organisation beside the
 * workspaces this device holds, as the organisation tab and the branch
 * picker show them, and the add, remove and open actions on them.
 *
 * The account service's part of the state is cached for 30 minutes in
 * "quillmer-branches-cache" ({at, data}); a load that is not forced uses a
 * valid cache entry instead of asking the service. Loads are single-flight:
 * a call while one runs shares it.
 */
import { create } from 'zustand';
import { getBusinessId } from '../data/identity';
import { translate } from '../i18n/lookup';
import { readKey, writeKey } from '../workspace/storage';
import {
  getActiveWorkspaceId,
  getWorkspaces,
  loadWorkspaces,
  switchBlockedBy,
  switchWorkspace,
  type SwitchBlockReason,
  type Workspace,
} from '../workspace/workspaces';
import { listDevices } from './account';
import { attachBranch, detachBranch } from './branches';
import { syncEnv } from './env';
import { getMembership, listOrganizationBranches, listOrganizations, type OrganizationBranchRecord, type OrganizationRole } from './organization';

export const BRANCHES_CACHE_KEY = 'quillmer-branches-cache';
export const BRANCHES_CACHE_TTL_MS = 1_800_000;

/** The part of the state that comes from the account service, and is cached. */
export interface BranchesServerPart {
  branches: OrganizationBranchRecord[];
  organizationId: string | null;
  orgRole: OrganizationRole | null;
  isHeadquarters: boolean;
  isPrimaryDevice: boolean | null;
}

export interface BranchesState extends BranchesServerPart {
  workspaces: Workspace[];
  activeId: string;
  ownBusinessId: string;
  loading: boolean;
  busyId: string | null;
  error: string | null;
  loadedOnce: boolean;
  load(force?: boolean): Promise<void>;
  add(branch: OrganizationBranchRecord): Promise<void>;
  remove(workspaceId: string): Promise<void>;
  /** The reason the switch is refused, or null once it is under way. */
  open(workspaceId: string): SwitchBlockReason | null;
  reset(): void;
}

const EMPTY_SERVER_PART: BranchesServerPart = {
  branches: [],
  organizationId: null,
  orgRole: null,
  isHeadquarters: false,
  isPrimaryDevice: null,
};

const errorText = (err: unknown): string => (err instanceof Error ? err.message : String(err));

/** The cached server part, or null when absent, unreadable or older than 30 minutes (either way). */
export function readBranchesCache(now: number = syncEnv.now()): BranchesServerPart | null {
  const text = readKey(BRANCHES_CACHE_KEY);
  if (!text) return null;
  try {
    const parsed = JSON.parse(text) as { at?: unknown; data?: unknown };
    if (typeof parsed.at !== 'number' || !parsed.data || typeof parsed.data !== 'object') return null;
    // An entry from a clock that has since moved back is as stale as an old one.
    if (Math.abs(now - parsed.at) > BRANCHES_CACHE_TTL_MS) return null;
    return { ...EMPTY_SERVER_PART, ...(parsed.data as Partial<BranchesServerPart>) };
  } catch {
    return null;
  }
}

function writeBranchesCache(data: BranchesServerPart): void {
  writeKey(BRANCHES_CACHE_KEY, JSON.stringify({ at: syncEnv.now(), data }));
}

async function fetchServerPart(): Promise<BranchesServerPart> {
  const membership = await getMembership().catch(() => null);
  const org = membership?.organization ?? null;
  let orgRole: OrganizationRole | null = null;
  let branches: OrganizationBranchRecord[] = [];
  if (org) {
    const organizations = await listOrganizations().catch(() => []);
    orgRole = organizations.find((o) => o.id === org.id)?.role ?? null;
    branches = await listOrganizationBranches(org.id);
  }
  const isPrimaryDevice = await listDevices().then(
    ({ devices }) => devices.find((d) => d.isCurrent)?.isPrimary === true,
    () => null,
  );
  return { branches, organizationId: org?.id ?? null, orgRole, isHeadquarters: membership?.isHeadquarters === true, isPrimaryDevice };
}

let pending: Promise<void> | null = null;

export const useBranchesStore = create<BranchesState>()((set, get) => ({
  ...EMPTY_SERVER_PART,
  workspaces: [],
  activeId: getActiveWorkspaceId(),
  ownBusinessId: '',
  loading: false,
  busyId: null,
  error: null,
  loadedOnce: false,

  load(force = false) {
    if (pending) return pending;
    if (!force && get().loadedOnce) return Promise.resolve();
    pending = (async () => {
      set({ loading: true, error: null });
      try {
        const workspaces = await loadWorkspaces();
        const ownBusinessId = await getBusinessId().catch(() => '');
        set({ workspaces, activeId: getActiveWorkspaceId(), ownBusinessId });
        const cached = force ? null : readBranchesCache();
        if (cached) {
          set({ ...cached, loadedOnce: true });
          return;
        }
        const part = await fetchServerPart();
        set({ ...part, loadedOnce: true });
        writeBranchesCache(part);
      } catch (err) {
        set({ error: errorText(err) });
      } finally {
        set({ loading: false });
        pending = null;
      }
    })();
    return pending;
  },

  async add(branch) {
    const organizationId = get().organizationId;
    if (!organizationId) {
      set({ error: translate('branches.blockedNoOrganization') });
      return;
    }
    set({ busyId: branch.businessId, error: null });
    try {
      // On success the page reloads into the new branch.
      await attachBranch({ businessId: branch.businessId, name: branch.businessName, organizationId });
    } catch (err) {
      set({ error: errorText(err), busyId: null });
    }
  },

  async remove(workspaceId) {
    set({ busyId: workspaceId, error: null });
    try {
      await detachBranch(workspaceId);
      set({ workspaces: getWorkspaces() });
    } catch (err) {
      set({ error: errorText(err), workspaces: getWorkspaces() });
    } finally {
      set({ busyId: null });
    }
  },

  open(workspaceId) {
    const reason = switchBlockedBy(workspaceId);
    if (reason) return reason;
    try {
      switchWorkspace(workspaceId);
    } catch (err) {
      set({ error: errorText(err) });
    }
    return null;
  },

  reset() {
    set({ ...EMPTY_SERVER_PART, workspaces: [], ownBusinessId: '', loading: false, busyId: null, error: null, loadedOnce: false });
  },
}));

/** The organisation's shops for the branch picker; a failed load reaches it as its error. */
export async function loadOrganisationBranches(): Promise<OrganizationBranchRecord[]> {
  const store = useBranchesStore.getState();
  await store.load();
  const { error, branches } = useBranchesStore.getState();
  if (error) throw new Error(error);
  return branches;
}
