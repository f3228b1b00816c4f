// @vitest-environment jsdom
/**
 * The expense dialog with its stores stubbed: the salary proposal fills a
 * form the user has not touched, once the staff member and the categories
 * arrive, and leaves alone a form the user has already typed in.
 */
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useUserStore, type UserRow } from '../../../access';
import type { ExpenseCategory } from '../categories';
import { useExpenseStore } from '../store';
import { ExpenseFormDialog } from './ExpenseFormDialog';

const initial = { expenses: useExpenseStore.getState(), users: useUserStore.getState() };

const SALARIES = { id: 'cat-sal', name: 'Salaries', icon: 'Users', active: true, sort_order: 6 } as ExpenseCategory;
const RENT = { id: 'cat-rent', name: 'Rent', icon: 'Building2', active: true, sort_order: 0 } as ExpenseCategory;
const BILAL = { id: 'u-bilal', name: 'Bilal Khan', active: true, can_login: false, role: 'cashier', job_title: 'Driver', salary_cents: 2_500_000 } as UserRow;

beforeEach(() => {
  useExpenseStore.setState({ ...initial.expenses, categories: [], fetchCategories: vi.fn(() => Promise.resolve()) }, true);
  useUserStore.setState({ ...initial.users, users: [], fetchUsers: vi.fn(() => Promise.resolve()) }, true);
});

afterEach(() => {
  cleanup();
});

function arrive() {
  act(() => {
    useExpenseStore.setState({ categories: [RENT, SALARIES] });
    useUserStore.setState({ users: [BILAL] });
  });
}

const amountBox = () => document.getElementById('expense-amount') as HTMLInputElement;

describe('salary-pay', () => {
  it('proposes the salary, the salary category and the person in an untouched form', () => {
    render(<ExpenseFormDialog mode="add" staffUserId="u-bilal" onClose={() => undefined} />);
    expect(amountBox().value).toBe('');
    arrive();
    expect(amountBox().value).toBe('25000.00');
    expect((document.getElementById('expense-category') as HTMLInputElement).value).toBe('Salaries');
    expect((document.getElementById('expense-employee') as HTMLInputElement).value).toBe('Bilal Khan');
  });

  it('overwrites nothing the user typed before the data arrived', () => {
    render(<ExpenseFormDialog mode="add" staffUserId="u-bilal" onClose={() => undefined} />);
    fireEvent.change(amountBox(), { target: { value: '300' } });
    arrive();
    expect(amountBox().value).toBe('300');
    expect((document.getElementById('expense-category') as HTMLInputElement).value).toBe('');
    expect(screen.queryByText('Bilal Khan')).toBeNull();
  });
});
