// @vitest-environment jsdom
/**
 * The shifts page with the shift service stubbed: days, drawer differences
 * and filters as the manager sees them.
 */
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSignedInUserSource } from '../../../access/currentUser';
import { resetPermissionRegistry } from '../../../access/permissions';
import { useAuthStore } from '../../../auth/store';
import { groupShiftsByDay, ShiftHistoryPage } from './ShiftHistoryPage';
import type { ShiftHistoryRow } from '../../../ledger/shifts/shifts';
import { useShiftStore } from '../../../ledger/shifts/shiftStore';

const service = vi.hoisted(() => ({
  getShiftHistory: vi.fn<(range: { from: string; to: string }) => Promise<unknown>>(),
}));

vi.mock('../../../ledger/shifts/shifts', async (original) => ({ ...(await original<typeof import('../../../ledger/shifts/shifts')>()), ...service }));

function row(id: string, fields: Partial<ShiftHistoryRow> = {}): ShiftHistoryRow {
  return {
    id,
    user_id: 'u1',
    user_name: 'Ayesha',
    opened_at: '2026-03-10 04:00:00',
    closed_at: '2026-03-10 12:00:00',
    opening_cash_cents: 500_000,
    closing_cash_cents: 600_000,
    notes: null,
    total_sales_cents: 180_000,
    order_count: 3,
    cash_sales_cents: 100_000,
    ...fields,
  };
}

function signInAs(role: string) {
  const user = { id: 'u1', role };
  setSignedInUserSource({ current: () => user, subscribe: () => () => undefined });
  useAuthStore.setState({ currentUser: { ...user, name: 'Manager' }, isAuthenticated: true });
}

beforeEach(() => {
  signInAs('admin');
  useShiftStore.setState({ activeShift: null, isLoading: false });
  service.getShiftHistory.mockReset();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  useAuthStore.setState({ currentUser: null, isAuthenticated: false });
  setSignedInUserSource();
  resetPermissionRegistry();
});

describe('groupShiftsByDay', () => {
  it('puts a shift opened at local midnight on the new day, newest day first, with the day totals', () => {
    // 19:00 UTC is local midnight in Karachi.
    const rows = [row('midnight', { opened_at: '2026-03-10 19:00:00', total_sales_cents: 5_000 }), row('late', { opened_at: '2026-03-10 18:59:59', total_sales_cents: 1_000 }), row('early', { opened_at: '2026-03-10 01:00:00', total_sales_cents: 2_000 })];
    expect(groupShiftsByDay(rows).map((r) => (r.kind === 'day' ? `${r.date} ${r.count} ${r.salesCents}` : r.shift.id))).toEqual(['2026-03-11 1 5000', 'midnight', '2026-03-10 2 3000', 'late', 'early']);
  });
});

describe('ShiftHistoryPage', () => {
  it('loads the last 30 days and shows each drawer short, over or balanced', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2026-03-10T10:00:00Z') });
    // jsdom lays nothing out: give the list its full height so every row is drawn.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(560);
    service.getShiftHistory.mockResolvedValue([
      row('short', { closing_cash_cents: 599_000, notes: 'Till jammed' }),
      row('over', { user_id: 'u2', user_name: 'Bilal', closing_cash_cents: 600_050, opened_at: '2026-03-09 04:00:00' }),
      row('even', { opened_at: '2026-03-01 04:00:00' }),
    ]);
    render(<ShiftHistoryPage />);
    await waitFor(() => {
      expect(screen.getByTestId('shift-count').textContent).toBe('3');
    });
    expect(service.getShiftHistory).toHaveBeenCalledWith({ from: '2026-02-09', to: '2026-03-10' });
    const difference = (id: string) => {
      const card = document.querySelector(`[data-shift="${id}"]`);
      if (!(card instanceof HTMLElement)) throw new Error(`no card ${id}`);
      return within(card).getByTestId('shift-difference').textContent;
    };
    expect([difference('short'), difference('over'), difference('even')]).toEqual(['-10', '+0.50', 'Balanced']);
    expect(screen.getByText('Today')).toBeTruthy();
    expect(screen.getByText('Yesterday')).toBeTruthy();
    expect(screen.getByText('01/03/2026')).toBeTruthy();
    expect(screen.getByText('Till jammed')).toBeTruthy();
    expect(screen.getByText('No shift is open')).toBeTruthy();
  });

  it('says so when no shift closed in the period', async () => {
    service.getShiftHistory.mockResolvedValue([]);
    render(<ShiftHistoryPage />);
    expect(await screen.findByText('No shifts in this period.')).toBeTruthy();
  });

  it('shows no history without the right to see it', () => {
    signInAs('cashier');
    render(<ShiftHistoryPage />);
    expect(screen.queryByTestId('shift-count')).toBeNull();
    expect(service.getShiftHistory).not.toHaveBeenCalled();
  });
});
