// @vitest-environment jsdom
/**
 * The payment dialog over a real database: what the cashier types, what the
 * dialog shows, and what the sale it confirms stores.
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFileNativeServer, switchToMigratedDatabase } from '../../../../test/database';
import { useAuthStore } from '../../../auth/store';
import { createProduct } from '../../../catalogue/products';
import { freshLedgerDatabase, MIGRATION_TIMEOUT, TEST_USER_ID } from '../../../ledger/testing';
import { en } from '../../../messages';
import { createCustomer, createCustomerTransaction } from '../../../parties/customers';
import { useCustomerStore } from '../../../parties/customerStore';
import { getRawDbConnection } from '../../../data/database';
import { createOrder } from '../orders';
import { PosPaymentDialog, type PaymentConfirmation } from './PosPaymentDialog';

startFileNativeServer();

let variantId = '';
beforeAll(async () => {
  await freshLedgerDatabase(switchToMigratedDatabase);
  ({ variantId } = await createProduct({ name: 'Tea', sku: 'TEA', price_cents: 1_000, track_quantity: false }));
}, MIGRATION_TIMEOUT);

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  useAuthStore.setState({ currentUser: { id: TEST_USER_ID, name: 'Tester', role: 'admin' }, isAuthenticated: true });
  useCustomerStore.getState().invalidate();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const rows = async (query: string, values: unknown[] = []) => (await getRawDbConnection()).select(query, values);

/** The dialog over a bill of one 10.00 item per 1,000 cents; confirming stores the sale. */
function openDialog(totalCents = 1_000) {
  const sales: { payment: PaymentConfirmation; orderId?: string }[] = [];
  const onClose = vi.fn();
  const onConfirm = async (payment: PaymentConfirmation) => {
    const entry: (typeof sales)[number] = { payment };
    sales.push(entry);
    const order = await createOrder({
      items: [{ variant_id: variantId, price_cents: 1_000, qty: totalCents / 1_000 }],
      payment_type: 'cash',
      tenders: payment.tenders,
      customer_id: payment.customerId,
      user_id: TEST_USER_ID,
    });
    entry.orderId = order.id;
  };
  render(<PosPaymentDialog open totalCents={totalCents} onClose={onClose} onConfirm={onConfirm} />);
  return { sales, onClose };
}

function element<T extends HTMLElement>(selector: string, kind: new () => T): T {
  const found = document.querySelector(selector);
  if (!(found instanceof kind)) throw new Error(`nothing matches ${selector}`);
  return found;
}
const amountBox = (index: number) => element(`[data-tender-amount="${String(index)}"]`, HTMLInputElement);
const type = (el: HTMLElement, text: string) => {
  fireEvent.change(el, { target: { value: text } });
};
const confirmButton = () => element('[data-payment-confirm]', HTMLButtonElement);
const customerBox = () => screen.getByLabelText(en.pos.payment.customerLabel);

describe('the payment dialog', () => {
  it('cuts a split row to what remains and stores both tenders', async () => {
    const { sales, onClose } = openDialog();
    type(amountBox(0), '6');
    fireEvent.click(screen.getByText(en.pos.payment.addTender));
    const [, secondCard] = screen.getAllByRole('radio', { name: en.pos.card });
    if (!secondCard) throw new Error('the second row has no card button');
    fireEvent.click(secondCard);
    type(amountBox(1), '6');
    expect(amountBox(1).value).toBe('4');
    fireEvent.click(confirmButton());
    await waitFor(() => { expect(onClose).toHaveBeenCalled(); });
    const orderId = sales[0]?.orderId;
    expect(await rows('SELECT method, amount_cents FROM payments WHERE order_id = ? ORDER BY amount_cents DESC', [orderId])).toEqual([
      { method: 'cash', amount_cents: 600 },
      { method: 'card', amount_cents: 400 },
    ]);
    expect(sales[0]?.payment.customerId).toBeNull();
  });

  it('asks for a customer when nothing is paid and writes nothing until one is given', async () => {
    const before = await rows('SELECT COUNT(*) AS c FROM orders');
    const { sales } = openDialog();
    expect(confirmButton().textContent).toBe(en.pos.payment.confirmCredit);
    fireEvent.click(confirmButton());
    expect(await screen.findByText(en.pos.payment.customerRequiredError)).toBeTruthy();
    expect(sales).toHaveLength(0);
    expect(await rows('SELECT COUNT(*) AS c FROM orders')).toEqual(before);
  });

  it('creates a typed new customer with the opening balance before the sale and puts the rest on credit', async () => {
    const { sales, onClose } = openDialog();
    type(amountBox(0), '3');
    type(customerBox(), 'Nadia Parveen');
    type(screen.getByLabelText(en.customers.initialBalanceLabel), '0.50');
    expect(document.querySelector('[data-new-balance]')?.textContent).toBe('7.50');
    expect(document.querySelector('[data-payment-credit]')?.textContent).toBe('7');
    fireEvent.click(confirmButton());
    await waitFor(() => { expect(onClose).toHaveBeenCalled(); });
    const customerId = sales[0]?.payment.customerId;
    expect(sales[0]?.payment.customerName).toBe('Nadia Parveen');
    expect(await rows('SELECT type, amount_cents, order_id IS NOT NULL AS on_order FROM customer_transactions WHERE customer_id = ? ORDER BY created_at, type', [customerId])).toEqual([
      { type: 'debit_adjustment', amount_cents: 50, on_order: 0 },
      { type: 'order', amount_cents: 700, on_order: 1 },
    ]);
  });

  it('refuses credit past the limit before asking, and allows it up to the limit', async () => {
    const id = await createCustomer({ name: 'Limited Lal', credit_limit_cents: 500 });
    await useCustomerStore.getState().addOpeningBalance(id, 400, TEST_USER_ID);
    openDialog();
    await act(() => useCustomerStore.getState().fetchCustomers(true));
    type(customerBox(), 'limited lal');
    type(amountBox(0), '8.50');
    expect(await screen.findByText(en.pos.payment.creditLimitError)).toBeTruthy();
    expect(document.querySelector('[data-new-balance]')?.textContent).toBe('5.50');
    expect(confirmButton().disabled).toBe(true);
    type(amountBox(0), '9');
    expect(screen.queryByText(en.pos.payment.creditLimitError)).toBeNull();
    expect(confirmButton().disabled).toBe(false);
  });

  it('shows the sale’s own refusal and stays open when the balance moved meanwhile', async () => {
    const id = await createCustomer({ name: 'Moving Mir', credit_limit_cents: 500 });
    const { onClose } = openDialog();
    await act(() => useCustomerStore.getState().fetchCustomers(true));
    type(customerBox(), 'Moving Mir');
    type(amountBox(0), '6');
    expect(confirmButton().disabled).toBe(false);
    // Another till puts 200 on the account after the dialog read the balance.
    await createCustomerTransaction({ customer_id: id, type: 'debit_adjustment', amount_cents: 200, note: 'Earlier bill', no_account: true });
    const before = await rows('SELECT COUNT(*) AS c FROM orders');
    fireEvent.click(confirmButton());
    expect((await screen.findByRole('alert')).textContent).toBe(en.pos.payment.creditLimitError);
    expect(onClose).not.toHaveBeenCalled();
    expect(await rows('SELECT COUNT(*) AS c FROM orders')).toEqual(before);
    expect(confirmButton().disabled).toBe(false);
  });
});
