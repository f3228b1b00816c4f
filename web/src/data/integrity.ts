/**
 * Proof that a branch's database holds the business the registry names. A
 * file that holds another business (copied over, restored into the wrong
 * shop) is never worked in: the page goes back to the own shop, and the
 * files and the record stay for the user to remove. Loaded on demand.
 */
import { dbSelectRaw } from './database';
import { logError } from '../diagnostics';
import { ACTIVE_WORKSPACE_KEY, getActiveWorkspace, getActiveWorkspaceId, getWorkspaces, isOwnWorkspace, reloadPage } from '../workspace/workspaces';
import { removeKey } from '../workspace/storage';

async function firstText(sql: string, params: unknown[] = []): Promise<string> {
  const rows = await dbSelectRaw<Record<string, unknown>>(sql, params, ['value']);
  const value = rows[0] ? Object.values(rows[0])[0] : undefined;
  return typeof value === 'string' ? value : '';
}

/** The business the open database holds: the meta row's, else the first business row's. */
async function heldBusinessId(): Promise<string> {
  const fromMeta = await firstText('SELECT business_id FROM meta LIMIT 1');
  if (fromMeta) return fromMeta;
  return firstText('SELECT id FROM businesses LIMIT 1');
}

export async function assertWorkspaceIntegrity(): Promise<boolean> {
  if (isOwnWorkspace()) return true;
  let found: string;
  try {
    found = await heldBusinessId();
  } catch (err) {
    console.warn('[workspace] integrity check could not read the database:', err);
    return true;
  }
  const expected = getActiveWorkspace().businessId;
  // An empty database is a branch still being set up, not a mismatch.
  if (!found || found === expected) return true;
  logError('workspace', "workspace holds a different business than the registry names — returning to this device's own shop", {
    workspace: getActiveWorkspaceId(),
    expected,
    found,
  });
  removeKey(ACTIVE_WORKSPACE_KEY);
  reloadPage();
  return false;
}

/** Whether this device already holds the business, as a branch or in the open database. */
export async function isBusinessAlreadyHeld(businessId: string): Promise<boolean> {
  if (getWorkspaces().some((w) => w.businessId === businessId)) return true;
  try {
    return (await firstText('SELECT id FROM businesses WHERE id = ? LIMIT 1', [businessId])) !== '';
  } catch {
    return false;
  }
}
