/**
 * Organisations against the fake account service and the real credential
 * store: creating, joining by code (sent trimmed and in capitals) and
 * leaving; the head-office login, whose 401 ends the login and nothing
 * else; the organisation store's detail load when the invite list fails;
 * the branches store's 30-minute cache; and the tab's form checks.
 */
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer, switchToFreshDatabase } from '../../test/database';
import { fakeSyncServerForFile } from '../../test/sync-setup';
import { invoke } from '../host';
import { isInOrganizationFlag } from '../settings/uiPrefs';
import { loadWorkspaces, setPageReloader } from '../workspace/workspaces';
import { escrowCheckSettled, getStoredDeviceToken, storeDeviceToken } from './account';
import { BRANCHES_CACHE_KEY, BRANCHES_CACHE_TTL_MS, useBranchesStore } from './branchesStore';
import { configureSyncEnv } from './env';
import {
  createOrganization,
  createOrganizationInvite,
  getMembership,
  getOrgSessionToken,
  joinOrganization,
  leaveOrganization,
  listOrganizationBranches,
  NotSignedInError,
  signInOrganization,
  signOutOrganization,
  storeOrgSessionToken,
} from './organization';
import { checkCreateOrganization, checkJoinCode, checkSignIn } from './organizationForms';
import { useOrganizationStore } from './organizationStore';

startFileNativeServer();
silenceConsoleInEachTest();

const T = Date.UTC(2026, 11, 16, 9, 0, 0);
const MINUTE = 60_000;
const OWNER = { name: 'Karim Traders', email: 'owner@example.pk', password: 'correct horse 1', fullName: 'Karim' };

const fake = fakeSyncServerForFile();
let now = T;
let headOffice: string;
let hoToken: string;

beforeEach(async () => {
  localStorage.clear();
  switchToFreshDatabase();
  fake.reset();
  now = T;
  configureSyncEnv({ now: () => now });
  setPageReloader(() => undefined);
  localStorage.setItem('quillmer-cloud-url', fake.url);
  headOffice = fake.addBusiness();
  hoToken = fake.mintToken(headOffice, 'ho-device');
  fake.setPrimary(headOffice, 'ho-device');
  await storeDeviceToken(hoToken);
  await storeOrgSessionToken('');
  await invoke('save_workspaces', { workspaces: [] });
  await loadWorkspaces();
  useOrganizationStore.getState().reset();
  useBranchesStore.getState().reset();
});
afterEach(async () => {
  // Storing a credential checks the key escrow in the background: it must not meet the next test's fresh service.
  await escrowCheckSettled();
  configureSyncEnv();
  setPageReloader();
});

/** A second shop with its own device credential, made the active one's. */
async function asBranchDevice(): Promise<string> {
  const branch = fake.addBusiness();
  await storeDeviceToken(fake.mintToken(branch, 'branch-device'));
  return branch;
}

describe('the organisation services', () => {
  it('creates an organisation with this shop as head office and keeps the login', async () => {
    const answer = await createOrganization(OWNER);
    expect(answer.organization?.name).toBe('Karim Traders');
    expect(await getOrgSessionToken()).toBe(answer.session?.token);
    const sent = fake.log.find((e) => e.path === '/api/organizations' && e.method === 'POST');
    expect(sent?.body).toEqual({ name: 'Karim Traders', user: { email: OWNER.email, password: OWNER.password, name: 'Karim' } });
    expect(sent?.authorization).toBe(`Bearer ${hoToken}`);
    expect(await getMembership()).toMatchObject({ organization: { name: 'Karim Traders' }, isHeadquarters: true });
    expect(isInOrganizationFlag()).toBe(true);
  });

  it('joins with a code typed in lower case with spaces, then leaves', async () => {
    const { organization } = await createOrganization(OWNER);
    const { code } = await createOrganizationInvite(organization?.id ?? '', { kind: 'branch' });
    await asBranchDevice();
    const typed = ` ${code.toLowerCase()} `;
    const checked = checkJoinCode(typed);
    if (!checked.ok) throw new Error('the code was refused');
    expect((await joinOrganization(checked.value)).organization?.name).toBe('Karim Traders');
    expect(fake.log.find((e) => e.path === '/api/organizations/branches/join')?.body).toEqual({ code });
    expect(await getMembership()).toMatchObject({ isHeadquarters: false, organization: { id: organization?.id } });
    await leaveOrganization();
    expect((await getMembership()).organization).toBeNull();
    expect(isInOrganizationFlag()).toBe(false);
  });

  it('shows the service’s own refusal, and refuses without a device credential', async () => {
    await expect(joinOrganization('NOPE')).rejects.toThrow('That code is not valid or has expired.');
    await invoke('set_device_credential', { token: '', workspace: localStorage.getItem('quillmer-active-workspace') });
    await expect(getMembership()).rejects.toThrow("This device isn't registered for cloud sync yet.");
  });

  it('signs in and out; a login call without a token is refused before any request', async () => {
    await createOrganization(OWNER);
    await signOutOrganization();
    expect(await getOrgSessionToken()).toBeNull();
    await expect(listOrganizationBranches('x')).rejects.toBeInstanceOf(NotSignedInError);
    await expect(signInOrganization(OWNER.email, 'wrong password')).rejects.toThrow('Wrong email or password.');
    const { user } = await signInOrganization(OWNER.email, OWNER.password);
    expect(user.email).toBe(OWNER.email);
    expect(await getOrgSessionToken()).not.toBeNull();
  });
});

describe('the organisation store', () => {
  it('loads the detail with an empty invite list when that list fails', async () => {
    await createOrganization(OWNER);
    const store = useOrganizationStore.getState();
    await store.loadMembership();
    fake.setSwitch('org-invites', { status: 500 });
    await store.restoreSession();
    const state = useOrganizationStore.getState();
    expect(state.sessionError).toBeNull();
    expect(state.user?.email).toBe(OWNER.email);
    expect(state.branches.map((b) => b.isHeadquarters)).toEqual([true]);
    expect(state.members.map((m) => m.role)).toEqual(['owner']);
    expect(state.invites).toEqual([]);
    expect(state.isPrimaryDevice).toBe(true);
  });

  it('ends only the login on a 401: the token goes, the device credential stays', async () => {
    await createOrganization(OWNER);
    const store = useOrganizationStore.getState();
    await store.loadMembership();
    await store.restoreSession();
    fake.setSwitch('org-members', { status: 401 });
    await store.loadDetail(useOrganizationStore.getState().activeOrganizationId ?? '');
    const state = useOrganizationStore.getState();
    expect(state.user).toBeNull();
    expect(state.organizations).toEqual([]);
    expect(await getOrgSessionToken()).toBeNull();
    expect(await getStoredDeviceToken()).toBe(hoToken);
    expect(state.membership?.organization?.name).toBe('Karim Traders');
  });

  it('signs in to the login and out again', async () => {
    await createOrganization(OWNER);
    await signOutOrganization();
    const store = useOrganizationStore.getState();
    await store.loadMembership();
    await expect(store.signIn(OWNER.email, 'wrong password')).rejects.toThrow('Wrong email or password.');
    expect(useOrganizationStore.getState()).toMatchObject({ user: null, sessionLoading: false });
    await store.signIn(OWNER.email, OWNER.password);
    const state = useOrganizationStore.getState();
    expect(state).toMatchObject({ user: { email: OWNER.email }, sessionLoading: false, sessionError: null });
    expect(state.organizations.map((o) => [o.name, o.role, o.branchCount])).toEqual([['Karim Traders', 'owner', 0]]);
    expect(state.activeOrganizationId).toBe(state.membership?.organization?.id);
    await store.signOut();
    expect(useOrganizationStore.getState().user).toBeNull();
    expect(await getOrgSessionToken()).toBeNull();
    expect(fake.log.filter((e) => e.path === '/api/auth/logout')).toHaveLength(2);
  });

  it('keeps other failures as their text', async () => {
    await createOrganization(OWNER);
    fake.setSwitch('auth-me', { status: 400, body: '{"error":"account locked"}' });
    await useOrganizationStore.getState().restoreSession();
    expect(useOrganizationStore.getState().sessionError).toBe('account locked');
    expect(await getOrgSessionToken()).not.toBeNull();
  });
});

describe('the branches store', () => {
  async function organisationWithBranch(): Promise<string> {
    const { organization } = await createOrganization(OWNER);
    const id = organization?.id ?? '';
    fake.account.addBranch(id, 'b0000000-0000-4000-8000-0000000000aa', 'Gulberg');
    return id;
  }

  it.each<[string, number, boolean, string[]]>([
    ['29 minutes old is used', 29 * MINUTE, false, ['Cached shop']],
    ['31 minutes old is ignored', 31 * MINUTE, false, ['Karim Traders', 'Gulberg']],
    ['29 minutes ahead (a clock moved back) is used', -29 * MINUTE, false, ['Cached shop']],
    ['31 minutes ahead is ignored', -31 * MINUTE, false, ['Karim Traders', 'Gulberg']],
    ['29 minutes old is ignored by a forced load', 29 * MINUTE, true, ['Karim Traders', 'Gulberg']],
  ])('a cache entry %s', async (_case, age, force, names) => {
    fake.account.setBusinessName(headOffice, 'Karim Traders');
    await organisationWithBranch();
    const cached = { branches: [{ businessId: 'x', businessName: 'Cached shop', isHeadquarters: false, lastSeenAt: null, deviceSeats: 1 }], organizationId: 'cached-org', orgRole: 'owner', isHeadquarters: true, isPrimaryDevice: true };
    localStorage.setItem(BRANCHES_CACHE_KEY, JSON.stringify({ at: T - age, data: cached }));
    await useBranchesStore.getState().load(force);
    const state = useBranchesStore.getState();
    expect(state.error).toBeNull();
    expect(state.branches.map((b) => b.businessName)).toEqual(names);
    expect(state.loadedOnce).toBe(true);
  });

  it('loads once, writes the cache, and shares a load that is running', async () => {
    const orgId = await organisationWithBranch();
    const store = useBranchesStore.getState();
    await Promise.all([store.load(), store.load()]);
    expect(fake.log.filter((e) => e.path === `/api/organizations/${orgId}/branches`)).toHaveLength(1);
    const state = useBranchesStore.getState();
    expect(state).toMatchObject({ organizationId: orgId, orgRole: 'owner', isHeadquarters: true, isPrimaryDevice: true });
    expect(JSON.parse(localStorage.getItem(BRANCHES_CACHE_KEY) ?? '{}')).toMatchObject({ at: T, data: { organizationId: orgId } });
    now = T + BRANCHES_CACHE_TTL_MS * 2;
    await store.load();
    expect(fake.log.filter((e) => e.path === `/api/organizations/${orgId}/branches`)).toHaveLength(1);
  });

  it('refuses to add a shop without an organisation', async () => {
    await useBranchesStore.getState().load();
    await useBranchesStore.getState().add({ businessId: 'x', businessName: 'X', isHeadquarters: false, lastSeenAt: null, deviceSeats: 0 });
    expect(useBranchesStore.getState().error).toBe('This shop is not part of an organization yet.');
    expect(await invoke('list_workspaces', {})).toEqual([]);
  });
});

describe('the organisation forms', () => {
  const good = { name: ' Karim Traders ', fullName: ' Karim ', email: ' owner@example.pk ', password: 'x'.repeat(10) };
  it.each<[string, Partial<typeof good>, string | null]>([
    ['a good form (trimmed)', {}, null],
    ['an empty name', { name: '   ' }, 'settings.organization.nameRequired'],
    ['a name of 201 characters', { name: 'n'.repeat(201) }, 'settings.organization.nameRequired'],
    ['a name of 200 characters', { name: 'n'.repeat(200) }, null],
    ['your name of 201 characters', { fullName: 'n'.repeat(201) }, 'settings.organization.nameTooLong'],
    ['an address without a domain', { email: 'owner@shop' }, 'settings.organization.emailInvalid'],
    ['a password of 9 characters', { password: 'x'.repeat(9) }, 'settings.organization.passwordTooShort'],
    ['a password of 201 characters', { password: 'x'.repeat(201) }, 'settings.organization.passwordTooLong'],
    ['a password of 200 characters', { password: 'x'.repeat(200) }, null],
  ])('create: %s', (_case, change, error) => {
    const result = checkCreateOrganization({ ...good, ...change });
    if (error) expect(result).toEqual({ ok: false, error });
    else expect(result).toMatchObject({ ok: true, value: { name: (change.name ?? good.name).trim(), email: 'owner@example.pk', fullName: 'Karim' } });
  });

  it.each<[string, string | null]>([
    [' ab12 ', 'AB12'],
    ['   ', null],
    ['c'.repeat(40), 'C'.repeat(40)],
    ['c'.repeat(41), null],
  ])('join code %j', (code, sent) => {
    expect(checkJoinCode(code)).toEqual(sent === null ? { ok: false, error: 'settings.organization.codeRequired' } : { ok: true, value: sent });
  });

  it('sign-in needs an address and a password', () => {
    expect(checkSignIn('nobody', 'pw')).toEqual({ ok: false, error: 'settings.organization.emailInvalid' });
    expect(checkSignIn(' a@b.pk ', '')).toEqual({ ok: false, error: 'settings.organization.passwordRequired' });
    expect(checkSignIn(' a@b.pk ', 'pw')).toEqual({ ok: true, value: { email: 'a@b.pk', password: 'pw' } });
  });
});
