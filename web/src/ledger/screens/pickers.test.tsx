// @vitest-environment jsdom
/**
 * The account pickers over a real database: when they show, what they
 * choose by themselves, and the balances and low-balance warning that
 * only users who may view accounts see.
 */
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../test/database';
import { execute } from '../../../test/sql';
import { encodeClassification, resetActiveCapabilities, setActiveCapabilities } from '../../access/capabilities';
import { installPermissionRegistry, resetPermissionRegistry } from '../../access/permissions';
import { useAuthStore } from '../../auth/store';
import { formatMoney } from '../../lib/money';
import { createVoucher, seedSystemAccounts, useLedgerAccountStore } from '..';
import { clearLedgerTables, freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_BUSINESS_ID, TEST_USER_ID } from '../testing';
import { AccountPicker } from './AccountPicker';
import { MoneyAccountPicker } from './MoneyAccountPicker';
import { voucherLines } from './VoucherDialog';

startFileNativeServer();

const CASH = `sysacct-cash-${TEST_BUSINESS_ID}`;
const OBE = `sysacct-obe-${TEST_BUSINESS_ID}`;
const initial = useLedgerAccountStore.getState();

function withAccounts(on: boolean) {
  setActiveCapabilities(encodeClassification({ models: ['retail'], types: [] }), { accounts: on });
}

beforeAll(() => freshLedgerDatabase(switchToMigratedDatabase), MIGRATION_TIMEOUT);

beforeEach(async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  await clearLedgerTables();
  await seedSystemAccounts();
  useLedgerAccountStore.setState(initial, true);
  useAuthStore.setState({ currentUser: { id: TEST_USER_ID, name: 'Tester', role: 'admin' }, isAuthenticated: true });
  withAccounts(true);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  resetActiveCapabilities();
  resetPermissionRegistry();
});

describe('AccountPicker', () => {
  it('with the capability off renders nothing and sets nothing', async () => {
    withAccounts(false);
    const onChange = vi.fn();
    const { container } = render(<AccountPicker kind="cash" value={null} onChange={onChange} />);
    await act(() => useLedgerAccountStore.getState().fetchPaymentAccounts(true));
    expect(container.innerHTML).toBe('');
    expect(onChange).not.toHaveBeenCalled();
  });

  it('hides a lone cash account but still chooses it', async () => {
    await execute("UPDATE ledger_accounts SET active = 0 WHERE payment_kind IS NOT NULL AND payment_kind != 'cash'");
    const onChange = vi.fn();
    const { container } = render(<AccountPicker kind="cash" value={null} onChange={onChange} />);
    await waitFor(() => { expect(onChange).toHaveBeenCalledWith(CASH); });
    expect(container.innerHTML).toBe('');
  });

  it('shows a choice between two accounts of the kind and moves off an account of another kind', async () => {
    await execute(
      "INSERT INTO ledger_accounts (id, business_id, device_id, name, nature, payment_kind, created_at) VALUES ('till2', ?, 'd', 'Till 2', 'asset', 'cash', '2024-01-02 00:00:00')",
      [TEST_BUSINESS_ID],
    );
    const onChange = vi.fn();
    render(<AccountPicker kind="cash" label="Into" value={`sysacct-bank-${TEST_BUSINESS_ID}`} onChange={onChange} />);
    await waitFor(() => { expect(onChange).toHaveBeenCalledWith(CASH); });
    expect(screen.getByRole('combobox', { name: 'Into' })).toBeTruthy();
  });

  it('kept shown with no account of its kind, it says where accounts are added instead of an empty list', async () => {
    await execute("UPDATE ledger_accounts SET active = 0 WHERE payment_kind = 'wallet'");
    const onChange = vi.fn();
    const { container } = render(<AccountPicker kind="wallet" label="Paid from" hideWhenSingle={false} value={null} onChange={onChange} />);
    await screen.findByText('No accounts of this kind. Add one under Accounts.');
    expect(container.querySelector('[data-account-picker-empty]')).not.toBeNull();
    expect(screen.queryByRole('combobox')).toBeNull();
    expect(onChange).not.toHaveBeenCalled();
  });
});

function OutPicker({ amountCents }: { amountCents: number }) {
  const [value, setValue] = useState<string | null>(null);
  return <MoneyAccountPicker direction="out" amountCents={amountCents} value={value} onChange={setValue} />;
}

describe('MoneyAccountPicker', () => {
  beforeEach(async () => {
    await createVoucher({ lines: [{ account_id: CASH, amount_cents: 20_000 }, { account_id: OBE, amount_cents: -20_000 }] });
  });

  it('warns when 300 goes out of 200, with what is left after', async () => {
    render(<OutPicker amountCents={30_000} />);
    const warning = await screen.findByText(`This account only holds ${formatMoney(20_000)}. Recording this leaves it at ${formatMoney(-10_000)}.`);
    expect(warning.getAttribute('role')).toBe('status');
    expect(screen.getByText(formatMoney(20_000), { selector: '[data-account-balance] span' })).toBeTruthy();
  });

  it.each([
    [20_000, null],
    [0, 'There is nothing in this account.'],
  ])('out of an account at 0 with %i typed', async (amount, text) => {
    await execute('DELETE FROM journal_lines');
    render(<OutPicker amountCents={amount} />);
    await waitFor(() => { expect(document.querySelector('[data-account-balance]')).toBeTruthy(); });
    const shown = document.querySelector('[data-low-balance]')?.textContent ?? null;
    expect(shown).toBe(text ?? `There is nothing in this account. Recording this leaves it at ${formatMoney(-20_000)}.`);
  });

  it('shows no balances and no warning to a user who may not view accounts', async () => {
    installPermissionRegistry([{ key: 'clerk', permissions: ['make_sale'], full_access: false }]);
    useAuthStore.setState({ currentUser: { id: TEST_USER_ID, name: 'Clerk', role: 'clerk' }, isAuthenticated: true });
    render(<OutPicker amountCents={30_000} />);
    await waitFor(() => { expect(screen.getByRole('combobox').textContent).toContain('Cash in Hand'); });
    expect(document.querySelector('[data-account-balance]')).toBeNull();
    expect(document.querySelector('[data-low-balance]')).toBeNull();
  });
});

describe('voucher lines', () => {
  it.each([
    ['receipt', 1, -1],
    ['journal', 1, -1],
    ['payment', -1, 1],
    ['transfer', -1, 1],
  ] as const)('a %s of 1,000 signs the money side %i', (tab, first, second) => {
    expect(voucherLines(tab, CASH, 'drawings', 100_000)).toEqual([
      { account_id: CASH, amount_cents: first * 100_000 },
      { account_id: 'drawings', amount_cents: second * 100_000 },
    ]);
  });
});
