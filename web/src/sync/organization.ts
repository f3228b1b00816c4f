/**
 * The organisation on the account service: this shop's membership
 * (creating, joining by code, leaving), and the head-office login with its
 * organisations, branches, people and invite codes.
 *
 * Two credentials: the device credential acts for this shop (create, join,
 * leave, membership); the organisation session token acts for the signed-in
 * head-office user. The token is device-wide and lives in the OS credential
 * store, never in key-value storage. Every call throws: an `ApiError` with
 * the service's own text, a `NotSignedInError` for a login call without a
 * token, or the "not registered" text for a shop call without a device
 * credential. Nothing is retried that changes something.
 */
import { invoke } from '../host';
import { setInOrganizationFlag } from '../settings/uiPrefs';
import { api, ApiError, deviceAuthHeaders } from './account';

export class NotSignedInError extends Error {
  override readonly name = 'NotSignedInError';
  constructor() {
    super('Sign in to your organization account first.');
  }
}

/** The head-office login ended: no token, or the service no longer accepts it. */
export function isSessionError(err: unknown): boolean {
  return err instanceof NotSignedInError || (err instanceof ApiError && err.status === 401);
}

export type OrganizationRole = 'owner' | 'admin' | 'member';

export interface Membership {
  organization: { id: string; name: string } | null;
  isHeadquarters: boolean;
  attachedAt: string | null;
}

export interface Organization {
  id: string;
  name: string;
  role: OrganizationRole;
  branchCount?: number;
}

export interface OrganizationBranchRecord {
  businessId: string;
  businessName: string;
  isHeadquarters: boolean;
  lastSeenAt: string | null;
  deviceSeats: number | null;
}

export interface OrganizationMember {
  userId: string;
  name: string;
  email: string;
  role: OrganizationRole;
}

export interface OrganizationInvite {
  id: string;
  kind: 'branch' | 'member';
  email?: string | null;
  label?: string | null;
  live: boolean;
  expiresAt: string | null;
}

export interface OrganizationUser {
  email: string;
  name?: string;
  [field: string]: unknown;
}

// ---- the session token

export async function getOrgSessionToken(): Promise<string | null> {
  try {
    const token = await invoke<unknown>('get_org_credential', {});
    return typeof token === 'string' && token !== '' ? token : null;
  } catch {
    return null;
  }
}

/** Stores the token (an empty one clears it); never throws. */
export async function storeOrgSessionToken(token: string): Promise<void> {
  try {
    await invoke('set_org_credential', { token });
  } catch (err) {
    console.warn('[organization] failed to store session token:', err);
  }
}

export function clearOrgSessionToken(): Promise<void> {
  return storeOrgSessionToken('');
}

async function sessionHeaders(): Promise<Record<string, string>> {
  const token = await getOrgSessionToken();
  if (!token) throw new NotSignedInError();
  return { Authorization: `Bearer ${token}` };
}

const items = <T>(data: { items?: unknown }): T[] => (Array.isArray(data.items) ? (data.items as T[]) : []);
const orgPath = (id: string) => `/api/organizations/${encodeURIComponent(id)}`;

// ---- this shop's membership (device credential)

export interface CreateOrganizationInput {
  name: string;
  email: string;
  password: string;
  fullName?: string;
}

export interface CreateOrganizationAnswer {
  organization?: { id: string; name: string };
  user?: OrganizationUser;
  session?: { token?: string; expiresAt?: string };
}

export async function createOrganization(input: CreateOrganizationInput): Promise<CreateOrganizationAnswer> {
  const user: Record<string, string> = { email: input.email, password: input.password };
  if (input.fullName) user.name = input.fullName;
  const { data } = await api<CreateOrganizationAnswer>('/api/organizations', {
    method: 'POST',
    headers: await deviceAuthHeaders(),
    body: { name: input.name, user },
    retries: 0,
  });
  const token = data.session?.token;
  if (typeof token === 'string' && token !== '') await storeOrgSessionToken(token);
  return data;
}

export async function joinOrganization(code: string): Promise<{ organization?: { id: string; name: string } }> {
  const { data } = await api<{ organization?: { id: string; name: string } }>('/api/organizations/branches/join', {
    method: 'POST',
    headers: await deviceAuthHeaders(),
    body: { code },
    retries: 0,
  });
  return data;
}

export async function leaveOrganization(): Promise<void> {
  await api('/api/organizations/branches/leave', { method: 'POST', headers: await deviceAuthHeaders(), retries: 0 });
}

export async function getMembership(): Promise<Membership> {
  const { data } = await api<Partial<Membership>>('/api/organizations/branches/membership', {
    headers: await deviceAuthHeaders(),
    retries: 1,
  });
  const membership: Membership = {
    organization: data.organization ?? null,
    isHeadquarters: data.isHeadquarters === true,
    attachedAt: data.attachedAt ?? null,
  };
  setInOrganizationFlag(membership.organization !== null);
  return membership;
}

// ---- the head-office login (session token)

export interface SignInAnswer {
  user: OrganizationUser;
  session: { token: string; expiresAt: string };
}

export async function signInOrganization(email: string, password: string): Promise<SignInAnswer> {
  const { data } = await api<Partial<SignInAnswer>>('/api/auth/login', { method: 'POST', body: { email, password }, retries: 0 });
  const token = data.session?.token;
  if (typeof token === 'string' && token !== '') await storeOrgSessionToken(token);
  return data as SignInAnswer;
}

/** Ends the login here first, then tells the service; its answer does not matter. */
export async function signOutOrganization(): Promise<void> {
  const token = await getOrgSessionToken();
  if (!token) return;
  await clearOrgSessionToken();
  try {
    await api('/api/auth/logout', { method: 'POST', headers: { Authorization: `Bearer ${token}` }, retries: 0 });
  } catch {
    // The token is already gone from this device.
  }
}

export async function getSessionUser(): Promise<{ user: OrganizationUser; organizations: Organization[] }> {
  const { data } = await api<{ user: OrganizationUser; organizations?: unknown }>('/api/auth/me', { headers: await sessionHeaders(), retries: 1 });
  return { user: data.user, organizations: Array.isArray(data.organizations) ? (data.organizations as Organization[]) : [] };
}

export async function listOrganizations(): Promise<Organization[]> {
  const { data } = await api<{ items?: unknown }>('/api/organizations', { headers: await sessionHeaders(), retries: 1 });
  return items<Organization>(data);
}

export async function listOrganizationBranches(id: string): Promise<OrganizationBranchRecord[]> {
  const { data } = await api<{ items?: unknown }>(`${orgPath(id)}/branches`, { headers: await sessionHeaders(), retries: 1 });
  return items<OrganizationBranchRecord>(data);
}

export async function listOrganizationMembers(id: string): Promise<OrganizationMember[]> {
  const { data } = await api<{ items?: unknown }>(`${orgPath(id)}/members`, { headers: await sessionHeaders(), retries: 1 });
  return items<OrganizationMember>(data);
}

export async function listOrganizationInvites(id: string): Promise<OrganizationInvite[]> {
  const { data } = await api<{ items?: unknown }>(`${orgPath(id)}/invites`, { headers: await sessionHeaders(), retries: 1 });
  return items<OrganizationInvite>(data);
}

export interface InviteInput {
  kind: 'branch' | 'member';
  email?: string;
  role?: OrganizationRole;
  label?: string;
}

export async function createOrganizationInvite(id: string, input: InviteInput): Promise<{ code: string; invite: OrganizationInvite }> {
  const body: Record<string, string> = { kind: input.kind };
  if (input.email) body.email = input.email;
  if (input.role) body.role = input.role;
  if (input.label) body.label = input.label;
  const { data } = await api<{ code: string; invite: OrganizationInvite }>(`${orgPath(id)}/invites`, {
    method: 'POST',
    headers: await sessionHeaders(),
    body,
    retries: 0,
  });
  return data;
}

export async function revokeOrganizationInvite(id: string, inviteId: string): Promise<void> {
  await api(`${orgPath(id)}/invites/${encodeURIComponent(inviteId)}`, { method: 'DELETE', headers: await sessionHeaders(), retries: 0 });
}
