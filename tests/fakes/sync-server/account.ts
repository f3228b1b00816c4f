/**
 * The account-service routes of the fake sync server: organisations with
 * their head office, branches, people and invite codes; the head-office
 * login; the devices list, approval, the main device and removal, this
 * device's own standing ("/api/devices/me"), the key escrow
 * ("/api/devices/key", 404 until a key is deposited), the business profile
 * ("/api/businesses/profile") and a device leaving its business.
 *
 * Two credentials, as on the real service: the device credential (the sync
 * server's own tokens) acts for a shop; the session token of a login acts
 * for a person. A session token that is missing or unknown answers 401 on
 * the login's routes only, and never touches the device credentials.
 */
import { randomUUID } from 'node:crypto';

export type AccountRoute =
  | 'org-create'
  | 'org-join'
  | 'org-leave'
  | 'org-membership'
  | 'auth-login'
  | 'auth-logout'
  | 'auth-me'
  | 'org-list'
  | 'org-branches'
  | 'org-members'
  | 'org-invites'
  | 'org-invite-create'
  | 'org-invite-revoke'
  | 'devices'
  | 'devices-leave'
  | 'devices-me'
  | 'devices-approve'
  | 'devices-make-primary'
  | 'devices-revoke'
  | 'devices-key-get'
  | 'devices-key-put'
  | 'business-profile';

export const ACCOUNT_ROUTES: ReadonlySet<string> = new Set<AccountRoute>([
  'org-create',
  'org-join',
  'org-leave',
  'org-membership',
  'auth-login',
  'auth-logout',
  'auth-me',
  'org-list',
  'org-branches',
  'org-members',
  'org-invites',
  'org-invite-create',
  'org-invite-revoke',
  'devices',
  'devices-leave',
  'devices-me',
  'devices-approve',
  'devices-make-primary',
  'devices-revoke',
  'devices-key-get',
  'devices-key-put',
  'business-profile',
]);

/** The account route of a request, with the organisation and invite ids of its path. */
export function accountRouteOf(method: string, path: string): { route: AccountRoute; id?: string; sub?: string } | undefined {
  if (path === '/api/organizations' && method === 'POST') return { route: 'org-create' };
  if (path === '/api/organizations' && method === 'GET') return { route: 'org-list' };
  if (path === '/api/organizations/branches/join' && method === 'POST') return { route: 'org-join' };
  if (path === '/api/organizations/branches/leave' && method === 'POST') return { route: 'org-leave' };
  if (path === '/api/organizations/branches/membership' && method === 'GET') return { route: 'org-membership' };
  if (path === '/api/auth/login' && method === 'POST') return { route: 'auth-login' };
  if (path === '/api/auth/logout' && method === 'POST') return { route: 'auth-logout' };
  if (path === '/api/auth/me' && method === 'GET') return { route: 'auth-me' };
  if (path === '/api/devices' && method === 'GET') return { route: 'devices' };
  if (path === '/api/devices/me/leave' && method === 'POST') return { route: 'devices-leave' };
  if (path === '/api/devices/me' && method === 'GET') return { route: 'devices-me' };
  if (path === '/api/devices/key' && method === 'GET') return { route: 'devices-key-get' };
  if (path === '/api/devices/key' && method === 'PUT') return { route: 'devices-key-put' };
  if (path === '/api/businesses/profile' && method === 'PUT') return { route: 'business-profile' };
  const action = /^\/api\/devices\/([^/]+)\/(approve|make-primary|revoke)$/.exec(path);
  if (action && method === 'POST') return { route: `devices-${action[2] as 'approve' | 'make-primary' | 'revoke'}`, id: decodeURIComponent(action[1] ?? '') };
  const revoke = /^\/api\/organizations\/([^/]+)\/invites\/([^/]+)$/.exec(path);
  if (revoke && method === 'DELETE') return { route: 'org-invite-revoke', id: decodeURIComponent(revoke[1] ?? ''), sub: decodeURIComponent(revoke[2] ?? '') };
  const list = /^\/api\/organizations\/([^/]+)\/(branches|members|invites)$/.exec(path);
  if (list && method === 'GET') return { route: `org-${list[2] as 'branches' | 'members' | 'invites'}`, id: decodeURIComponent(list[1] ?? '') };
  if (list && list[2] === 'invites' && method === 'POST') return { route: 'org-invite-create', id: decodeURIComponent(list[1] ?? '') };
  return undefined;
}

type Role = 'owner' | 'admin' | 'member';

interface User {
  userId: string;
  email: string;
  name: string;
  password: string;
}

interface Invite {
  id: string;
  code: string;
  kind: 'branch' | 'member';
  email: string | null;
  role: Role;
  label: string | null;
  live: boolean;
  expiresAt: string;
}

interface Organization {
  id: string;
  name: string;
  headquarters: string;
  /** business id → when it joined */
  shops: Map<string, string>;
  members: Map<string, Role>;
  invites: Invite[];
}

export interface AccountRequest {
  route: AccountRoute;
  id?: string;
  sub?: string;
  body: Record<string, unknown>;
  authorization: string | undefined;
}

export interface AccountAnswer {
  status: number;
  value: unknown;
}

/** What the account routes read of the sync server's own state. */
export interface AccountHost {
  now(): number;
  /** The shop and device a device credential belongs to. */
  device(token: string): { businessId: string; deviceId: string } | undefined;
  /** Every device credential of the business, with its device. */
  devicesOf(businessId: string): { token: string; deviceId: string }[];
  primaryDevice(businessId: string): string | undefined;
  setPrimaryDevice(businessId: string, deviceId: string): void;
  forgetToken(token: string): void;
}

/** What a device reported of itself, as the devices list shows it. */
export interface FakeDeviceMeta {
  deviceName?: string;
  manufacturer?: string;
  model?: string;
  platform?: string;
}

export interface FakeAccountService {
  handle(req: AccountRequest): AccountAnswer;
  /** A shop of the organisation, listed as its branch (the organisation made when missing). */
  addBranch(organizationId: string, businessId: string, name: string, lastSeenAt?: string | null): void;
  setBusinessName(businessId: string, name: string): void;
  /** A person who can sign in; answers the user id. */
  addUser(email: string, password: string, name?: string): string;
  addMember(organizationId: string, userId: string, role: Role): void;
  /** The organisations so far, newest last. */
  organizations(): { id: string; name: string; headquarters: string; shops: string[] }[];
  /** Session tokens that sign in now. */
  sessionCount(): number;
  /** What the devices list shows of a device (no meta at all when never set). */
  setDeviceMeta(deviceId: string, meta: FakeDeviceMeta | undefined): void;
  /** A device waiting for approval; approving clears it. */
  setPending(deviceId: string, pending: boolean): void;
  setLastSeen(deviceId: string, at: string | null): void;
  /** The device's code in the list ("#<code>"), fixed once first asked. */
  deviceCode(deviceId: string): number;
  /** The key a device deposited, or undefined (the GET then answers 404). */
  escrowKey(deviceId: string): string | undefined;
  setEscrowKey(deviceId: string, key: string | undefined): void;
  /** The last business profile a shop sent. */
  profile(businessId: string): Record<string, unknown> | undefined;
  reset(): void;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const bearer = (authorization: string | undefined): string => /^Bearer (.+)$/.exec(authorization ?? '')?.[1] ?? '';

export function createFakeAccountService(host: AccountHost): FakeAccountService {
  const users = new Map<string, User>();
  const sessions = new Map<string, string>();
  const orgs = new Map<string, Organization>();
  const names = new Map<string, string>();
  const lastSeen = new Map<string, string | null>();
  const deviceMeta = new Map<string, FakeDeviceMeta | undefined>();
  const pending = new Set<string>();
  const deviceSeen = new Map<string, string | null>();
  const codes = new Map<string, number>();
  const escrow = new Map<string, string>();
  const profiles = new Map<string, Record<string, unknown>>();

  function codeOf(deviceId: string): number {
    let code = codes.get(deviceId);
    if (code === undefined) {
      code = 1001 + codes.size;
      codes.set(deviceId, code);
    }
    return code;
  }

  /** The business's device whose code is in the path, or undefined. */
  function deviceByCode(shop: string, code: string | undefined): { token: string; deviceId: string } | undefined {
    return host.devicesOf(shop).find((d) => String(codeOf(d.deviceId)) === code);
  }

  const utc = (ms: number) => new Date(ms).toISOString().slice(0, 19).replace('T', ' ');
  const fail = (status: number, error: string): AccountAnswer => ({ status, value: { error } });
  const ok = (value: unknown): AccountAnswer => ({ status: 200, value });

  function orgOfShop(businessId: string): Organization | undefined {
    return [...orgs.values()].find((o) => o.shops.has(businessId));
  }

  function addUser(email: string, password: string, name = ''): string {
    const userId = randomUUID();
    users.set(email.toLowerCase(), { userId, email, name, password });
    return userId;
  }

  function userById(id: string): User | undefined {
    return [...users.values()].find((u) => u.userId === id);
  }

  function newSession(user: User): { token: string; expiresAt: string } {
    const token = `org-${randomUUID()}`;
    sessions.set(token, user.userId);
    return { token, expiresAt: utc(host.now() + 30 * 86_400_000) };
  }

  const publicUser = (u: User) => ({ id: u.userId, email: u.email, name: u.name });

  function deviceRoute(req: AccountRequest, device: { businessId: string; deviceId: string }): AccountAnswer {
    const shop = device.businessId;
    switch (req.route) {
      case 'org-create': {
        const name = text(req.body.name).trim();
        const user = (req.body.user ?? {}) as Record<string, unknown>;
        const email = text(user.email).trim();
        const password = text(user.password);
        if (!name || name.length > 200) return fail(400, 'Give your organization a name.');
        if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) return fail(400, 'Enter a valid email address.');
        if (password.length < 10 || password.length > 200) return fail(400, 'Use at least 10 characters.');
        if (orgOfShop(shop)) return fail(409, 'This shop is already part of an organization.');
        if (users.has(email.toLowerCase())) return fail(409, 'An account with this email already exists.');
        const userId = addUser(email, password, text(user.name));
        const org: Organization = { id: randomUUID(), name, headquarters: shop, shops: new Map([[shop, utc(host.now())]]), members: new Map([[userId, 'owner']]), invites: [] };
        orgs.set(org.id, org);
        const created = users.get(email.toLowerCase()) as User;
        return ok({ organization: { id: org.id, name }, user: publicUser(created), session: newSession(created) });
      }
      case 'org-join': {
        const code = text(req.body.code);
        if (orgOfShop(shop)) return fail(409, 'This shop is already part of an organization.');
        for (const org of orgs.values()) {
          const invite = org.invites.find((i) => i.code === code && i.kind === 'branch' && i.live);
          if (!invite) continue;
          invite.live = false;
          org.shops.set(shop, utc(host.now()));
          return ok({ organization: { id: org.id, name: org.name } });
        }
        return fail(404, 'That code is not valid or has expired.');
      }
      case 'org-leave': {
        const org = orgOfShop(shop);
        if (!org) return fail(409, 'This shop is not part of an organization.');
        if (org.headquarters === shop) return fail(409, 'The head office cannot leave its organization.');
        org.shops.delete(shop);
        return ok({ ok: true });
      }
      case 'org-membership': {
        const org = orgOfShop(shop);
        return ok({
          organization: org ? { id: org.id, name: org.name } : null,
          isHeadquarters: org?.headquarters === shop,
          attachedAt: org?.shops.get(shop) ?? null,
        });
      }
      case 'devices': {
        const primary = host.primaryDevice(shop);
        const seen = new Set<string>();
        const devices = host
          .devicesOf(shop)
          .filter((d) => !seen.has(d.deviceId) && Boolean(seen.add(d.deviceId)))
          .map((d) => ({
            deviceId: d.deviceId,
            deviceCode: codeOf(d.deviceId),
            ...(deviceMeta.get(d.deviceId) ? { meta: deviceMeta.get(d.deviceId) } : {}),
            isCurrent: d.deviceId === device.deviceId,
            isPrimary: d.deviceId === primary,
            pending: pending.has(d.deviceId),
            ...(deviceSeen.get(d.deviceId) ? { lastSeenAt: deviceSeen.get(d.deviceId) } : {}),
          }));
        return ok({ devices });
      }
      case 'devices-me':
        return ok({
          deviceId: device.deviceId,
          deviceCode: codeOf(device.deviceId),
          approved: !pending.has(device.deviceId),
          pending: pending.has(device.deviceId),
          isPrimary: host.primaryDevice(shop) === device.deviceId,
        });
      case 'devices-approve':
      case 'devices-make-primary':
      case 'devices-revoke': {
        const target = deviceByCode(shop, req.id);
        if (!target) return fail(404, 'No device has that code.');
        if (req.route === 'devices-approve') {
          if (!pending.has(target.deviceId)) return fail(409, 'That device is already approved.');
          pending.delete(target.deviceId);
        } else if (req.route === 'devices-make-primary') {
          if (pending.has(target.deviceId)) return fail(409, 'Approve the device first.');
          host.setPrimaryDevice(shop, target.deviceId);
        } else {
          if (target.deviceId === device.deviceId) return fail(409, 'A device cannot remove itself.');
          if (host.primaryDevice(shop) === target.deviceId) return fail(409, 'Make another device the main device first.');
          for (const d of host.devicesOf(shop)) if (d.deviceId === target.deviceId) host.forgetToken(d.token);
          pending.delete(target.deviceId);
        }
        return ok({ ok: true });
      }
      case 'devices-key-get': {
        const key = escrow.get(device.deviceId);
        return key === undefined ? fail(404, 'No key is escrowed for this device.') : ok({ encryptionKey: key });
      }
      case 'devices-key-put': {
        const key = text(req.body.encryptionKey);
        if (!/^[0-9a-fA-F]{64}$/.test(key)) return fail(400, 'encryptionKey must be 64 hexadecimal characters.');
        escrow.set(device.deviceId, key);
        return ok({ ok: true });
      }
      case 'business-profile':
        profiles.set(shop, { ...req.body });
        return ok({ ok: true });
      case 'devices-leave':
        host.forgetToken(bearer(req.authorization));
        return ok({ ok: true });
      default:
        return fail(404, 'not found');
    }
  }

  function sessionRoute(req: AccountRequest, user: User): AccountAnswer {
    const memberOf = [...orgs.values()].filter((o) => o.members.has(user.userId));
    const org = req.id ? orgs.get(req.id) : undefined;
    const role = org?.members.get(user.userId);
    if (req.id !== undefined && (!org || !role)) return fail(404, 'Organization not found.');
    switch (req.route) {
      case 'auth-logout':
        sessions.delete(bearer(req.authorization));
        return ok({ ok: true });
      case 'auth-me':
        return ok({ user: publicUser(user), organizations: memberOf.map((o) => ({ id: o.id, name: o.name, role: o.members.get(user.userId) })) });
      case 'org-list':
        return ok({ items: memberOf.map((o) => ({ id: o.id, name: o.name, role: o.members.get(user.userId) })) });
      case 'org-branches':
        return ok({
          items: [...(org as Organization).shops.keys()].map((businessId) => ({
            businessId,
            businessName: names.get(businessId) ?? businessId,
            isHeadquarters: businessId === org?.headquarters,
            lastSeenAt: lastSeen.get(businessId) ?? null,
            deviceSeats: host.devicesOf(businessId).length,
          })),
        });
      case 'org-members':
        return ok({
          items: [...(org as Organization).members].flatMap(([userId, r]) => {
            const u = userById(userId);
            return u ? [{ userId, name: u.name, email: u.email, role: r }] : [];
          }),
        });
      case 'org-invites':
        if (role === 'member') return fail(403, 'Only owners and admins can see invite codes.');
        return ok({ items: (org as Organization).invites.filter((i) => i.live).map(({ code: _code, ...rest }) => rest) });
      case 'org-invite-create': {
        if (role === 'member') return fail(403, 'Only owners and admins can invite.');
        const kind = text(req.body.kind) === 'member' ? 'member' : 'branch';
        const email = text(req.body.email) || null;
        if (kind === 'member' && !email) return fail(400, 'Enter a valid email address.');
        const invite: Invite = {
          id: randomUUID(),
          code: randomUUID().replace(/-/g, '').slice(0, 8).toUpperCase(),
          kind,
          email,
          role: (text(req.body.role) || 'member') as Role,
          label: text(req.body.label) || null,
          live: true,
          expiresAt: utc(host.now() + 7 * 86_400_000),
        };
        (org as Organization).invites.push(invite);
        const { code, ...shown } = invite;
        return ok({ code, invite: shown });
      }
      case 'org-invite-revoke': {
        const invite = (org as Organization).invites.find((i) => i.id === req.sub);
        if (!invite) return fail(404, 'Invite not found.');
        invite.live = false;
        return ok({ ok: true });
      }
      default:
        return fail(404, 'not found');
    }
  }

  return {
    handle(req) {
      if (req.route === 'auth-login') {
        const user = users.get(text(req.body.email).trim().toLowerCase());
        if (!user || user.password !== text(req.body.password)) return fail(401, 'Wrong email or password.');
        return ok({ user: publicUser(user), session: newSession(user) });
      }
      if (req.route.startsWith('org-') && !['org-create', 'org-join', 'org-leave', 'org-membership'].includes(req.route)) {
        const userId = sessions.get(bearer(req.authorization));
        const user = userId ? userById(userId) : undefined;
        return user ? sessionRoute(req, user) : fail(401, 'Your session has ended. Sign in again.');
      }
      if (req.route === 'auth-logout' || req.route === 'auth-me') {
        const userId = sessions.get(bearer(req.authorization));
        const user = userId ? userById(userId) : undefined;
        return user ? sessionRoute(req, user) : fail(401, 'Your session has ended. Sign in again.');
      }
      const device = host.device(bearer(req.authorization));
      return device ? deviceRoute(req, device) : fail(401, 'device not registered');
    },
    addBranch(organizationId, businessId, name, seen = null) {
      let org = orgs.get(organizationId);
      if (!org) {
        org = { id: organizationId, name: organizationId, headquarters: businessId, shops: new Map(), members: new Map(), invites: [] };
        orgs.set(organizationId, org);
      }
      org.shops.set(businessId, utc(host.now()));
      names.set(businessId, name);
      lastSeen.set(businessId, seen);
    },
    setBusinessName(businessId, name) {
      names.set(businessId, name);
    },
    addUser,
    addMember(organizationId, userId, role) {
      orgs.get(organizationId)?.members.set(userId, role);
    },
    organizations() {
      return [...orgs.values()].map((o) => ({ id: o.id, name: o.name, headquarters: o.headquarters, shops: [...o.shops.keys()] }));
    },
    sessionCount() {
      return sessions.size;
    },
    setDeviceMeta(deviceId, meta) {
      deviceMeta.set(deviceId, meta);
    },
    setPending(deviceId, value) {
      if (value) pending.add(deviceId);
      else pending.delete(deviceId);
    },
    setLastSeen(deviceId, at) {
      deviceSeen.set(deviceId, at);
    },
    deviceCode: codeOf,
    escrowKey(deviceId) {
      return escrow.get(deviceId);
    },
    setEscrowKey(deviceId, key) {
      if (key === undefined) escrow.delete(deviceId);
      else escrow.set(deviceId, key);
    },
    profile(businessId) {
      return profiles.get(businessId);
    },
    reset() {
      users.clear();
      sessions.clear();
      orgs.clear();
      names.clear();
      lastSeen.clear();
      deviceMeta.clear();
      pending.clear();
      deviceSeen.clear();
      codes.clear();
      escrow.clear();
      profiles.clear();
    },
  };
}
