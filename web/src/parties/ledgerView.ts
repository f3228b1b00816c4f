/**
 * What the payment desks decide about a party's ledger, apart from how it
 * looks: the standing of a balance, the balance after each row, the date
 * filter, which rows a user may correct or reverse, what an entry would do
 * before it is saved, and the ledger report. Pure: the rows come in newest
 * first, as the party stores hold them; amounts are cents.
 *
 * The item details of the report come from sources that sales invoicing,
 * the counter and purchasing install here (`setLedgerItemSource`); with
 * none installed a row simply has no details.
 */
import { dbTimeToLocalYmd } from '../lib/dates';
import {
  ADJUSTMENT_TYPES,
  findReversalPairs,
  partyAccountEffect,
  partyBalanceSign,
  transactionDisplayCode,
  type PartyKind,
  type PartyRowRef,
} from '../ledger/partyLedger';
import { isFreeStandingRow } from './partyTransactions';

/** The fields of a ledger row these rules read. */
export interface LedgerViewRow extends PartyRowRef {
  amount_cents: number;
  created_at: string;
  invoice_id?: string | null;
  order_id?: string | null;
  purchase_id?: string | null;
  exchange_id?: string | null;
}

// ---- standing

export type PartyStanding = 'owes' | 'advance' | 'settled';

/** Above 0 the party owes (or is owed, for a supplier); below 0 it holds an advance. */
export function partyStanding(balanceCents: number): PartyStanding {
  if (balanceCents > 0) return 'owes';
  return balanceCents < 0 ? 'advance' : 'settled';
}

// ---- running balances

/**
 * The balance after each row, newest first: the newest row ends at the
 * party's current balance, and each older row's balance is the newer row's
 * minus that newer row's signed amount.
 */
export function runningBalances<R extends Pick<LedgerViewRow, 'type' | 'amount_cents'>>(
  kind: PartyKind,
  rowsNewestFirst: readonly R[],
  currentBalanceCents: number,
): (R & { balance_cents: number })[] {
  let balance = currentBalanceCents;
  return rowsNewestFirst.map((row) => {
    const shown = { ...row, balance_cents: balance };
    balance -= partyBalanceSign(kind, row.type) * row.amount_cents;
    return shown;
  });
}

// ---- dates

/** Whether a row's local day lies in the range (both ends included); no range lets every row through. */
export function inDateRange(row: Pick<LedgerViewRow, 'created_at'>, range: { from: string; to: string } | null): boolean {
  if (!range) return true;
  const day = dbTimeToLocalYmd(row.created_at);
  return day >= range.from && day <= range.to;
}

// ---- row actions

/**
 * The rows a user may correct or reverse: free-standing payments and
 * adjustments that are not a reversal and have not been reversed. The
 * service refuses the same rows (`updatePartyTransaction`).
 */
export function correctableRowIds(rows: readonly LedgerViewRow[]): Set<string> {
  const { reversed, reversals } = findReversalPairs(rows);
  return new Set(rows.filter((r) => isFreeStandingRow(r) && !reversed.has(r.id) && !reversals.has(r.id)).map((r) => r.id));
}

export type CorrectionCheck = 'ok' | 'same' | 'zero' | 'invalid';

/** A corrected amount: 0 is refused (reverse instead), the same amount changes nothing. */
export function checkCorrection(recordedCents: number, correctCents: number | null): CorrectionCheck {
  if (correctCents === null || correctCents < 0) return 'invalid';
  if (correctCents === 0) return 'zero';
  return correctCents === recordedCents ? 'same' : 'ok';
}

// ---- invoice standing (customers)

/** One step of an invoice's history in the ledger: its row, signed effect and the invoice's amount after it. */
export interface InvoiceStep {
  row_id: string;
  type: string;
  signed_cents: number;
  running_cents: number;
  created_at: string;
}

/** What the tooltip of an invoice's rows lists. */
export interface InvoiceStandingTip {
  invoice_no: string;
  steps: InvoiceStep[];
  /** The invoice was cancelled or deleted: the tip ends "Invoice deleted" instead of "Invoice now". */
  deleted: boolean;
  net_cents: number;
}

/**
 * The mark beside a row tied to an invoice: "deleted" ("Invoice deleted"),
 * "step" ("Invoice" and the amount after this step) or "now" ("Invoice
 * now" and the amount).
 */
export interface InvoiceRowMark {
  label: 'deleted' | 'step' | 'now';
  amount_cents: number;
  tip: InvoiceStandingTip;
}

/** The standing of an invoice as the ledger rows need it (`InvoiceSummary` holds more). */
export interface InvoiceStandingFacts {
  invoice_no: string;
  net_cents: number;
  returns_total_cents: number;
  edit_count: number;
  cancelled: boolean;
}

/** A row that changes what an invoice is worth: the invoice itself, a return, or the adjustment an edit posted. */
function isInvoiceStep(row: Pick<LedgerViewRow, 'type' | 'note'>): boolean {
  if (row.type === 'invoice' || row.type === 'credit_note') return true;
  return isAdjustmentKind(row.type) && (row.note ?? '').trim().toLowerCase().startsWith('invoice edited');
}

/** Oldest first; at the same second the invoice row comes before what followed it. */
function stepsOf(rows: readonly LedgerViewRow[]): InvoiceStep[] {
  const ordered = rows
    .filter(isInvoiceStep)
    .map((row, i) => ({ row, i }))
    .sort((a, b) => {
      if (a.row.created_at !== b.row.created_at) return a.row.created_at < b.row.created_at ? -1 : 1;
      const ai = a.row.type === 'invoice' ? 0 : 1;
      const bi = b.row.type === 'invoice' ? 0 : 1;
      // Rows come newest first, so at equal times the later index is the older row.
      return ai !== bi ? ai - bi : b.i - a.i;
    });
  let running = 0;
  return ordered.map(({ row }) => {
    const signed = partyBalanceSign('customer', row.type) * row.amount_cents;
    running += signed;
    return { row_id: row.id, type: row.type, signed_cents: signed, running_cents: running, created_at: row.created_at };
  });
}

/**
 * Marks for the rows of a customer's ledger that name an invoice whose
 * standing is known. Every row of a cancelled invoice says "Invoice
 * deleted". An invoice that was edited or has returns shows its steps:
 * when they add up to the invoice's net total (and there are at least two)
 * each step row shows the amount after it, the last "Invoice now";
 * otherwise each step row shows "Invoice now" and the net, except an
 * invoice row that already equals it. Untouched invoices get no marks.
 */
export function invoiceStandings(
  rowsNewestFirst: readonly LedgerViewRow[],
  standings: Readonly<Record<string, InvoiceStandingFacts>>,
): Map<string, InvoiceRowMark> {
  const byInvoice = new Map<string, LedgerViewRow[]>();
  for (const row of rowsNewestFirst) {
    if (!row.invoice_id || !standings[row.invoice_id]) continue;
    const list = byInvoice.get(row.invoice_id) ?? [];
    list.push(row);
    byInvoice.set(row.invoice_id, list);
  }
  const marks = new Map<string, InvoiceRowMark>();
  for (const [invoiceId, rows] of byInvoice) {
    const facts = standings[invoiceId];
    if (!facts) continue;
    const steps = stepsOf(rows);
    const tip: InvoiceStandingTip = { invoice_no: facts.invoice_no, steps, deleted: facts.cancelled, net_cents: facts.net_cents };
    if (facts.cancelled) {
      for (const row of rows) marks.set(row.id, { label: 'deleted', amount_cents: facts.net_cents, tip });
      continue;
    }
    if (facts.edit_count <= 0 && facts.returns_total_cents <= 0) continue;
    const last = steps.at(-1);
    if (steps.length >= 2 && last?.running_cents === facts.net_cents) {
      for (const step of steps) {
        marks.set(step.row_id, { label: step === last ? 'now' : 'step', amount_cents: step.running_cents, tip });
      }
      continue;
    }
    for (const step of steps) {
      if (step.type === 'invoice' && step.signed_cents === facts.net_cents) continue;
      marks.set(step.row_id, { label: 'now', amount_cents: facts.net_cents, tip });
    }
  }
  return marks;
}

/** The steps a tooltip lists: all of up to 12; beyond that the first, a gap (null) and the last 10. */
export function tooltipSteps(steps: readonly InvoiceStep[]): (InvoiceStep | null)[] {
  if (steps.length <= 12) return [...steps];
  return [steps[0] ?? null, null, ...steps.slice(-10)];
}

// ---- a new entry

export type EntryKind = 'payment' | 'invoice' | 'credit_note' | 'debit_adjustment' | 'credit_adjustment';
export const EVERYDAY_KINDS: readonly EntryKind[] = ['payment', 'invoice', 'credit_note'];
export const CORRECTION_KINDS: readonly EntryKind[] = ['debit_adjustment', 'credit_adjustment'];

export const ADJUSTMENT_REASONS = ['payment_correction', 'write_off', 'opening_balance', 'discount', 'other'] as const;
export type AdjustmentReason = (typeof ADJUSTMENT_REASONS)[number];

export const isAdjustmentKind = (kind: string) => ADJUSTMENT_TYPES.includes(kind);

/**
 * Which way money goes for an entry: a customer's balance increase is
 * money paid out to them; a supplier payment or balance decrease is money
 * paid out; every other kind brings money in. An invoice moves none.
 */
export function entryCashDirection(kind: PartyKind, type: EntryKind): 'in' | 'out' | null {
  if (type === 'invoice') return null;
  if (kind === 'customer') return type === 'debit_adjustment' ? 'out' : 'in';
  return type === 'payment' || type === 'credit_adjustment' ? 'out' : 'in';
}

/** The balance after an entry of `amountCents`. */
export function balanceAfterEntry(kind: PartyKind, type: EntryKind, balanceCents: number, amountCents: number): number {
  return balanceCents + partyBalanceSign(kind, type) * amountCents;
}

/** An entry that lowers a balance by more than is owed asks first; one that raises it never does. */
export function needsOverpayConfirm(type: EntryKind, balanceCents: number, amountCents: number): boolean {
  if (type === 'invoice' || type === 'debit_adjustment') return false;
  return balanceCents > 0 && amountCents > balanceCents;
}

/** A customer row that raises the balance beyond the credit limit is refused. */
export function exceedsCreditLimit(type: EntryKind, balanceCents: number, amountCents: number, limitCents: number | null): boolean {
  if (limitCents === null || (type !== 'invoice' && type !== 'debit_adjustment')) return false;
  return balanceCents + amountCents > limitCents;
}

/** The stored note of an adjustment: the reason's label and the note, the label alone, or for "other" the note alone. */
export function adjustmentNote(reason: AdjustmentReason, reasonLabel: string, note: string): string {
  const text = note.trim();
  if (reason === 'other') return text;
  return text ? `${reasonLabel} — ${text}` : reasonLabel;
}

/** Whether an entry with this account choice would move money (for the account's statement). */
export function entryMovesMoney(kind: PartyKind, type: EntryKind, accountId: string | null): boolean {
  return Boolean(accountId) && partyAccountEffect(kind, type, 1) !== 0;
}

// ---- the ledger report

export interface LedgerReportRow<R> {
  row: R;
  signed_cents: number;
  balance_cents: number;
}

export interface LedgerReport<R> {
  from: string;
  to: string;
  openingCents: number;
  rows: LedgerReportRow<R>[];
  debitsCents: number;
  creditsCents: number;
  closingCents: number;
  byType: { type: string; count: number; cents: number }[];
}

/** The range of a print without chosen dates: the local day of the oldest row to today. */
export function defaultReportRange(rowsNewestFirst: readonly Pick<LedgerViewRow, 'created_at'>[], today: string): { from: string; to: string } {
  const oldest = rowsNewestFirst.at(-1);
  const from = oldest ? dbTimeToLocalYmd(oldest.created_at) : today;
  return { from: from < today ? from : today, to: today };
}

/**
 * The ledger over a range: the signed sum of the rows before it as the
 * opening balance, its rows oldest first with their running balance,
 * what raised and lowered the balance, and the count and sum per type.
 */
export function ledgerReport<R extends LedgerViewRow>(
  kind: PartyKind,
  rowsNewestFirst: readonly R[],
  range: { from: string; to: string },
): LedgerReport<R> {
  let opening = 0;
  let balance = 0;
  let debits = 0;
  let credits = 0;
  const rows: LedgerReportRow<R>[] = [];
  const types = new Map<string, { type: string; count: number; cents: number }>();
  for (let i = rowsNewestFirst.length - 1; i >= 0; i--) {
    const row = rowsNewestFirst[i];
    if (!row) continue;
    const day = dbTimeToLocalYmd(row.created_at);
    const signed = partyBalanceSign(kind, row.type) * row.amount_cents;
    if (day < range.from) {
      opening += signed;
      continue;
    }
    if (day > range.to) continue;
    if (!rows.length) balance = opening;
    balance += signed;
    if (signed > 0) debits += signed;
    else credits -= signed;
    rows.push({ row, signed_cents: signed, balance_cents: balance });
    const entry = types.get(row.type) ?? { type: row.type, count: 0, cents: 0 };
    entry.count += 1;
    entry.cents += row.amount_cents;
    types.set(row.type, entry);
  }
  return {
    ...range,
    openingCents: opening,
    rows,
    debitsCents: debits,
    creditsCents: credits,
    closingCents: opening + debits - credits,
    byType: [...types.values()],
  };
}

// ---- item details of the report

export type LedgerDocumentKind = 'invoice' | 'order' | 'purchase';

/** The document a row names: by its number in the reference, or by the row's own link. */
export interface LedgerDocumentRef {
  kind: LedgerDocumentKind;
  by: 'number' | 'id';
  value: string;
}

const DOCUMENT_NUMBERS: readonly { kind: LedgerDocumentKind; party: PartyKind; pattern: RegExp }[] = [
  { kind: 'invoice', party: 'customer', pattern: /^(INV|CR)-[A-Z0-9]+-\d+$/i },
  { kind: 'order', party: 'customer', pattern: /^(ORD|REC)-[A-Z0-9]+-\d+$/i },
  { kind: 'purchase', party: 'supplier', pattern: /^(PO|PUR)-[A-Z0-9]+-\d+$/i },
];

export function documentOfRow(kind: PartyKind, row: LedgerViewRow): LedgerDocumentRef | null {
  const reference = (row.reference ?? '').trim();
  for (const doc of DOCUMENT_NUMBERS) {
    if (doc.party === kind && doc.pattern.test(reference)) return { kind: doc.kind, by: 'number', value: reference.toUpperCase() };
  }
  if (kind === 'customer') {
    if (row.invoice_id) return { kind: 'invoice', by: 'id', value: row.invoice_id };
    if (row.order_id) return { kind: 'order', by: 'id', value: row.order_id };
    return null;
  }
  return row.purchase_id ? { kind: 'purchase', by: 'id', value: row.purchase_id } : null;
}

export const documentKey = (doc: LedgerDocumentRef) => `${doc.kind}:${doc.by}:${doc.value}`;

export type ItemDetailPlan = Map<string, { doc: LedgerDocumentRef; listedOn: string | null }>;

/**
 * Row id -> the document whose items go under it. When several rows name
 * one document its items go under the newest of them; the others point
 * there ("Same items — listed on #{code}").
 */
export function itemDetailPlan(kind: PartyKind, rowsNewestFirst: readonly LedgerViewRow[]): ItemDetailPlan {
  const plan: ItemDetailPlan = new Map();
  const firstBy = new Map<string, string>();
  for (const row of rowsNewestFirst) {
    const doc = documentOfRow(kind, row);
    if (!doc) continue;
    const key = documentKey(doc);
    const newest = firstBy.get(key);
    if (newest === undefined) firstBy.set(key, transactionDisplayCode(row));
    plan.set(row.id, { doc, listedOn: newest ?? null });
  }
  return plan;
}

export interface LedgerItem {
  variant_id: string | null;
  name: string;
  qty: number;
  unit: string | null;
  price_cents: number;
  serials?: readonly string[];
}

/** Items of one variant, price and unit as one line, their serial labels together. */
export function mergeLedgerItems(items: readonly LedgerItem[]): LedgerItem[] {
  const merged = new Map<string, LedgerItem>();
  for (const item of items) {
    const key = `${item.variant_id ?? item.name}|${String(item.price_cents)}|${item.unit ?? ''}`;
    const held = merged.get(key);
    if (!held) merged.set(key, { ...item, serials: [...(item.serials ?? [])] });
    else merged.set(key, { ...held, qty: held.qty + item.qty, serials: [...(held.serials ?? []), ...(item.serials ?? [])] });
  }
  return [...merged.values()];
}

export interface LedgerItemSource {
  items(doc: LedgerDocumentRef): Promise<LedgerItem[]>;
}

const itemSources = new Map<LedgerDocumentKind, LedgerItemSource>();

/** Installs the items of one kind of document; no source removes it. */
export function setLedgerItemSource(kind: LedgerDocumentKind, source?: LedgerItemSource): void {
  if (source) itemSources.set(kind, source);
  else itemSources.delete(kind);
}

/** The items of the documents the plan lists (once each). A failing source is logged and gives none. */
export async function loadLedgerItems(plan: ItemDetailPlan): Promise<Map<string, LedgerItem[]>> {
  const wanted = new Map<string, LedgerDocumentRef>();
  for (const { doc, listedOn } of plan.values()) if (listedOn === null) wanted.set(documentKey(doc), doc);
  const out = new Map<string, LedgerItem[]>();
  await Promise.all(
    [...wanted].map(async ([key, doc]) => {
      const source = itemSources.get(doc.kind);
      if (!source) return;
      try {
        out.set(key, mergeLedgerItems(await source.items(doc)));
      } catch (err) {
        console.warn('[ledger] Failed to load item details:', err);
      }
    }),
  );
  return out;
}
