// @vitest-environment jsdom
/**
 * The staff page, the staff dialog and the role dialog against the real
 * native database, in English and in Urdu: the joining date that is only the
 * record's creation, the delete question for someone who signs in, the
 * built-in roles described in the user's language, the PIN set for someone
 * who could not sign in before, what the salary period is for, and the
 * administrator's full access.
 */
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactElement } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { createUser, loadRoleRegistry, setSignedInUserSource, useRoleStore, useUserStore } from '../../access';
import { roleDescription, roleName } from '../../access/roleLabel';
import { useAuthStore } from '../../auth/store';
import { createMemoryLocaleSource, loadCatalogue, resetLocaleSource, setLocaleSource } from '../../i18n';
import { freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_USER_ID } from '../../ledger/testing';
import { en } from '../../messages/en';
import { ur as urdu } from '../../messages/ur';
import { execute } from '../../../test/sql';
import { RoleDialog } from './RoleDialog';
import { UserDialog } from './UserDialog';
import { UsersPage } from './UsersPage';

startFileNativeServer();

const ur = urdu as typeof en;
const ids = { ali: '', bilal: '' };

beforeAll(async () => {
  await freshLedgerDatabase(switchToMigratedDatabase);
  await loadCatalogue('ur');
  await execute("UPDATE users SET role = 'admin' WHERE id = ?", [TEST_USER_ID]);
  await loadRoleRegistry();
  const admin = { id: TEST_USER_ID, role: 'admin' };
  setSignedInUserSource({ current: () => admin, subscribe: () => () => undefined });
  ids.ali = (await createUser({ name: 'Ali Raza', role: 'cashier', pin: '24680', joined_on: '2024-02-01' })).id;
  ids.bilal = (await createUser({ name: 'Bilal Khan', role: 'cashier', can_login: false })).id;
}, MIGRATION_TIMEOUT);

beforeEach(() => {
  // The switches measure themselves; jsdom has no layout to observe.
  vi.stubGlobal('ResizeObserver', class { observe = () => undefined; unobserve = () => undefined; disconnect = () => undefined; });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const admin = { id: TEST_USER_ID, role: 'admin' };
  setSignedInUserSource({ current: () => admin, subscribe: () => () => undefined });
  useAuthStore.setState({ currentUser: { ...admin, name: 'Tester' }, isAuthenticated: true });
});

afterEach(() => {
  cleanup();
  resetLocaleSource();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** Rendered inside a router: the dialogs and the page link elsewhere. */
const view = (ui: ReactElement) => render(ui, { wrapper: MemoryRouter });

const inUrdu = () => {
  setLocaleSource(createMemoryLocaleSource('ur'));
};

async function staffRow(name: string): Promise<HTMLElement> {
  return await waitFor(() => {
    const row = document.querySelector<HTMLElement>(`[data-user="${name}"]`);
    if (!row) throw new Error(`no row for ${name}`);
    return row;
  });
}

describe('the staff list', () => {
  it.each([
    ['en', en],
    ['ur', ur],
  ])('marks a joining date that is only the day the record was made (%s)', async (lang, texts) => {
    if (lang === 'ur') inUrdu();
    view(<UsersPage />);
    const bilal = (await staffRow('Bilal Khan')).querySelector('[data-joined]');
    expect(bilal?.textContent).toMatch(new RegExp(`\\(${texts.users.created}\\)$`));
    const ali = (await staffRow('Ali Raza')).querySelector('[data-joined]');
    expect(ali?.textContent).not.toContain(texts.users.created);
  });

  it.each([
    ['en', en, 'Ali Raza will no longer be able to sign in.'],
    ['ur', ur, `Ali Raza${ur.users.deleteConfirmSuffix}`],
  ])('says that someone who signs in will no longer be able to, before deleting them (%s)', async (lang, texts, line) => {
    if (lang === 'ur') inUrdu();
    view(<UsersPage />);
    fireEvent.click(within(await staffRow('Ali Raza')).getByRole('button', { name: texts.common.delete }));
    const ask = await screen.findByRole('alertdialog');
    expect(ask.textContent).toContain(line);
    fireEvent.click(within(ask).getByRole('button', { name: texts.common.cancel }));
    await waitFor(() => {
      expect(screen.queryByRole('alertdialog')).toBeNull();
    });

    fireEvent.click(within(await staffRow('Bilal Khan')).getByRole('button', { name: texts.common.delete }));
    const other = await screen.findByRole('alertdialog');
    expect(other.textContent).toContain('Bilal Khan');
    expect(other.textContent).not.toContain(texts.users.deleteConfirmSuffix.trim());
  });
});

describe('the roles tab', () => {
  it.each([
    ['en', en],
    ['ur', ur],
  ])('describes the built-in roles in the user\'s language (%s)', async (lang, texts) => {
    if (lang === 'ur') inUrdu();
    view(<UsersPage />);
    fireEvent.mouseDown(screen.getByRole('tab', { name: texts.users.tabs.roles }));
    fireEvent.click(screen.getByRole('tab', { name: texts.users.tabs.roles }));
    const described = async (key: string) =>
      await waitFor(() => {
        const text = document.querySelector(`[data-role-card="${key}"] [data-role-description]`)?.textContent;
        if (!text) throw new Error(`no card for ${key}`);
        return text;
      });
    expect(await described('admin')).toBe(texts.users.adminDesc);
    expect(await described('manager')).toBe(texts.users.managerDesc);
    expect(await described('cashier')).toBe(texts.users.cashierDesc);
  });

  it('keeps a description the business wrote, even on a built-in role', () => {
    const t = (key: string) => (key === 'users.cashierDesc' ? 'Sells at the counter.' : key);
    expect(roleDescription(t, { key: 'cashier', is_system: true, description: 'POS sales and own till.' })).toBe('Sells at the counter.');
    expect(roleDescription(t, { key: 'cashier', is_system: true, description: 'Front till only' })).toBe('Front till only');
    expect(roleDescription(t, { key: 'cashier', is_system: false, description: null })).toBe('');
    expect(roleDescription(t, { key: 'salesman', is_system: true, description: 'Sales, invoices and customers.' })).toBe('Sales, invoices and customers.');
  });

  it.each([
    ['a built-in role under the name it was made with', { key: 'admin', is_system: true, name: 'Admin' }, 'منتظم'],
    ['a built-in role the business renamed', { key: 'admin', is_system: true, name: 'Malik' }, 'Malik'],
    ['a role of the business under a built-in key', { key: 'admin', is_system: false, name: 'Admin' }, 'Admin'],
    ['a role of the business', { key: 'packer', is_system: false, name: 'Packer' }, 'Packer'],
  ])('names %s as the reader reads it', (_case, role, shown) => {
    const t = (key: string) => (key === 'users.admin' ? 'منتظم' : key);
    expect(roleName(t, role)).toBe(shown);
  });
});

describe('the staff dialog', () => {
  beforeEach(async () => {
    await useUserStore.getState().fetchUsers();
    await useRoleStore.getState().fetchRoles();
  });

  it.each([
    ['en', en],
    ['ur', ur],
  ])('asks a new person for a PIN, and has one set for someone who could not sign in (%s)', async (lang, texts) => {
    if (lang === 'ur') inUrdu();
    const add = view(<UserDialog mode="add" onClose={() => undefined} />);
    const addDialog = within(await screen.findByRole('dialog'));
    expect(addDialog.getByLabelText(texts.users.pin)).toBeTruthy();
    expect(addDialog.getByText(texts.users.salaryPeriodHint)).toBeTruthy();
    add.unmount();

    view(<UserDialog mode="edit" userId={ids.bilal} onClose={() => undefined} />);
    const dialog = within(await screen.findByRole('dialog'));
    fireEvent.click(await dialog.findByRole('switch'));
    expect(await dialog.findByLabelText(texts.users.setPin)).toBeTruthy();
  });

  it('lets someone who signs in keep their PIN', async () => {
    view(<UserDialog mode="edit" userId={ids.ali} onClose={() => undefined} />);
    const dialog = within(await screen.findByRole('dialog'));
    expect(await dialog.findByLabelText(en.users.newPinEdit)).toBeTruthy();
    expect(dialog.queryByLabelText(en.users.setPin)).toBeNull();
  });
});

describe('the role dialog', () => {
  beforeEach(async () => {
    await useRoleStore.getState().fetchRoles();
  });

  it.each([
    ['en', en],
    ['ur', ur],
  ])('creates a new role, and says the administrator always has full access (%s)', async (lang, texts) => {
    if (lang === 'ur') inUrdu();
    const add = view(<RoleDialog mode="add" onClose={() => undefined} />);
    expect(await screen.findByRole('button', { name: texts.roles.createRole })).toBeTruthy();
    add.unmount();

    const admin = useRoleStore.getState().roles.find((r) => r.key === 'admin');
    const edit = view(<RoleDialog mode="edit" roleId={admin?.id ?? ''} onClose={() => undefined} />);
    const full = await waitFor(() => {
      const box = document.querySelector('[data-full-access]');
      if (!box) throw new Error('no full-access note');
      return box;
    });
    expect(full.textContent).toContain(texts.roles.fullAccessNote);
    expect(screen.getByRole('button', { name: texts.roles.saveRole })).toBeTruthy();
    edit.unmount();

    // Another role with full access is not the administrator's.
    const manager = useRoleStore.getState().roles.find((r) => r.key === 'manager');
    view(<RoleDialog mode="edit" roleId={manager?.id ?? ''} onClose={() => undefined} />);
    await screen.findByRole('dialog');
    expect(screen.queryByText(texts.roles.fullAccessNote)).toBeNull();
  });
});
