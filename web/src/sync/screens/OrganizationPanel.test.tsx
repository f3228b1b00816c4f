// @vitest-environment jsdom
/**
 * The organisation tab against the real binary and the fake account
 * service: a device that is not its business's main device is told where to
 * go instead of being offered the forms; a branch joins with a code typed
 * loosely, and leaves after confirming; the service's refusals show as its
 * own words, with what was typed kept.
 */
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../../test/database';
import { deferred } from '../../../test/deferred';
import { fakeSyncServerForFile } from '../../../test/sync-setup';
import { useAuthStore } from '../../auth/store';
import { useToastStore } from '../../ui/toasts';
import { ACTIVE_WORKSPACE_KEY, setPageReloader } from '../../workspace/workspaces';
import { escrowCheckSettled, storeDeviceToken } from '../account';
import { configureSyncEnv } from '../env';
import { useBranchesStore } from '../branchesStore';
import { createOrganization, createOrganizationInvite, storeOrgSessionToken } from '../organization';
import { useOrganizationStore } from '../organizationStore';
import { OrganizationPanel } from './OrganizationPanel';

startFileNativeServer();
silenceConsoleInEachTest();

const fake = fakeSyncServerForFile();

beforeEach(async () => {
  localStorage.clear();
  localStorage.removeItem(ACTIVE_WORKSPACE_KEY);
  fake.reset();
  localStorage.setItem('quillmer-cloud-url', fake.url);
  setPageReloader(() => undefined);
  useToastStore.setState({ toasts: [] });
  useOrganizationStore.getState().reset();
  useBranchesStore.getState().reset();
  await storeOrgSessionToken('');
  useAuthStore.setState({ currentUser: { id: 'u1', name: 'Owner', role: 'admin' }, isAuthenticated: true });
});
afterEach(async () => {
  cleanup();
  configureSyncEnv();
  setPageReloader();
  // Storing a credential checks the key escrow in the background: it must not meet the next test's fresh service.
  await escrowCheckSettled();
});

const toasts = () => useToastStore.getState().toasts.map((t) => t.message);
const el = (selector: string) => {
  const found = document.querySelector<HTMLElement>(selector);
  if (!found) throw new Error(`nothing matches ${selector}`);
  return found;
};

/** This device as a shop of its own; answers the shop's id. */
async function shopDevice(primary: boolean): Promise<string> {
  const biz = fake.addBusiness();
  await storeDeviceToken(fake.mintToken(biz, 'this-device'));
  fake.setPrimary(biz, primary ? 'this-device' : 'another-device');
  return biz;
}

describe('the organisation tab', () => {
  it('tells a device that is not the main one to use the main device, and offers no forms', async () => {
    await shopDevice(false);
    render(<OrganizationPanel />);
    await waitFor(() => {
      expect(el('[data-org-main-device-only]').textContent).toBe(
        "Only this business's main device can join or start an organization. Open this screen on the main device.",
      );
    });
    expect(document.querySelector('[data-org-start]')).toBeNull();
    expect(document.querySelector('[data-org-have-code]')).toBeNull();
  });

  it('joins with a code typed in lower case with spaces, and leaves after confirming', async () => {
    await shopDevice(true);
    const { organization } = await createOrganization({ name: 'Karim Traders', email: 'owner@example.pk', password: 'long password 1' });
    const { code } = await createOrganizationInvite(organization?.id ?? '', { kind: 'branch' });
    await storeOrgSessionToken('');
    await shopDevice(true);

    render(<OrganizationPanel />);
    fireEvent.click(await screen.findByText('I have a code'));
    fireEvent.click(el('[data-org-join-submit]'));
    expect(await within(el('[data-org-join]')).findByRole('alert')).toHaveProperty('textContent', 'Enter the code you were sent.');
    fireEvent.change(screen.getByLabelText('Invite code'), { target: { value: ` ${code.toLowerCase()} ` } });
    fireEvent.click(el('[data-org-join-submit]'));
    // The join goes through the account service and back: give a loaded machine its time.
    await waitFor(
      () => {
        expect(el('[data-org-role]').textContent).toBe('Branch');
      },
      { timeout: 10_000 },
    );
    expect(toasts()).toContain('This branch has joined Karim Traders.');
    // A branch is told where its organisation's settings are changed.
    expect(el('[data-org-read-only]').textContent).toBe('The head office is another shop. Only the head office can change these settings.');
    expect(fake.log.find((e) => e.path === '/api/organizations/branches/join')?.body).toEqual({ code });

    fireEvent.click(el('[data-org-leave]'));
    fireEvent.click(await screen.findByRole('button', { name: 'Leave' }));
    await waitFor(
      () => {
        expect(document.querySelector('[data-org-setup]')).not.toBeNull();
      },
      { timeout: 10_000 },
    );
    expect(toasts()).toContain('This branch has left the organization.');
    expect(fake.account.organizations()[0]?.shops).toHaveLength(1);
  });

  it('shows the service’s refusal as its own words and keeps the form', async () => {
    await shopDevice(true);
    fake.setSwitch('org-create', { status: 409, body: '{"error":"An account with this email already exists."}' });
    render(<OrganizationPanel />);
    fireEvent.click(await screen.findByText('Start an organization'));
    fireEvent.change(screen.getByLabelText('Organization name'), { target: { value: 'Karim Traders' } });
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'owner@example.pk' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'long password 1' } });
    fireEvent.click(el('[data-org-create-submit]'));
    // The form's own line: the panel's line for its loads is another alert of the page.
    expect(await within(el('[data-org-create]')).findByRole('alert')).toHaveProperty('textContent', 'An account with this email already exists.');
    expect(screen.getByLabelText<HTMLInputElement>('Organization name').value).toBe('Karim Traders');
    expect(fake.account.organizations()).toEqual([]);
  });

  /** Holds the first membership question until `release`; by then the service refuses it. */
  function holdFirstMembershipAsk() {
    const held = deferred<undefined>();
    let asks = 0;
    configureSyncEnv({
      fetch: async (input, init) => {
        if (input.endsWith('/api/organizations/branches/membership') && ++asks === 1) {
          await held.promise;
          fake.setSwitch('org-membership', { status: 401, times: 1 });
        }
        return fetch(input, init);
      },
    });
    return {
      asked: () => asks,
      release: () => {
        held.resolve(undefined);
      },
    };
  }

  it('keeps what the latest load found when an earlier load answers after it', async () => {
    await shopDevice(true);
    // A load still on its way when the tab opens (one a form began) answers after the tab's own.
    const first = holdFirstMembershipAsk();
    const earlier = useOrganizationStore.getState().loadMembership(true);
    await waitFor(() => {
      expect(first.asked()).toBe(1);
    });
    render(<OrganizationPanel />);
    await screen.findByText('Start an organization');
    await waitFor(() => {
      expect(useOrganizationStore.getState().isPrimaryDevice).toBe(true);
    });
    await act(async () => {
      first.release();
      await earlier;
    });
    expect(fake.log.filter((e) => e.path === '/api/organizations/branches/membership').map((e) => e.status)).toEqual([200, 401]);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.querySelector('[data-org-setup]')).not.toBeNull();
    expect(useOrganizationStore.getState().isPrimaryDevice).toBe(true);
  });

  it('draws nothing of a load begun before the store was emptied', async () => {
    await shopDevice(true);
    const first = holdFirstMembershipAsk();
    const earlier = useOrganizationStore.getState().loadMembership();
    await waitFor(() => {
      expect(first.asked()).toBe(1);
    });
    useOrganizationStore.getState().reset();
    first.release();
    await earlier;
    expect(useOrganizationStore.getState()).toMatchObject({ membership: null, membershipLoading: false, membershipError: null, isPrimaryDevice: null });
  });
});
