import { describe, expect, it } from 'vitest';
import type { Workspace } from '../workspace/workspaces';
import { branchChip, buildBranchRows, timeSince, type OrganisationBranch } from './branchRows';

const HQ = 'hq-0001';
const org = (businessId: string, businessName: string, extra: Partial<OrganisationBranch> = {}): OrganisationBranch => ({
  businessId,
  businessName,
  isHeadquarters: false,
  lastSeenAt: null,
  deviceSeats: null,
  ...extra,
});
const held = (businessId: string, name: string, extra: Partial<Workspace> = {}): Workspace => ({
  id: businessId,
  kind: 'branch',
  businessId,
  name,
  addedAt: '2025-03-01 09:30:00',
  ...extra,
});

describe('branch picker rows', () => {
  it('puts this device’s own shop first, then the organisation’s order, then registry-only shops', () => {
    const rows = buildBranchRows(
      [org('b-gulberg', 'Gulberg'), org(HQ, 'Head Office', { isHeadquarters: true }), org('b-dha', 'DHA')],
      [held('b-dha', 'DHA (here)', { activatedAt: '2025-03-02 10:00:00' }), held('b-old', 'Old Town'), held('b-gulberg', 'Gulberg')],
      HQ,
    );
    expect(rows.map((r) => [r.businessId, r.name, r.isThisDevicesOwnShop, r.isSettingUp, r.workspace?.id ?? null])).toEqual([
      [HQ, 'Head Office', true, false, null],
      ['b-gulberg', 'Gulberg', false, true, 'b-gulberg'],
      ['b-dha', 'DHA', false, false, 'b-dha'],
      ['b-old', 'Old Town', false, true, 'b-old'],
    ]);
  });

  it('keeps a card for a registered branch the organisation no longer lists', () => {
    const [row] = buildBranchRows([], [held('b-old', 'Old Town')], HQ);
    expect(row).toMatchObject({ name: 'Old Town', isHeadquarters: false, lastSeenAt: null, deviceSeats: null });
  });

  it.each([
    ['this device’s own shop', org(HQ, 'HQ'), [], 'own', 'openNow'],
    ['the branch this window is in', org('b1', 'B1'), [held('b1', 'B1', { activatedAt: 'x' })], 'b1', 'openNow'],
    ['a branch still being set up', org('b1', 'B1'), [held('b1', 'B1')], 'own', 'finishSetup'],
    ['a shop not added to this device', org('b2', 'B2'), [], 'own', 'notOnThisDevice'],
    ['a branch ready to open', org('b1', 'B1'), [held('b1', 'B1', { activatedAt: 'x' })], 'own', 'ready'],
  ])('chips %s as %s', (_what, branch, workspaces, active, chip) => {
    const [row] = buildBranchRows([branch], workspaces, HQ);
    if (!row) throw new Error('no row');
    expect(branchChip(row, active)).toBe(chip);
  });
});

describe('time since the last activity', () => {
  const now = Date.parse('2025-03-10T12:00:00Z');
  it.each([
    ['no time', null, null, 'never'],
    ['an unreadable time', 'soon', null, 'never'],
    ['30 seconds', '2025-03-10 11:59:30', null, 'justNow'],
    ['50 seconds', '2025-03-10 11:59:10', 0, 'minsAgo'],
    ['59 minutes', '2025-03-10 11:01:00', 59, 'minsAgo'],
    ['90 minutes', '2025-03-10 10:30:00', 1, 'hoursAgo'],
    ['a time with its zone', '2025-03-10T10:30:00.000Z', 1, 'hoursAgo'],
    ['23 hours', '2025-03-09 13:00:00', 23, 'hoursAgo'],
    ['6 days', '2025-03-04 12:00:00', 6, 'daysAgo'],
    ['15 days', '2025-02-23 12:00:00', 2, 'weeksAgo'],
  ])('reads %s', (_what, at, count, unit) => {
    expect(timeSince(at, now)).toEqual({ count, unit });
  });
});
