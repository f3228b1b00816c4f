/**
 * How the audit log page reads an entry: its label, whether it is a user
 * event, its subject and its detail line, and the day it falls on. Pure:
 * the page hands in the translator, the resolved names and the money
 * format, so every rule can be checked on its own.
 */
import type { AuditEntry } from '.';
import { humaniseValue } from './capabilities';
import { en } from '../messages';
import type { MessageKey } from '../messages/types';

type Translate = (key: MessageKey) => string;
type Payload = Record<string, unknown>;

const LABELLED: ReadonlySet<string> = new Set(Object.keys(en.settings.audit.labels));

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** The entry's label: its catalogue text, else the action id with underscores as blanks and each word capitalised. */
export function auditActionLabel(action: string, t: Translate): string {
  if (LABELLED.has(action)) return t(`settings.audit.labels.${action}` as MessageKey);
  return humaniseValue(action);
}

/** Sign-ins, sign-outs, and changes to users and shifts. */
export function isUserEvent(entry: Pick<AuditEntry, 'entity' | 'action'>): boolean {
  return entry.entity === 'user' || entry.entity === 'shift' || entry.action === 'login' || entry.action === 'logout';
}

export function parsePayload(text: string | null | undefined): Payload {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Payload) : {};
  } catch {
    return {};
  }
}

const str = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** The record the entry is about, or "" when there is none or it is the actor's own name. */
export function auditSubject(entry: Pick<AuditEntry, 'entity_id'>, payload: Payload, names: ReadonlyMap<string, string>, actorName: string): string {
  const id = entry.entity_id ?? '';
  const deleted = payload.deleted !== null && typeof payload.deleted === 'object' ? (payload.deleted as Payload) : {};
  const candidates = [
    str(payload.invoice_no),
    str(payload.purchase_no),
    str(payload.return_no),
    str(payload.order_no),
    id ? (names.get(id) ?? '') : '',
    id && !UUID.test(id) ? id : '',
    str(payload.name),
    str(deleted.name),
    ...['variant_id', 'product_id', 'customer_id', 'supplier_id'].map((k) => names.get(str(payload[k])) ?? ''),
  ];
  const subject = candidates.find((c) => c !== '') ?? '';
  return subject === actorName ? '' : subject;
}

/** The actor's name, or "System" when the entry has no user row behind it. */
export function auditActor(entry: Pick<AuditEntry, 'user_name'>, t: Translate): string {
  return entry.user_name ?? t('settings.audit.systemActor');
}

const FIELD_LABELS: Readonly<Record<string, MessageKey>> = {
  name: 'settings.audit.fields.name',
  phone: 'settings.audit.fields.phone',
  email: 'settings.audit.fields.email',
  address: 'settings.audit.fields.address',
  sku: 'settings.audit.fields.sku',
  description: 'settings.audit.fields.description',
  price_cents: 'settings.audit.fields.price',
  cost_cents: 'settings.audit.fields.cost',
  wholesale_price_cents: 'settings.audit.fields.wholesale',
  amount_cents: 'settings.audit.fields.amount',
  total_cents: 'settings.audit.fields.total',
  qty: 'settings.audit.fields.quantity',
  quantity: 'settings.audit.fields.quantity',
  min_qty: 'settings.audit.fields.reorderLevel',
};

export const PAYMENT_METHODS: Readonly<Record<string, MessageKey>> = {
  cash: 'settings.audit.pay.cash',
  card: 'settings.audit.pay.card',
  'e-wallet': 'settings.audit.pay.ewallet',
  ewallet: 'settings.audit.pay.ewallet',
  bank_transfer: 'settings.audit.pay.bank',
  bank: 'settings.audit.pay.bank',
  mixed: 'settings.audit.pay.mixed',
  other: 'settings.audit.pay.other',
};

export const TRANSACTION_TYPES: Readonly<Record<string, MessageKey>> = {
  payment: 'settings.audit.txn.payment',
  invoice: 'settings.audit.txn.invoice',
  credit_note: 'settings.audit.txn.creditNote',
  debit_adjustment: 'settings.audit.txn.debit',
  credit_adjustment: 'settings.audit.txn.credit',
  order: 'settings.audit.txn.order',
};

const MONEY_FIELDS: readonly [string, MessageKey][] = [
  ['total_cents', 'settings.audit.fields.total'],
  ['paid_cents', 'settings.audit.fields.paid'],
  ['credit_cents', 'settings.audit.fields.credit'],
  ['amount_cents', 'settings.audit.fields.amount'],
  ['opening_cash_cents', 'settings.audit.fields.openingCash'],
  ['closing_cash_cents', 'settings.audit.fields.closingCash'],
];

export const DETAIL_SEPARATOR = '  ·  ';

export interface DetailContext {
  t: Translate;
  names: ReadonlyMap<string, string>;
  money: (cents: number) => string;
}

function fieldLabel(member: string, t: Translate): string {
  const key = FIELD_LABELS[member];
  return key ? t(key) : humaniseValue(member.replace(/_cents$/, ''));
}

function valueText(member: string, value: unknown, ctx: DetailContext): string {
  if (value === null || value === undefined || value === '') return '';
  if (member.endsWith('_cents') && typeof value === 'number') return ctx.money(value);
  if (typeof value === 'boolean') return ctx.t(value ? 'settings.audit.fields.yes' : 'settings.audit.fields.no');
  if (typeof value === 'string' && UUID.test(value)) return ctx.names.get(value) ?? '';
  if (typeof value === 'object') {
    const o = value as Payload;
    const head = str(o.name) || str(o.title) || str(o.no);
    const extras = [str(o.phone), str(o.cnic)].filter(Boolean);
    return extras.length ? `${head} (${extras.join(' • ')})` : head;
  }
  return str(value);
}

const isChangeSummary = (p: Payload): p is { before: Payload; after: Payload } =>
  p.before !== null && typeof p.before === 'object' && p.after !== null && typeof p.after === 'object';

/** The line under an entry: a from/to pair, a change summary, or the entry's main facts. */
export function auditDetail(entity: string, payload: Payload, ctx: DetailContext): string {
  const { t } = ctx;
  if ('from' in payload && 'to' in payload) {
    const from = str(payload.from);
    const to = str(payload.to);
    if (!from && !to) return '';
    return `${from || '—'} → ${to || '—'}`;
  }
  if (isChangeSummary(payload)) {
    const members = [...new Set([...Object.keys(payload.before), ...Object.keys(payload.after)])];
    // A save that changed nothing is still recorded; the line says so rather than staying blank.
    if (members.length === 0) return t('settings.audit.noChanges');
    return members
      .map((m) => `${fieldLabel(m, t)}: ${valueText(m, payload.before[m], ctx)} → ${valueText(m, payload.after[m], ctx)}`)
      .join(DETAIL_SEPARATOR);
  }
  const parts: string[] = [];
  const party =
    entity === 'order' || entity === 'sales_invoice'
      ? (payload.customer ?? ctx.names.get(str(payload.customer_id)))
      : entity === 'purchase'
        ? (payload.supplier ?? ctx.names.get(str(payload.supplier_id)))
        : undefined;
  const partyText = valueText('party', party, ctx);
  if (partyText) parts.push(partyText);
  for (const [member, label] of MONEY_FIELDS) {
    if (typeof payload[member] === 'number') parts.push(`${t(label)}: ${ctx.money(payload[member])}`);
  }
  const method = str(payload.payment_type) || str(payload.method);
  if (method) parts.push(PAYMENT_METHODS[method] ? t(PAYMENT_METHODS[method]) : method);
  if (entity.endsWith('_transaction')) {
    const type = str(payload.type);
    if (type) parts.push(TRANSACTION_TYPES[type] ? t(TRANSACTION_TYPES[type]) : type);
  }
  if (payload.qty !== undefined) parts.push(`${t('settings.audit.fields.quantity')}: ${str(payload.qty)}`);
  if (payload.min_qty !== undefined) parts.push(`${t('settings.audit.fields.reorderLevel')}: ${str(payload.min_qty)}`);
  if (str(payload.batch_no)) parts.push(`${t('settings.audit.fields.batch')}: ${str(payload.batch_no)}`);
  if (typeof payload.active === 'boolean') parts.push(t(payload.active ? 'settings.audit.fields.active' : 'settings.audit.fields.inactive'));
  const count = payload.item_count ?? payload.items_count;
  if (count !== undefined) parts.push(`${t('settings.audit.fields.items')}: ${str(count)}`);
  if (str(payload.reason)) parts.push(`${t('settings.audit.fields.reason')}: ${str(payload.reason)}`);
  if (str(payload.note)) parts.push(`${t('settings.audit.fields.note')}: ${str(payload.note)}`);
  const deleted = payload.deleted !== null && typeof payload.deleted === 'object' ? (payload.deleted as Payload) : null;
  if (deleted && str(deleted.phone)) parts.push(str(deleted.phone));
  return parts.join(DETAIL_SEPARATOR);
}

export type AuditTone = 'signin' | 'shift' | 'sale' | 'return' | 'void' | 'production' | 'user' | 'stock' | 'create' | 'delete' | 'update' | 'cancel' | 'toggle' | 'money' | 'neutral';

const EXACT_TONES: Readonly<Record<string, AuditTone>> = {
  login: 'signin',
  logout: 'signin',
  shift_open: 'shift',
  shift_close: 'shift',
  create_order: 'sale',
  create_invoice: 'sale',
  refund_order: 'return',
  create_order_return: 'return',
  create_return: 'return',
  void_order: 'void',
  void_order_return: 'void',
  produce: 'production',
  reverse_production: 'production',
  create_user: 'user',
  update_user: 'user',
  delete_user: 'user',
  update_name: 'user',
  update_pin: 'user',
  adjust_stock: 'stock',
  set_min_qty: 'stock',
  set_stock_qty: 'stock',
  stock_adjust: 'stock',
};

/** The icon and colour family of an action: an exact table, then by prefix, then by suffix. */
export function auditTone(action: string): AuditTone {
  const exact = EXACT_TONES[action];
  if (exact) return exact;
  for (const [prefix, tone] of [
    ['create_', 'create'],
    ['delete_', 'delete'],
    ['update_', 'update'],
    ['cancel_', 'cancel'],
    ['toggle_', 'toggle'],
  ] as const) {
    if (action.startsWith(prefix)) return tone;
  }
  if (action.endsWith('_payment') || action.endsWith('_transaction')) return 'money';
  return 'neutral';
}
