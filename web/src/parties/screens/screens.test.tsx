// @vitest-environment jsdom
/**
 * The party lists and editors with their stores stubbed: what the user sees
 * and what reaches the stores.
 */
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useUserStore } from '../../access';
import { setSignedInUserSource } from '../../access/currentUser';
import { useAuthStore } from '../../auth/store';
import { resetPermissionRegistry } from '../../access/permissions';
import { lookupIn } from '../../i18n';
import { createMemoryLocaleSource, resetLocaleSource, setLocaleSource } from '../../i18n/locale';
import { PARTY_ERRORS, codeError } from '../../ledger/errors';
import { en, LANGUAGE_CODES, type MessageKey } from '../../messages';
import { MESSAGE_CATALOGUES } from '../../messages/all';
import type { Customer } from '../customers';
import { useCustomerStore } from '../customerStore';
import type { Region } from '../regions';
import { useRegionStore } from '../regionStore';
import type { Supplier } from '../suppliers';
import { useSupplierStore } from '../supplierStore';
import { setPartyUsageCounter } from '../usage';
import { CustomerFormDialog } from './CustomerFormDialog';
import { partyErrorText, readAmount } from './formText';
import { CorrectEntryDialog } from './PartyLedgerPanel';
import { balanceLabel, limitExceeded, PartyListPage } from './PartyListPage';
import { RegionFormDialog } from './RegionFormDialog';
import { SupplierFormDialog } from './SupplierFormDialog';

const initial = {
  customers: useCustomerStore.getState(),
  suppliers: useSupplierStore.getState(),
  regions: useRegionStore.getState(),
};

function signInAs(role: string | null) {
  const user = role ? { id: 'u1', role } : null;
  setSignedInUserSource({ current: () => user, subscribe: () => () => undefined });
  useAuthStore.setState({ currentUser: user ? { ...user, name: 'Tester' } : null, isAuthenticated: Boolean(user) });
}

beforeEach(() => {
  useCustomerStore.setState({ ...initial.customers, fetchCustomers: vi.fn(() => Promise.resolve()) }, true);
  useSupplierStore.setState({ ...initial.suppliers, fetchSuppliers: vi.fn(() => Promise.resolve()) }, true);
  useRegionStore.setState({ ...initial.regions, fetchRegions: vi.fn(() => Promise.resolve()) }, true);
  signInAs('admin');
});

afterEach(() => {
  cleanup();
  localStorage.clear();
  setPartyUsageCounter();
  useAuthStore.setState({ currentUser: null, isAuthenticated: false });
  setSignedInUserSource();
  resetPermissionRegistry();
  resetLocaleSource();
});

const inRouter = (node: ReactNode) => render(<MemoryRouter>{node}</MemoryRouter>);

function customer(id: string, fields: Partial<Customer> = {}): Customer {
  return {
    id,
    business_id: 'b',
    device_id: 'd',
    name: `Customer ${id}`,
    search_name: null,
    phone: null,
    email: null,
    address: null,
    region_id: null,
    credit_limit_cents: null,
    price_list_id: null,
    customer_group: null,
    notes: null,
    active: true,
    created_at: '2024-06-01 09:00:00',
    updated_at: null,
    deleted_at: null,
    tax_number: null,
    sales_tax_number: null,
    filer_status: null,
    category: null,
    balance_cents: 0,
    ...fields,
  };
}

const region = (id: string, name: string): Region => ({
  id,
  business_id: 'b',
  device_id: 'd',
  name,
  parent_id: null,
  salesman_id: null,
  created_at: '2024-06-01 09:00:00',
  updated_at: null,
  deleted_at: null,
});

const t = (key: string) => key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], en) as string;

describe('balances as the lists show them', () => {
  it.each([
    ['customer', 40000, '400 Owes you'],
    ['customer', -2550, '25.50 Advance'],
    ['supplier', 1000, '10 You owe'],
    ['supplier', -20000, '200 Advance'],
    ['customer', 0, '-'],
  ] as const)('a %s balance of %i reads "%s"', (kind, cents, text) => {
    expect(balanceLabel(kind, cents, t)).toBe(text);
  });

  it('marks a balance above the credit limit only', () => {
    expect(limitExceeded({ balance_cents: 100001, credit_limit_cents: 100000 })).toBe(true);
    expect(limitExceeded({ balance_cents: 100000, credit_limit_cents: 100000 })).toBe(false);
    expect(limitExceeded({ balance_cents: 5, credit_limit_cents: null })).toBe(false);
  });

  it.each([
    ['1500', 150000, false, undefined],
    [' 1,234.565 ', 123457, false, undefined],
    ['.5', 50, false, undefined],
    ['-0', 0, false, undefined],
    ['', null, false, undefined],
    ['-5', null, true, 'negative'],
    ['- 0.01', null, true, 'negative'],
    ['abc', null, true, 'notAnAmount'],
    ['12abc', null, true, 'notAnAmount'],
    // Number() reads these, but nobody typing them means sixteen or a hundred thousand.
    ['0x10', null, true, 'notAnAmount'],
    ['1e5', null, true, 'notAnAmount'],
    ['Infinity', null, true, 'notAnAmount'],
    ['١٬٥٠٠٫٥', 150050, false, undefined],
    ['۱۲۳۴', 123400, false, undefined],
    ['- ۵', null, true, 'negative'],
    ['۰x۱۰', null, true, 'notAnAmount'],
    ['١e٥', null, true, 'notAnAmount'],
    ['١٢abc', null, true, 'notAnAmount'],
    ['--5', null, true, 'notAnAmount'],
    // More cents than are kept exactly: the service would refuse it with a bare code.
    ['100000000000000', null, true, 'tooLarge'],
    // The one money rule: nothing above 999,999,999.99, nothing that would be stored as no paisa at all.
    ['1000000000', null, true, 'tooLarge'],
    ['999999999.99', 99_999_999_999, false, undefined],
    ['0.001', null, true, 'belowPaisa'],
    ['0.005', 1, false, undefined],
  ])('reads a typed amount "%s" as %s cents', (text, cents, invalid, problem) => {
    expect(readAmount(text)).toEqual({ cents, invalid, problem });
  });
});

describe('customer list', () => {
  it('shows balances, regions and an exceeded limit', () => {
    useRegionStore.setState({ regions: [region('r1', 'Saddar')] });
    useCustomerStore.setState({
      customers: [
        customer('a', { name: 'Aslam', balance_cents: 120000, credit_limit_cents: 100000, region_id: 'r1' }),
        customer('b', { name: 'Bilal', balance_cents: -5000 }),
      ],
    });
    inRouter(<PartyListPage kind="customer" />);
    const aslam = screen.getByText('Aslam').closest('tr');
    expect(aslam).not.toBeNull();
    const cells = within(aslam as HTMLElement);
    expect(cells.getByText('Saddar')).toBeTruthy();
    const balanceCell = aslam?.querySelector<HTMLElement>('[data-balance]');
    if (!balanceCell) throw new Error('the balance cell is missing');
    const balance = within(balanceCell);
    expect(balance.getByText('1,200')).toBeTruthy();
    expect(balance.getByText('Owes you')).toBeTruthy();
    expect(cells.getByText('Limit Exceeded')).toBeTruthy();
    const bilal = within(screen.getByText('Bilal').closest('tr') as HTMLElement);
    expect(bilal.getByText('50')).toBeTruthy();
    expect(bilal.getByText('Advance')).toBeTruthy();
    expect(bilal.queryByText('Limit Exceeded')).toBeNull();
  });

  it('switches between every customer and the deactivated ones only', () => {
    useCustomerStore.setState({ customers: [customer('a', { name: 'Shown' }), customer('b', { name: 'Hidden', active: false })] });
    inRouter(<PartyListPage kind="customer" />);
    expect(screen.getByText('Shown')).toBeTruthy();
    expect(screen.getByText('Hidden')).toBeTruthy();
    fireEvent.click(screen.getByRole('switch', { name: 'Show hidden' }));
    expect(screen.queryByText('Shown')).toBeNull();
    expect(screen.getByText('Hidden')).toBeTruthy();
  });

  it('asks for the name before deleting a customer in use, and not for one without usage', async () => {
    const removeCustomer = vi.fn(() => Promise.resolve());
    useCustomerStore.setState({
      removeCustomer,
      customers: [customer('a', { name: 'Used', balance_cents: 7000 }), customer('b', { name: 'Unused' })],
    });
    setPartyUsageCounter((_kind, id) => Promise.resolve(id === 'a' ? 3 : 0));
    inRouter(<PartyListPage kind="customer" />);
    const deleteIn = (name: string) => within(screen.getByText(name).closest('tr') as HTMLElement).getByRole('button', { name: 'Delete' });

    await act(async () => {
      fireEvent.click(deleteIn('Used'));
      await Promise.resolve();
    });
    const guarded = screen.getByRole('alertdialog');
    expect(within(guarded).getByText(/This person still owes you money/)).toBeTruthy();
    const confirm = within(guarded).getByRole('button', { name: 'Delete' });
    expect(confirm).toHaveProperty('disabled', true);
    fireEvent.change(within(guarded).getByRole('textbox'), { target: { value: ' used ' } });
    expect(confirm).toHaveProperty('disabled', false);
    fireEvent.click(confirm);
    expect(removeCustomer).toHaveBeenCalledWith('a', 'u1');

    await act(async () => {
      fireEvent.click(deleteIn('Unused'));
      await Promise.resolve();
    });
    const plain = screen.getByRole('alertdialog');
    expect(within(plain).queryByRole('textbox')).toBeNull();
    fireEvent.click(within(plain).getByRole('button', { name: 'Delete' }));
    expect(removeCustomer).toHaveBeenLastCalledWith('b', 'u1');
  });

  it('offers no changing actions without the permission', () => {
    signInAs('cashier');
    useCustomerStore.setState({ customers: [customer('a', { name: 'Read only' })] });
    inRouter(<PartyListPage kind="customer" />);
    expect(screen.queryByRole('button', { name: 'Delete' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Add customer' })).toBeNull();
  });
});

describe('customer editor', () => {
  const save = () => screen.getByRole('button', { name: 'Save customer' });

  it('asks for the opening balance, then saves it in cents with a region created on save', async () => {
    const addCustomer = vi.fn(() => Promise.resolve('new-id'));
    const findOrCreate = vi.fn(() => Promise.resolve('r-new'));
    useCustomerStore.setState({ addCustomer });
    useRegionStore.setState({ findOrCreate, regions: [region('r1', 'Saddar')] });
    const onClose = vi.fn();
    inRouter(<CustomerFormDialog mode="add" onClose={onClose} />);
    expect(save()).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByLabelText(/^Name/), { target: { value: '  Naveed Store ' } });
    await act(async () => {
      fireEvent.click(save());
      await Promise.resolve();
    });
    expect(screen.getByText(en.customers.initialBalanceRequired)).toBeTruthy();
    expect(addCustomer).not.toHaveBeenCalled();

    fireEvent.change(screen.getByLabelText(/^Opening balance/), { target: { value: '1500.505' } });
    fireEvent.change(screen.getByLabelText('Credit limit'), { target: { value: '5000' } });
    fireEvent.change(screen.getByLabelText('Region'), { target: { value: 'Clifton' } });
    await act(async () => {
      fireEvent.click(save());
      await Promise.resolve();
    });
    expect(findOrCreate).toHaveBeenCalledWith('Clifton');
    expect(addCustomer).toHaveBeenCalledWith(
      expect.objectContaining({ name: 'Naveed Store', initial_balance_cents: 150051, credit_limit_cents: 500000, region_id: 'r-new', category: null }),
    );
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('picks the existing region a typed name means, ignoring case', async () => {
    const editCustomer = vi.fn(() => Promise.resolve());
    const findOrCreate = vi.fn(() => Promise.resolve('never'));
    useRegionStore.setState({ findOrCreate, regions: [region('r1', 'Saddar')] });
    useCustomerStore.setState({ editCustomer, customers: [customer('c1', { name: 'Kept', notes: 'keep me' })] });
    inRouter(<CustomerFormDialog mode="edit" customerId="c1" onClose={vi.fn()} />);
    fireEvent.change(screen.getByLabelText('Region'), { target: { value: 'SADDAR' } });
    await act(async () => {
      fireEvent.click(save());
      await Promise.resolve();
    });
    expect(findOrCreate).not.toHaveBeenCalled();
    const [, changes] = editCustomer.mock.calls[0] as unknown as [string, Record<string, unknown>];
    expect(changes).toMatchObject({ name: 'Kept', region_id: 'r1' });
    expect(changes).not.toHaveProperty('notes');
    expect(changes).not.toHaveProperty('initial_balance_cents');
  });

  it('shows the duplicate-name text and stays open', async () => {
    useCustomerStore.setState({ addCustomer: vi.fn(() => Promise.reject(new Error('DUPLICATE_NAME'))) });
    const onClose = vi.fn();
    inRouter(<CustomerFormDialog mode="add" onClose={onClose} />);
    fireEvent.change(screen.getByLabelText(/^Name/), { target: { value: 'Twice' } });
    fireEvent.change(screen.getByLabelText(/^Opening balance/), { target: { value: '0' } });
    await act(async () => {
      fireEvent.click(save());
      await Promise.resolve();
    });
    expect(screen.getByText(en.customers.duplicateName)).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('closes when the customer to edit cannot be found', async () => {
    useCustomerStore.setState({ ensureCustomerLoaded: vi.fn(() => Promise.resolve(null)) });
    const onClose = vi.fn();
    await act(async () => {
      inRouter(<CustomerFormDialog mode="edit" customerId="gone" onClose={onClose} />);
      await Promise.resolve();
    });
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe('supplier editor', () => {
  it('asks for the opening payable and saves it', async () => {
    const addSupplier = vi.fn(() => Promise.resolve('s-new'));
    useSupplierStore.setState({ addSupplier, suppliers: [] as Supplier[] });
    const onClose = vi.fn();
    inRouter(<SupplierFormDialog mode="add" onClose={onClose} />);
    fireEvent.change(screen.getByLabelText(/^Name/), { target: { value: 'Karachi Wholesale' } });
    const save = screen.getByRole('button', { name: 'Save supplier' });
    await act(async () => {
      fireEvent.click(save);
      await Promise.resolve();
    });
    expect(screen.getByText(en.suppliers.initialBalanceRequired)).toBeTruthy();
    fireEvent.change(screen.getByLabelText(/^Opening balance/), { target: { value: '250' } });
    await act(async () => {
      fireEvent.click(save);
      await Promise.resolve();
    });
    expect(addSupplier).toHaveBeenCalledWith(expect.objectContaining({ name: 'Karachi Wholesale', initial_balance_cents: 25000 }));
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe('an editor opened on a record its store does not hold', () => {
  // Each kind reads the record its own way; what it reads decides whether the form shows or the dialog closes.
  const editors = [
    {
      kind: 'customer',
      stub: (found: boolean) => {
        useCustomerStore.setState({ ensureCustomerLoaded: vi.fn((id: string) => {
          if (!found) return Promise.resolve(null);
          const c = customer(id, { name: 'Arrived' });
          useCustomerStore.setState({ customers: [c] });
          return Promise.resolve(c);
        }) });
      },
      open: (id: string | null, onClose: () => void) => <CustomerFormDialog mode="edit" customerId={id} onClose={onClose} />,
    },
    {
      kind: 'supplier',
      stub: (found: boolean) => {
        useSupplierStore.setState({ ensureSupplierLoaded: vi.fn((id: string) => {
          if (!found) return Promise.resolve(null);
          const s = { ...customer(id, { name: 'Arrived' }) } as unknown as Supplier;
          useSupplierStore.setState({ suppliers: [s] });
          return Promise.resolve(s);
        }) });
      },
      open: (id: string | null, onClose: () => void) => <SupplierFormDialog mode="edit" supplierId={id} onClose={onClose} />,
    },
    {
      kind: 'region',
      stub: (found: boolean) => {
        useRegionStore.setState({ fetchRegions: vi.fn(() => {
          if (found) useRegionStore.setState({ regions: [region('x1', 'Arrived')] });
          return Promise.resolve();
        }) });
      },
      open: (id: string | null, onClose: () => void) => <RegionFormDialog mode="edit" regionId={id} onClose={onClose} />,
    },
  ];
  const users = useUserStore.getState();
  beforeEach(() => {
    useUserStore.setState({ fetchUsers: vi.fn(() => Promise.resolve()) });
  });
  afterEach(() => {
    useUserStore.setState(users, true);
  });

  const opened = async (editor: (typeof editors)[number], id: string | null, found: boolean) => {
    editor.stub(found);
    const onClose = vi.fn();
    await act(async () => {
      inRouter(editor.open(id, onClose));
      await Promise.resolve();
    });
    return onClose;
  };

  it.each(editors)('$kind: shows the form once the record is read', async (editor) => {
    const onClose = await opened(editor, 'x1', true);
    expect(screen.getByLabelText(/^Name/)).toHaveProperty('value', 'Arrived');
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each(editors)('$kind: closes when the record cannot be found, or no id was given', async (editor) => {
    expect(await opened(editor, 'gone', false)).toHaveBeenCalledOnce();
    cleanup();
    expect(await opened(editor, null, false)).toHaveBeenCalledOnce();
  });
});

describe('failures as texts', () => {
  const textIn = (language: string, key: MessageKey) => lookupIn(MESSAGE_CATALOGUES, key, language);

  it.each([
    ['customer', 'delete', 'ur', PARTY_ERRORS.customerNotFound, 'exchanges.errors.partyMissing'],
    ['supplier', 'delete', 'ar', PARTY_ERRORS.supplierNotFound, 'exchanges.errors.partyMissing'],
    ['customer', 'hide', 'ur-Latn', PARTY_ERRORS.customerNotFound, 'exchanges.errors.partyMissing'],
    ['supplier', 'hide', 'en', PARTY_ERRORS.supplierNotFound, 'exchanges.errors.partyMissing'],
  ] as const)('a failed %s %s in %s shows its text, not the code', async (kind, action, language, code, key) => {
    setLocaleSource(createMemoryLocaleSource(language));
    const failing = vi.fn(() => Promise.reject(codeError(code)));
    if (kind === 'customer') useCustomerStore.setState({ customers: [customer('a', { name: 'Gone' })], removeCustomer: failing, editCustomer: failing });
    else useSupplierStore.setState({ suppliers: [{ ...customer('a', { name: 'Gone' }), opening_balance_cents: 0 } as unknown as Supplier], removeSupplier: failing, editSupplier: failing });
    setPartyUsageCounter(() => Promise.resolve(0));
    inRouter(<PartyListPage kind={kind} />);
    const label = action === 'delete' ? textIn(language, 'common.delete') : textIn(language, kind === 'customer' ? 'customers.deactivate' : 'suppliers.deactivate');

    await act(async () => {
      fireEvent.click(within(screen.getByText('Gone').closest('tr') as HTMLElement).getByRole('button', { name: label }));
      await Promise.resolve();
    });
    await act(async () => {
      fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: label }));
      await Promise.resolve();
    });

    expect(failing).toHaveBeenCalledOnce();
    const shown = screen.getByRole('alert').textContent;
    expect(shown).toBe(textIn(language, key));
    expect(shown).not.toContain(code);
  });

  it.each(LANGUAGE_CODES.flatMap((language) => Object.values(PARTY_ERRORS).map((code) => [language, code] as const)))(
    'in %s the party code %s reads as a translated text',
    (language, code) => {
      const t = ((key: MessageKey) => textIn(language, key)) as Parameters<typeof partyErrorText>[1];
      const tEnglish = ((key: MessageKey) => textIn('en', key)) as Parameters<typeof partyErrorText>[1];
      for (const kind of ['customer', 'supplier'] as const) {
        const text = partyErrorText(codeError(code), t, kind);
        expect(text).not.toBe(code);
        expect(text.trim()).not.toBe('');
        // Urdu and Arabic are written in their own script, never an English copy.
        if (language === 'ur' || language === 'ar') expect(text).not.toBe(partyErrorText(codeError(code), tEnglish, kind));
      }
    },
  );

  it('shows a message that is no party code as it is, and a bare failure as the general text', () => {
    const t = ((key: MessageKey) => textIn('en', key)) as Parameters<typeof partyErrorText>[1];
    expect(partyErrorText(new Error('disk I/O error'), t, 'customer')).toBe('disk I/O error');
    expect(partyErrorText(new Error(''), t, 'supplier')).toBe(en.common.somethingWentWrong);
    expect(partyErrorText('CUSTOMER_NOT_FOUND', t, 'customer')).toBe(en.common.somethingWentWrong);
    // Only the codes themselves: a name every object has is no code.
    expect(partyErrorText(new Error('toString'), t, 'customer')).toBe('toString');
  });
});

describe('correcting an entry', () => {
  const row = { id: 'r1', type: 'payment', amount_cents: 50_000, created_at: '2024-06-01 09:00:00', customer_id: 'c1' };

  // The box says why the money rule refused what was typed, and changes nothing.
  it.each([
    ['an empty box', '', 'payments.amountRequired'],
    ['text that is no amount', 'Rs. 20,000/-', 'products.variant.notANumber'],
    ['a negative amount', '-5', 'products.variant.cannotBeNegative'],
    ['less than one paisa', '0.001', 'products.variant.belowPaisa'],
    ['more than the largest amount', '1000000000', 'products.variant.tooLarge'],
  ])('refuses %s with its own message', async (_name, typed, key) => {
    const updateTransaction = vi.fn(() => Promise.resolve());
    useCustomerStore.setState({ updateTransaction } as never);
    render(<CorrectEntryDialog kind="customer" row={row as never} onClose={() => undefined} onReverseInstead={() => undefined} />);
    fireEvent.change(screen.getByLabelText(t('customers.correctedAmountLabel')), { target: { value: typed } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: t('customers.correctSubmit') }));
      await Promise.resolve();
    });
    expect(screen.getByText(t(key))).toBeTruthy();
    expect(updateTransaction).not.toHaveBeenCalled();
  });
});
