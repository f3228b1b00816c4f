// @vitest-environment jsdom
/**
 * A page works in the shop it loaded in until it reloads, against the real
 * binary. A switch writes the active shop's key and reloads only once the
 * storage's last writes are in the data folder; the branch page's own work
 * (a timer asking for the business) goes on in that gap. Here that work is
 * made to come in the gap, and the branch's next load is decided from what
 * it left behind: its empty database opens on the first administrator, not
 * on the first-run choice of a device without a business.
 */
import { beforeAll, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { resetDbConnection } from '../data/database';
import { getBusinessId } from '../data/identity';
import { decideGate } from '../shell/gate';
import { primeHydrationState } from '../sync/hydration';
import { useSyncStore } from '../sync/status';
import {
  ACTIVE_WORKSPACE_KEY,
  getActiveWorkspaceId,
  holdWorkspaceForPage,
  installWorkspaceStorage,
  isOwnWorkspace,
  OWN_WORKSPACE_ID,
  rawLocalStorage,
  setPageReloader,
  switchWorkspace,
  workspaceDbUrl,
} from './workspaces';

startFileNativeServer();
silenceConsoleInEachTest();

const OWN_BUSINESS = '3b1d6f0e-2c4a-4e8b-9f71-5a0c2d9e6b14';
const BRANCH = 'b-gulberg';
let reloads = 0;

beforeAll(() => {
  const real = localStorage;
  real.setItem('quillmer-workspaces', JSON.stringify([{ id: BRANCH, kind: 'branch', businessId: BRANCH, name: 'Gulberg Branch', addedAt: '' }]));
  real.setItem(ACTIVE_WORKSPACE_KEY, BRANCH);
  real.setItem(`ws:${BRANCH}/device_id`, 'GEN-L-00000000000000000000000000000001-w0a1b2c3d');
  // The own shop's fresh start left its business in the browser's cookie too.
  document.cookie = `business_id=${OWN_BUSINESS}; path=/`;
  setPageReloader(() => {
    reloads += 1;
  });
  // The page loads in the branch.
  installWorkspaceStorage();
  holdWorkspaceForPage();
});

async function firstScreen() {
  await primeHydrationState();
  const { setupState } = useSyncStore.getState();
  const hasBusiness = (await getBusinessId()) !== '';
  return decideGate({
    deviceEvicted: false,
    statusReady: true,
    lanMode: 'standalone',
    sessionToken: null,
    signedIn: false,
    setupReleased: false,
    setupState,
    snapshotPending: false,
    catchUpAtStart: false,
    catchUpSeen: false,
    ownShopWithoutBusiness: isOwnWorkspace() && !hasBusiness,
  });
}

it('a branch page on its way back to the head office stays the branch, and the branch opens on its first administrator again', async () => {
  expect(await firstScreen()).toBe('login_required');

  // The way back to the head office: the key is written, the reload has not come yet.
  switchWorkspace(OWN_WORKSPACE_ID);
  expect(rawLocalStorage()?.getItem(ACTIVE_WORKSPACE_KEY)).toBeNull();
  expect(reloads).toBe(1);
  // A timer of the branch page asks for the business in the gap.
  const inGap = await getBusinessId();

  // The branch's next load, from what the gap left in its storage (a business found there is also this page's cached one).
  rawLocalStorage()?.setItem(ACTIVE_WORKSPACE_KEY, BRANCH);
  resetDbConnection();
  useSyncStore.getState().patch({ setupState: 'unknown', hydrated: false });
  expect(await firstScreen()).toBe('login_required');
  expect(useSyncStore.getState().setupState).toBe('unknown');

  expect(inGap).toBe('');
  expect(rawLocalStorage()?.getItem(`ws:${BRANCH}/quillmer-local-business-id`)).toBeNull();
  expect(getActiveWorkspaceId()).toBe(BRANCH);
  expect(workspaceDbUrl()).toBe(`sqlite:quillmer-ws-${BRANCH}.db`);
});
