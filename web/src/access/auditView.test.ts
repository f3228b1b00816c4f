/**
 * How the audit page reads entries: labels, user events, subjects, actors
 * and detail lines.
 */
import { describe, expect, it } from 'vitest';
import { lookupIn } from '../i18n';
import { en } from '../messages';
import type { MessageKey } from '../messages/types';
import { auditActionLabel, auditActor, auditDetail, auditSubject, auditTone, isUserEvent, parsePayload } from './auditView';

const t = (key: MessageKey) => lookupIn({ en }, key, 'en');
const money = (cents: number) => `Rs${cents / 100}`;
const VARIANT = '11111111-2222-4333-8444-555555555555';
const CUSTOMER = '99999999-2222-4333-8444-555555555555';
const names = new Map([
  [VARIANT, 'Tea · T-1'],
  [CUSTOMER, 'Ali'],
]);
const ctx = { t, names, money };

describe('labels and events', () => {
  it.each([
    ['login', 'Signed in'],
    ['update_pin', 'Changed a PIN'],
    ['stock_adjust', 'Stock Adjust'],
    ['restore_deleted', 'Restore Deleted'],
  ])('labels %s as "%s"', (action, label) => {
    expect(auditActionLabel(action, t)).toBe(label);
  });

  it.each([
    [{ entity: 'user', action: 'update_user' }, true],
    [{ entity: 'shift', action: 'shift_open' }, true],
    [{ entity: 'order', action: 'login' }, true],
    [{ entity: 'order', action: 'create_order' }, false],
  ])('sorts %o as a user event: %s', (entry, user) => {
    expect(isUserEvent(entry)).toBe(user);
  });

  it.each([
    ['login', 'signin'],
    ['create_brand', 'create'],
    ['toggle_product', 'toggle'],
    ['customer_payment', 'money'],
    ['receive_purchase', 'neutral'],
  ])('colours %s as %s', (action, tone) => {
    expect(auditTone(action)).toBe(tone);
  });
});

describe('subject and actor', () => {
  it.each<[string, string | null, Record<string, unknown>, string]>([
    ['an invoice number first', CUSTOMER, { invoice_no: 'INV-7', name: 'x' }, 'INV-7'],
    ['a variant entry as product · SKU', VARIANT, {}, 'Tea · T-1'],
    ['an id that is not a UUID', 'cash-drawer', {}, 'cash-drawer'],
    ['an unresolved UUID falls to the payload name', '00000000-0000-4000-8000-000000000000', { name: 'Old brand' }, 'Old brand'],
    ['the name of a deleted record', null, { deleted: { name: 'Gone Ltd' } }, 'Gone Ltd'],
    ['a payload customer id', null, { customer_id: CUSTOMER }, 'Ali'],
    ['the actor’s own name left out', null, { name: 'Amna' }, ''],
  ])('takes %s', (_name, entityId, payload, subject) => {
    expect(auditSubject({ entity_id: entityId }, payload, names, 'Amna')).toBe(subject);
  });

  it('shows "System" without a user row and a soft-deleted user by name', () => {
    expect(auditActor({ user_name: null }, t)).toBe('System');
    expect(auditActor({ user_name: 'Deleted Dan' }, t)).toBe('Deleted Dan');
  });
});

describe('detail line', () => {
  it.each<[string, string, Record<string, unknown>, string]>([
    ['a from/to pair', 'user', { from: 'Ali', to: '' }, 'Ali → —'],
    ['an empty from/to pair', 'user', { from: '', to: '' }, ''],
    [
      'a change summary with money, a resolved id and a boolean',
      'product',
      { before: { price_cents: 1000, brand_id: VARIANT, active: true }, after: { price_cents: 1250, brand_id: null, active: false } },
      'Price: Rs10 → Rs12.5  ·  Brand Id: Tea · T-1 →   ·  Active: Yes → No',
    ],
    [
      'an order’s customer, total and method',
      'order',
      { customer_id: CUSTOMER, total_cents: 5000, payment_type: 'cash', item_count: 3 },
      'Ali  ·  Total: Rs50  ·  Cash  ·  Items: 3',
    ],
    ['a save that changed nothing', 'product', { before: {}, after: {} }, 'No fields changed.'],
    ['a transaction type', 'customer_transaction', { type: 'credit_note', amount_cents: 200 }, 'Amount: Rs2  ·  Credit note'],
    ['a deleted record’s phone', 'customer', { deleted: { name: 'Ali', phone: '+923001234567' } }, '+923001234567'],
  ])('reads %s', (_name, entity, payload, line) => {
    expect(auditDetail(entity, payload, ctx)).toBe(line);
  });

  it('reads a broken payload as empty', () => {
    expect(parsePayload('{not json')).toEqual({});
    expect(parsePayload('[1]')).toEqual({});
  });
});
