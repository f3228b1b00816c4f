// @vitest-environment jsdom
/**
 * The shift views with the shift service stubbed: what the cashier sees and
 * what reaches the service. The service itself is tested against the
 * database in shifts.test.ts.
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSignedInUserSource } from '../../../access/currentUser';
import { resetPermissionRegistry } from '../../../access/permissions';
import { useAuthStore } from '../../../auth/store';
import { OpenShiftForm, ShiftClosePanel } from './ShiftDialogs';
import type { Shift, ShiftSummary } from '../../../ledger/shifts/shifts';
import { useShiftStore } from '../../../ledger/shifts/shiftStore';

const service = vi.hoisted(() => ({
  openShift: vi.fn<(userId: string, cents: number, notes?: string | null) => Promise<unknown>>(),
  closeShift: vi.fn<(id: string, cents: number, notes?: string | null) => Promise<unknown>>(),
  getShiftSummary: vi.fn<(id: string) => Promise<unknown>>(),
}));

vi.mock('../../../ledger/shifts/shifts', async (original) => ({ ...(await original<typeof import('../../../ledger/shifts/shifts')>()), ...service }));

function shift(fields: Partial<Shift> = {}): Shift {
  return {
    id: 'shift-1',
    business_id: 'b',
    device_id: 'd',
    user_id: 'u1',
    location_id: null,
    status: 'open',
    opening_cash_cents: 500_000,
    closing_cash_cents: null,
    notes: null,
    opened_at: '2026-03-10 07:00:00',
    closed_at: null,
    created_at: '2026-03-10 07:00:00',
    updated_at: null,
    deleted_at: null,
    ...fields,
  };
}

const SUMMARY: ShiftSummary = {
  totalSalesCents: 180_000,
  cashSalesCents: 120_000,
  cardSalesCents: 80_000,
  eWalletSalesCents: 0,
  refundCount: 2,
  refundTotalCents: 30_000,
  cashRefundsCents: 20_000,
  expectedCashCents: 600_000,
};

function signInAs(role: string) {
  const user = { id: 'u1', role };
  setSignedInUserSource({ current: () => user, subscribe: () => () => undefined });
  useAuthStore.setState({ currentUser: { ...user, name: 'Ayesha' }, isAuthenticated: true });
}

const type = (label: string, value: string) => {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
};

beforeEach(() => {
  signInAs('cashier');
  useShiftStore.setState({ activeShift: null, isLoading: false });
  for (const fn of Object.values(service)) fn.mockReset();
  service.getShiftSummary.mockResolvedValue(SUMMARY);
});

afterEach(() => {
  cleanup();
  useAuthStore.setState({ currentUser: null, isAuthenticated: false });
  setSignedInUserSource();
  resetPermissionRegistry();
});

describe('OpenShiftForm', () => {
  it('greets the cashier, echoes the amount and opens the shift in cents', async () => {
    const opened = shift({ opening_cash_cents: 150_050 });
    service.openShift.mockResolvedValue(opened);
    render(<OpenShiftForm />);
    expect(screen.getByText('Hello, Ayesha')).toBeTruthy();
    const start = screen.getByRole('button', { name: 'Start shift' });
    expect((start as HTMLButtonElement).disabled).toBe(true);
    type('Starting cash', '1500.50');
    expect(screen.getByTestId('opening-echo').textContent).toBe('1,500.50');
    type('Notes (optional)', 'Float from the safe');
    fireEvent.click(start);
    await waitFor(() => {
      expect(useShiftStore.getState().activeShift).toEqual(opened);
    });
    expect(service.openShift).toHaveBeenCalledWith('u1', 150_050, 'Float from the safe');
  });

  it('refuses a negative starting cash without opening', () => {
    render(<OpenShiftForm />);
    type('Starting cash', '-5');
    fireEvent.click(screen.getByRole('button', { name: 'Start shift' }));
    expect(screen.getByText('Please enter a valid starting cash amount.')).toBeTruthy();
    expect(service.openShift).not.toHaveBeenCalled();
  });

  it('shows why opening failed and keeps the form', async () => {
    service.openShift.mockRejectedValue(new Error('User already has an active shift.'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<OpenShiftForm />);
    type('Starting cash', '0');
    fireEvent.click(screen.getByRole('button', { name: 'Start shift' }));
    expect(await screen.findByText('User already has an active shift.')).toBeTruthy();
    expect(useShiftStore.getState().activeShift).toBeNull();
  });

  it('offers no Start button without the right to open shifts', () => {
    signInAs('guest');
    render(<OpenShiftForm />);
    expect(screen.queryByRole('button', { name: 'Start shift' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Sign out' })).toBeTruthy();
  });
});

describe('ShiftClosePanel', () => {
  const open = async (onClosed?: (s: Shift) => void) => {
    useShiftStore.setState({ activeShift: shift() });
    render(<ShiftClosePanel onClosed={onClosed} />);
    await screen.findByText('Net sales');
  };

  it('shows the figures, with returns credited to accounts apart from cash refunds', async () => {
    await open();
    expect(screen.getByText('Cash refunds (2)')).toBeTruthy();
    expect(screen.getByText('Refunds to accounts').nextSibling?.textContent).toBe('100');
    expect(screen.getByText('Expected cash').nextSibling?.textContent).toBe('6,000');
    expect(screen.getByTestId('tender-mix').textContent).toContain('Cash 60%');
    expect(screen.getByTestId('tender-mix').textContent).toContain('Card 40%');
  });

  it.each([
    ['5990', 'short', 'Short by 10', 'Close shift short'],
    ['6000.01', 'over', 'Over by 0.01', 'Close shift over'],
    ['6000', 'balanced', 'Balanced', 'Close shift'],
  ])('counts %s as %s', async (counted, state, text, button) => {
    await open();
    type('Cash counted', counted);
    const diff = screen.getByTestId('drawer-difference');
    expect([diff.dataset.state, diff.textContent]).toEqual([state, text]);
    expect(screen.getByRole('button', { name: button })).toBeTruthy();
  });

  it('fills the expected amount to two decimals', async () => {
    service.getShiftSummary.mockResolvedValue({ ...SUMMARY, expectedCashCents: 600_005 });
    await open();
    fireEvent.click(screen.getByRole('button', { name: 'Use the expected amount' }));
    expect(screen.getByLabelText<HTMLInputElement>('Cash counted').value).toBe('6000.05');
    expect(screen.getByTestId('drawer-difference').textContent).toBe('Balanced');
  });

  it.each([
    ['0.29', 29],
    ['1.005', 101],
    ['5990', 599_000],
  ])('closes a count of %s as %i cents and tells the caller', async (counted, cents) => {
    const closed = shift({ status: 'closed', closing_cash_cents: cents });
    service.closeShift.mockResolvedValue(closed);
    const onClosed = vi.fn();
    await open(onClosed);
    type('Cash counted', counted);
    type('Closing notes (Optional)', 'Till jammed');
    fireEvent.click(screen.getByRole('button', { name: /^Close shift/ }));
    expect(await screen.findByRole('status')).toHaveProperty('textContent', 'Shift closed.');
    expect(service.closeShift).toHaveBeenCalledWith('shift-1', cents, 'Till jammed');
    expect(onClosed).toHaveBeenCalledWith(closed);
    expect(useShiftStore.getState().activeShift).toBeNull();
  });

  it('refuses a negative count and shows a failed close', async () => {
    await open();
    type('Cash counted', '-1');
    fireEvent.click(screen.getByRole('button', { name: 'Close shift' }));
    expect(screen.getByText('Please enter a valid closing cash amount')).toBeTruthy();
    expect(service.closeShift).not.toHaveBeenCalled();
    service.closeShift.mockRejectedValue(new Error('Shift is already closed.'));
    type('Cash counted', '10');
    fireEvent.click(screen.getByRole('button', { name: /^Close shift/ }));
    expect(await screen.findByText('Shift is already closed.')).toBeTruthy();
    expect(useShiftStore.getState().activeShift).not.toBeNull();
  });

  it('says when the totals cannot load', async () => {
    service.getShiftSummary.mockRejectedValue(new Error('db down'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    useShiftStore.setState({ activeShift: shift() });
    render(<ShiftClosePanel />);
    expect(await screen.findByText('Failed to load shift totals')).toBeTruthy();
  });

  it('hides the Close button without the right to close shifts, and shows the hint without a shift', async () => {
    signInAs('guest');
    await open();
    type('Cash counted', '6000');
    expect(screen.queryByRole('button', { name: 'Close shift' })).toBeNull();
    act(() => {
      useShiftStore.setState({ activeShift: null });
    });
    expect(screen.getByText('A shift opens when a cashier starts selling.')).toBeTruthy();
  });
});
