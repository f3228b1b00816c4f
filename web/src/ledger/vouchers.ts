/**
 * Journal vouchers: money that names neither a party nor an expense. One
 * entry with two or more signed lines that sum to zero.
 */
import { and, eq, inArray, isNull } from 'drizzle-orm';
import { dbTransaction, db, type Db } from '../data/database';
import { nextTransactionNumber } from '../data/numbers';
import { journal_entries, journal_lines, ledger_accounts } from '../data/schema';
import { logAuditAction } from '../access/audit';
import { ledgerNow, ledgerToday } from './clock';
import { LEDGER_ERRORS, codeError } from './errors';
import { newId, trimmedOrNull, writeScope } from './scope';

export type VoucherType = 'receipt' | 'payment' | 'transfer' | 'journal' | 'opening';

export interface VoucherLineInput {
  account_id: string;
  amount_cents: number;
  note?: string | null;
}

export interface VoucherInput {
  type?: VoucherType;
  /** Local date "YYYY-MM-DD"; today when absent. */
  entry_date?: string | null;
  reference?: string | null;
  note?: string | null;
  user_id?: string | null;
  shift_id?: string | null;
  lines: readonly VoucherLineInput[];
}

/**
 * Posts a voucher; answers the entry id. The voucher number is drawn inside
 * the saving transaction, so two vouchers of one page never share it.
 * Joins the caller's transaction when `conn` is one.
 */
export async function createVoucher(input: VoucherInput, conn: Db = db): Promise<string> {
  const { businessId, deviceId } = await writeScope();
  const now = ledgerNow();
  const id = newId();
  const lines = input.lines
    .map((l) => ({ ...l, amount_cents: Math.trunc(l.amount_cents) || 0 }))
    .filter((l) => l.amount_cents !== 0);
  if (lines.length < 2) throw codeError(LEDGER_ERRORS.voucherNeedsTwoSides);
  if (lines.reduce((s, l) => s + l.amount_cents, 0) !== 0) throw codeError(LEDGER_ERRORS.voucherNotBalanced);
  const accountIds = [...new Set(lines.map((l) => l.account_id))];
  const type = input.type ?? 'journal';
  await dbTransaction(async (tx) => {
    const found = await tx
      .select({ id: ledger_accounts.id })
      .from(ledger_accounts)
      .where(and(eq(ledger_accounts.business_id, businessId), isNull(ledger_accounts.deleted_at), inArray(ledger_accounts.id, accountIds)));
    if (found.length !== accountIds.length) throw codeError(LEDGER_ERRORS.accountNotFound);
    const number = await nextTransactionNumber('journal_voucher', tx);
    await tx.insert(journal_entries).values({
      id,
      business_id: businessId,
      device_id: deviceId,
      voucher_no: number,
      type,
      entry_date: trimmedOrNull(input.entry_date) ?? ledgerToday(),
      reference: trimmedOrNull(input.reference),
      note: trimmedOrNull(input.note),
      user_id: input.user_id ?? null,
      shift_id: input.shift_id ?? null,
      created_at: now,
    });
    await tx.insert(journal_lines).values(
      lines.map((l) => ({
        id: newId(),
        business_id: businessId,
        device_id: deviceId,
        entry_id: id,
        account_id: l.account_id,
        amount_cents: l.amount_cents,
        note: trimmedOrNull(l.note),
        created_at: now,
      })),
    );
    const amount = lines.reduce((s, l) => s + Math.max(0, l.amount_cents), 0);
    await logAuditAction(
      'create_voucher',
      'journal_entry',
      { userId: input.user_id ?? undefined, entityId: id, payload: { voucher_no: number, type, amount_cents: amount } },
      tx,
    );
  }, conn);
  return id;
}
