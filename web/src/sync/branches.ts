/**
 * Branches held on this device: adding an organisation's shop as a
 * workspace of its own, marking it set up, and removing it again.
 *
 * Adding and removing are done from another shop than the one they change
 * (adding only from this device's own shop; removing never the open one),
 * so no open database is ever pulled away under the page. Removing is
 * best effort towards the account service (the branch's device seat is
 * given back when it can be) and strict locally: once the data is deleted
 * the storage and the registry entry go too.
 */
import { logError } from '../diagnostics';
import { invoke } from '../host';
import { translate } from '../i18n/lookup';
import { getCurrentDateTime } from '../lib/dates';
import {
  findWorkspace,
  getActiveWorkspaceId,
  isOwnWorkspace,
  purgeWorkspaceStorage,
  removeWorkspace,
  switchWorkspace,
  upsertWorkspace,
  workspaceDbUrl,
} from '../workspace/workspaces';
import { getServerUrl } from './account';
import { syncEnv } from './env';

export const RELEASE_TIMEOUT_MS = 15_000;

export interface AttachBranchInput {
  businessId: string;
  name: string;
  organizationId: string;
}

/** Registers the shop as a branch workspace and reloads into it, where its setup starts. */
export async function attachBranch({ businessId, name, organizationId }: AttachBranchInput): Promise<void> {
  if (!isOwnWorkspace()) throw new Error(translate('serviceErrors.branchFromOwnShop'));
  if (!businessId) throw new Error('a branch needs a business id');
  // The integrity module reads the database; it loads on demand.
  const { isBusinessAlreadyHeld } = await import('../data/integrity');
  if (await isBusinessAlreadyHeld(businessId)) throw new Error(translate('serviceErrors.branchAlreadyHere'));
  await upsertWorkspace({
    id: businessId,
    kind: 'branch',
    businessId,
    name,
    organizationId,
    addedAt: getCurrentDateTime(syncEnv.now()),
  });
  switchWorkspace(businessId);
}

/** Called once a branch workspace has finished its setup; never throws. */
export async function markWorkspaceActivated(): Promise<void> {
  const id = getActiveWorkspaceId();
  if (isOwnWorkspace(id)) return;
  const record = findWorkspace(id);
  if (!record || record.activatedAt) return;
  try {
    await upsertWorkspace({ ...record, activatedAt: getCurrentDateTime(syncEnv.now()) });
  } catch (err) {
    console.warn('[workspace] could not mark activation:', err);
  }
}

async function readBranchCredential(workspace: string): Promise<string | null> {
  try {
    const token = await invoke<unknown>('get_device_credential', { workspace });
    return typeof token === 'string' && token !== '' ? token : null;
  } catch {
    return null;
  }
}

/** Gives the branch's device seat back; a failure is logged and never stops the removal. */
async function releaseFromBranch(workspace: string): Promise<void> {
  const token = await readBranchCredential(workspace);
  if (!token) return;
  const base = getServerUrl();
  if (!base) {
    logError('workspace', 'the branch could not be reached to release this device', { workspace, err: 'no account service address' });
    return;
  }
  const abort = new AbortController();
  const timer = syncEnv.setTimer(() => {
    abort.abort(new Error(`release timed out after ${String(RELEASE_TIMEOUT_MS)} ms`));
  }, RELEASE_TIMEOUT_MS);
  try {
    const res = await syncEnv.fetch(`${base}/api/devices/me/leave`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}` },
      signal: abort.signal,
    });
    if (res.ok) {
      await invoke('set_device_credential', { token: '', workspace }).catch((err: unknown) => {
        console.warn('[workspace] could not clear the released branch credential:', err);
      });
      return;
    }
    const body = await res.text().catch(() => '');
    logError('workspace', 'this device was not released from the branch', { workspace, status: res.status, detail: body.slice(0, 200) });
  } catch (err) {
    logError('workspace', 'the branch could not be reached to release this device', { workspace, err });
  } finally {
    syncEnv.clearTimer(timer);
  }
}

/** Removes a held branch: its seat, its database and files, its storage and its registry entry. */
export async function detachBranch(workspaceId: string): Promise<void> {
  if (isOwnWorkspace(workspaceId)) throw new Error(translate('serviceErrors.ownShopNotBranch'));
  if (workspaceId === getActiveWorkspaceId()) throw new Error(translate('serviceErrors.switchBeforeRemove'));
  await releaseFromBranch(workspaceId);
  // The native side refuses to delete a file the bridge still holds open.
  await invoke('plugin:sql|close', { db: workspaceDbUrl(workspaceId) }).catch(() => undefined);
  await invoke('delete_workspace_data', { workspace: workspaceId });
  try {
    purgeWorkspaceStorage(workspaceId);
  } catch (err) {
    logError('workspace', "could not purge removed branch's local state", { workspace: workspaceId, err });
  }
  await removeWorkspace(workspaceId);
}
