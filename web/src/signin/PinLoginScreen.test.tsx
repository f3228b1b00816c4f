// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { silenceConsoleInEachTest, startFileNativeServer } from '../../test/database';
import { readLockoutMirror, recordLockoutMirrorFailure } from '../access/pin';
import { clearAccessTables, freshAccessDatabase, signInAs } from '../access/testing';
import { execute, selectRows } from '../../test/sql';
import { createUser, getUsers, readSignInUsersAhead, updateUser, type UserRow } from '../access/users';
import { lastUserKey } from '../auth/context';
import { useAuthStore } from '../auth/store';
import { createMemoryLocaleSource, resetLocaleSource, setLocaleSource } from '../i18n';
import { resetDbConnection } from '../data/database';
import { useSettingsStore } from '../settings/store';
import { ACTIVE_WORKSPACE_KEY, setPageReloader, WORKSPACES_CACHE_KEY } from '../workspace/workspaces';
import { PinLoginScreen } from './PinLoginScreen';

startFileNativeServer();
// Real PIN hashing and real database work: on a busy machine a test may need more than the default.
vi.setConfig({ testTimeout: 20_000 });
silenceConsoleInEachTest();

// This device's own shop, on the file's own data folder.
const ownShop = () => {
  localStorage.removeItem(ACTIVE_WORKSPACE_KEY);
  return 'own';
};

beforeAll(async () => {
  await freshAccessDatabase(ownShop);
}, 60_000);

beforeEach(async () => {
  await clearAccessTables();
  for (const key of Object.keys(localStorage)) {
    if (key.startsWith('quillmer-last-user:') || key.startsWith('quillmer-pin-lockout:')) localStorage.removeItem(key);
  }
  useAuthStore.getState().logout();
});

afterEach(() => {
  cleanup();
  useAuthStore.getState().logout();
  setPageReloader();
});

/** Users made by a signed-in administrator, as the users page would; then nobody is signed in. */
async function staff(...people: { name: string; role: string; pin: string; created: string }[]): Promise<UserRow[]> {
  const made: UserRow[] = [];
  for (const p of people) {
    const user = await createUser({ name: p.name, role: p.role, pin: p.pin });
    await execute('UPDATE users SET created_at = ? WHERE id = ?', [p.created, user.id]);
    if (made.length === 0) signInAs(user);
    made.push(user);
  }
  signInAs(null);
  return made;
}

const pad = () => document.querySelector('[data-pin-pad]')?.getAttribute('data-pin-pad');

async function typePin(pin: string): Promise<void> {
  await waitFor(() => {
    expect(pad()).toBe('ready');
  });
  for (const key of pin) fireEvent.keyDown(window, { key });
}

async function openScreen(): Promise<void> {
  render(<PinLoginScreen />);
  await screen.findByText('Select User');
}

describe('signing in', () => {
  it('counts wrong PINs down to the lock, which shows the countdown and no error', async () => {
    const [owner] = await staff({ name: 'Sana Akhtar', role: 'admin', pin: '24680', created: '2025-01-01 08:00:00' });
    await openScreen();

    await typePin('11111');
    await screen.findByText('Incorrect PIN. 2 attempt(s) left before lockout.');
    await typePin('22222');
    await screen.findByText('Incorrect PIN. 1 attempt left before lockout.');
    await typePin('33333');
    await waitFor(() => {
      expect(pad()).toBe('locked');
    });
    expect(document.querySelector('[data-pin-error]')?.textContent).toBe('');
    expect(document.querySelector('[data-lockout-remaining]')?.textContent).toMatch(/^(30|29)s$/);
    expect(readLockoutMirror('standalone', owner?.id ?? '').attempts).toBe(3);
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
  });

  it('signs the user in a second after the right PIN and remembers them as the last user', async () => {
    const [owner] = await staff({ name: 'Sana Akhtar', role: 'admin', pin: '24680', created: '2025-01-01 08:00:00' });
    const id = owner?.id ?? '';
    recordLockoutMirrorFailure('standalone', id);
    await openScreen();
    await typePin('24680');
    await waitFor(() => {
      expect(pad()).toBe('success');
    });
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
    await waitFor(
      () => {
        expect(useAuthStore.getState().currentUser).toMatchObject({ id, name: 'Sana Akhtar', role: 'admin' });
      },
      { timeout: 3_000 },
    );
    expect(useAuthStore.getState().currentUser).not.toHaveProperty('pin_hash');
    expect(localStorage.getItem(lastUserKey('standalone', ''))).toBe(id);
    expect(readLockoutMirror('standalone', id)).toEqual({ attempts: 0, lockedUntil: 0 });
  });

  it.each([
    ['the last user when still listed', 'older', 'Bilal Khan - Cashier'],
    ['the newest user when the last one is gone', 'removed-user', 'Ayesha Noor - Manager'],
  ])('preselects %s', async (_what, last, shown) => {
    const [, older] = await staff(
      { name: 'Sana Akhtar', role: 'admin', pin: '24680', created: '2025-01-01 08:00:00' },
      { name: 'Bilal Khan', role: 'cashier', pin: '13579', created: '2025-01-02 08:00:00' },
      { name: 'Ayesha Noor', role: 'manager', pin: '11223', created: '2025-01-03 08:00:00' },
    );
    localStorage.setItem(lastUserKey('standalone', ''), last === 'older' ? (older?.id ?? '') : last);
    await openScreen();
    await waitFor(() => {
      expect(document.querySelector('[data-user-select]')?.textContent).toContain(shown);
    });
  });

  it.each([
    ['ar', 'cashier', 'Bilal Khan - أمين الصندوق'],
    ['ur', 'manager', 'Bilal Khan - مینیجر'],
    ['ur-Latn', 'salesman', 'Bilal Khan - Salesman'],
    // A role the business made itself has no words of ours: it shows as it is.
    ['ar', 'stock-keeper', 'Bilal Khan - stock-keeper'],
  ])('in %s names the %s role in the page\'s words', async (locale, role, shown) => {
    const [, bilal] = await staff(
      { name: 'Sana Akhtar', role: 'admin', pin: '24680', created: '2025-01-01 08:00:00' },
      { name: 'Bilal Khan', role, pin: '13579', created: '2025-01-02 08:00:00' },
    );
    localStorage.setItem(lastUserKey('standalone', ''), bilal?.id ?? '');
    setLocaleSource(createMemoryLocaleSource(locale));
    try {
      render(<PinLoginScreen />);
      await waitFor(() => {
        expect(document.querySelector('[data-user-select]')?.textContent).toBe(shown);
      });
    } finally {
      resetLocaleSource();
    }
  });

  it('draws the pad in its first frame from the list the start-up read, with the last user chosen, and signs in', async () => {
    const [, bilal] = await staff(
      { name: 'Sana Akhtar', role: 'admin', pin: '24680', created: '2025-01-01 08:00:00' },
      { name: 'Bilal Khan', role: 'cashier', pin: '13579', created: '2025-01-02 08:00:00' },
      { name: 'Ayesha Noor', role: 'manager', pin: '11223', created: '2025-01-03 08:00:00' },
    );
    localStorage.setItem(lastUserKey('standalone', ''), bilal?.id ?? '');
    await readSignInUsersAhead();
    render(<PinLoginScreen />);
    // No wait: the first render already takes digits.
    expect(pad()).toBe('ready');
    expect(document.querySelector('[data-user-select]')?.textContent).toBe('Bilal Khan - Cashier');
    await typePin('13579');
    await waitFor(
      () => {
        expect(useAuthStore.getState().currentUser).toMatchObject({ id: bilal?.id, name: 'Bilal Khan' });
      },
      { timeout: 3_000 },
    );
  });

  it('reads the list afresh when a user was switched off after the start-up read it', async () => {
    const [owner, bilal] = await staff(
      { name: 'Sana Akhtar', role: 'admin', pin: '24680', created: '2025-01-01 08:00:00' },
      { name: 'Bilal Khan', role: 'cashier', pin: '13579', created: '2025-01-02 08:00:00' },
    );
    localStorage.setItem(lastUserKey('standalone', ''), bilal?.id ?? '');
    await readSignInUsersAhead();
    signInAs(owner ?? null);
    await updateUser(bilal?.id ?? '', { active: false });
    signInAs(null);
    render(<PinLoginScreen />);
    expect(pad()).toBeUndefined();
    await waitFor(() => {
      expect(document.querySelector('[data-user-select]')?.textContent).toBe('Sana Akhtar - Admin');
    });
  });

  it('keeps the lock of each place apart: a counter’s lock does not lock this device', async () => {
    const [owner] = await staff({ name: 'Sana Akhtar', role: 'admin', pin: '24680', created: '2025-01-01 08:00:00' });
    for (let i = 0; i < 3; i++) recordLockoutMirrorFailure('client:192.168.1.20:7420', owner?.id ?? '');
    await openScreen();
    await waitFor(() => {
      expect(pad()).toBe('ready');
    });
  });
});

describe('a business nobody can sign in to', () => {
  it('with no users at all gets its first administrator, signed in a second after the PIN', async () => {
    render(<PinLoginScreen />);
    await screen.findByText('Admin Name');
    fireEvent.click(screen.getByRole('button', { name: 'Next Step' }));
    await screen.findByText('Name is required');
    fireEvent.change(screen.getByPlaceholderText('Enter your name'), { target: { value: '  Sana Akhtar ' } });
    expect(screen.queryByText('Name is required')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Next Step' }));
    await screen.findByText('Create Admin PIN');
    await typePin('24680');
    await waitFor(
      () => {
        expect(useAuthStore.getState().currentUser).toMatchObject({ name: 'Sana Akhtar', role: 'admin' });
      },
      { timeout: 3_000 },
    );
    expect(await selectRows('SELECT name, role, can_login, active FROM users')).toEqual([{ name: 'Sana Akhtar', role: 'admin', can_login: 1, active: 1 }]);
  });

  it.each([
    ['switched off', 'UPDATE users SET active = 0'],
    ['barred from signing in', "UPDATE users SET can_login = 0, pin_hash = ''"],
  ])('whose users are all %s offers its backup, never a free administrator', async (_what, change) => {
    await staff({ name: 'Sana Akhtar', role: 'admin', pin: '24680', created: '2025-01-01 08:00:00' });
    await execute(change);
    expect(await getUsers()).toEqual([]);
    render(<PinLoginScreen />);
    await waitFor(() => {
      expect(document.querySelector('[data-no-sign-in-users]')).not.toBeNull();
    });
    expect(screen.getByText('Select User')).toBeTruthy();
    expect(screen.queryByText('Admin Name')).toBeNull();
    expect(document.querySelector('[data-pin-pad]')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Restore a backup/ }));
    await screen.findByText('Restore from a backup');
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    await waitFor(() => {
      expect(document.querySelector('[data-no-sign-in-users]')).not.toBeNull();
    });
  });

  it('whose only users were deleted gets an administrator again', async () => {
    await staff({ name: 'Sana Akhtar', role: 'admin', pin: '24680', created: '2025-01-01 08:00:00' });
    await execute("UPDATE users SET active = 0, deleted_at = '2025-02-01 00:00:00'");
    render(<PinLoginScreen />);
    await screen.findByText('Admin Name');
  });
});

it('shows a failing user list as an empty one', async () => {
  await execute('ALTER TABLE users RENAME TO users_away');
  try {
    render(<PinLoginScreen />);
    await screen.findByText('Select User');
    expect(vi.mocked(console.error)).toHaveBeenCalledWith('Failed to load users:', expect.anything());
  } finally {
    await execute('ALTER TABLE users_away RENAME TO users');
  }
});

describe('the small actions under the pad', () => {
  const reload = vi.fn();
  const actions = () => [...document.querySelectorAll('[data-sign-in-actions] [data-action]')].map((e) => e.getAttribute('data-action'));
  const branches = (n: number) =>
    JSON.stringify(Array.from({ length: n }, (_, i) => ({ id: `br-${String(i)}`, kind: 'branch', businessId: `br-${String(i)}`, name: `Branch ${String(i)}`, addedAt: '' })));

  beforeEach(async () => {
    reload.mockReset();
    setPageReloader(reload);
    await staff({ name: 'Sana Akhtar', role: 'admin', pin: '24680', created: '2025-01-01 08:00:00' });
  });

  afterEach(() => {
    for (const key of [WORKSPACES_CACHE_KEY, 'quillmer-is-primary-device', 'quillmer-lan-mode']) localStorage.removeItem(key);
    const settings = useSettingsStore.getState();
    settings.setLanMode('standalone');
    settings.setServerHost('');
    settings.setSessionToken(null);
  });

  it.each([
    // The own shop may always be brought back from a backup from here.
    ['the head office’s main computer with two branches', 2, 'true', true, ['switch-shop', 'restore-backup', 'connect-lan']],
    ['a device with a single branch', 1, 'true', true, ['restore-backup', 'connect-lan']],
    ['a device that is not the main one', 2, 'false', true, ['restore-backup', 'connect-lan']],
    ['a screen the shell gives no way back to the picker', 2, 'true', false, ['restore-backup', 'connect-lan']],
  ])('offers %s', async (_what, count, primary, switchable, expected) => {
    localStorage.setItem(WORKSPACES_CACHE_KEY, branches(count));
    localStorage.setItem('quillmer-is-primary-device', primary);
    const onSwitchShop = vi.fn();
    render(<PinLoginScreen onSwitchShop={switchable ? onSwitchShop : undefined} />);
    await screen.findByText('Select User');
    expect(actions()).toEqual(expected);
    if (expected.includes('switch-shop')) {
      fireEvent.click(screen.getByRole('button', { name: 'Switch shop' }));
      expect(onSwitchShop).toHaveBeenCalledOnce();
    }
  });

  it('turns the device into a counter of another one and reloads', async () => {
    render(<PinLoginScreen />);
    await screen.findByText('Select User');
    fireEvent.click(screen.getByRole('button', { name: 'Connect to LAN' }));
    expect(localStorage.getItem('quillmer-lan-mode')).toBe('client');
    expect(reload).toHaveBeenCalledOnce();
  });

  it('sends a counter whose server lists nobody back to the server sign-in', async () => {
    await execute('UPDATE users SET active = 0');
    const settings = useSettingsStore.getState();
    settings.setLanMode('client');
    settings.setServerHost('192.168.1.20:7420');
    settings.setSessionToken('token');
    render(<PinLoginScreen />);
    await screen.findByText('Could not reach 192.168.1.20:7420. Make sure the server is running and on the same network.');
    expect(useSettingsStore.getState().sessionToken).toBeNull();
    expect(screen.getByText('Server Login')).toBeTruthy();
    expect(actions()).toEqual(['change-server']);
  });

  it('in a branch offers only the way back to the head office', async () => {
    localStorage.setItem(WORKSPACES_CACHE_KEY, branches(2));
    localStorage.setItem(ACTIVE_WORKSPACE_KEY, 'br-1');
    resetDbConnection();
    try {
      render(<PinLoginScreen onSwitchShop={vi.fn()} />);
      await screen.findByText('Terminal Login');
      expect(actions()).toEqual(['back-to-head-office']);
      fireEvent.click(screen.getByRole('button', { name: 'Back to Head Office' }));
      expect(localStorage.getItem(ACTIVE_WORKSPACE_KEY)).toBeNull();
      expect(reload).toHaveBeenCalledOnce();
    } finally {
      ownShop();
      resetDbConnection();
    }
  });
});
