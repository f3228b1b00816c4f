/**
 * The rows of the branch picker, from the organisation's branch list (when
 * it could be fetched) and this device's workspace registry, and the short
 * "active 5m ago" text of each.
 */
import { dbTimeToMs } from '../lib/dates';
import { isPrimaryDevice } from '../settings/uiPrefs';
import { isLanClientHere, type Workspace } from '../workspace/workspaces';

/** One shop of the organisation, as the account service lists it. */
export interface OrganisationBranch {
  businessId: string;
  businessName: string;
  isHeadquarters: boolean;
  lastSeenAt: string | null;
  deviceSeats: number | null;
}

export interface BranchRow {
  businessId: string;
  name: string;
  isHeadquarters: boolean;
  lastSeenAt: string | null;
  deviceSeats: number | null;
  workspace: Workspace | null;
  isThisDevicesOwnShop: boolean;
  isSettingUp: boolean;
}

export type BranchChip = 'openNow' | 'finishSetup' | 'notOnThisDevice' | 'ready';

/**
 * The organisation's shops in its order, then registry records it does not
 * list; this device's own shop first, the others keeping their order.
 */
export function buildBranchRows(branches: readonly OrganisationBranch[], workspaces: readonly Workspace[], ownBusinessId: string): BranchRow[] {
  const byBusiness = new Map<string, Workspace>();
  for (const w of workspaces) if (!byBusiness.has(w.businessId)) byBusiness.set(w.businessId, w);
  const row = (b: Omit<BranchRow, 'workspace' | 'isThisDevicesOwnShop' | 'isSettingUp'>): BranchRow => {
    const workspace = byBusiness.get(b.businessId) ?? null;
    return {
      ...b,
      workspace,
      isThisDevicesOwnShop: ownBusinessId !== '' && b.businessId === ownBusinessId,
      isSettingUp: workspace !== null && !workspace.activatedAt,
    };
  };
  const listed = new Set(branches.map((b) => b.businessId));
  const rows = [
    ...branches.map((b) =>
      row({ businessId: b.businessId, name: b.businessName, isHeadquarters: b.isHeadquarters, lastSeenAt: b.lastSeenAt, deviceSeats: b.deviceSeats }),
    ),
    ...workspaces
      .filter((w) => !listed.has(w.businessId))
      .map((w) => row({ businessId: w.businessId, name: w.name, isHeadquarters: false, lastSeenAt: null, deviceSeats: null })),
  ];
  const own = rows.filter((r) => r.isThisDevicesOwnShop);
  return [...own, ...rows.filter((r) => !r.isThisDevicesOwnShop)];
}

/** The one status chip of a card. */
export function branchChip(row: BranchRow, activeWorkspaceId: string): BranchChip {
  if (row.isThisDevicesOwnShop || row.workspace?.id === activeWorkspaceId) return 'openNow';
  if (row.isSettingUp) return 'finishSetup';
  if (row.workspace === null) return 'notOnThisDevice';
  return 'ready';
}

export type SinceUnit = 'never' | 'justNow' | 'minsAgo' | 'hoursAgo' | 'daysAgo' | 'weeksAgo';

/** Time since the last activity: a count and the unit of its text. */
export function timeSince(at: string | null | undefined, now: number): { count: number | null; unit: SinceUnit } {
  const ms = dbTimeToMs(at);
  if (!Number.isFinite(ms)) return { count: null, unit: 'never' };
  const seconds = Math.max(0, (now - ms) / 1000);
  if (seconds < 45) return { count: null, unit: 'justNow' };
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return { count: minutes, unit: 'minsAgo' };
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return { count: hours, unit: 'hoursAgo' };
  const days = Math.floor(hours / 24);
  if (days < 7) return { count: days, unit: 'daysAgo' };
  return { count: Math.floor(days / 7), unit: 'weeksAgo' };
}

/**
 * The head office's main computer: not a counter of another device, and
 * marked as its business's primary device.
 */
export function isBranchCapableDevice(): boolean {
  return !isLanClientHere() && isPrimaryDevice();
}
