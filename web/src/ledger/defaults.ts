/**
 * The default account of each tender kind, so that every tender of a busy
 * counter costs no query: a page-wide map per business, cleared by every
 * account write (and by the recycle bin's restore and purge of an account).
 */
import { and, eq, isNotNull, isNull } from 'drizzle-orm';
import { db, type Db } from '../data/database';
import { ledger_accounts } from '../data/schema';
import { accountKindForMethod, type PaymentKind } from './direction';
import { businessOrLocal } from './scope';

export type DefaultAccountMap = Partial<Record<PaymentKind, string>>;

const cache = new Map<string, DefaultAccountMap>();

export function clearDefaultAccountCache(): void {
  cache.clear();
}

interface Candidate {
  id: string;
  payment_kind: string | null;
  is_default: boolean;
  system_key: string | null;
  sort_order: number;
  created_at: string | null;
}

function byRank(a: Candidate, b: Candidate): number {
  if (a.sort_order !== b.sort_order) return a.sort_order - b.sort_order;
  const ca = a.created_at ?? '';
  const cb = b.created_at ?? '';
  if (ca !== cb) return ca < cb ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/**
 * Within a kind: the best-ranked account flagged default; else the only
 * account; else the best-ranked system account; else none. Two defaults of
 * one kind (a torn write, two devices choosing at once) thus resolve the
 * same way on every device.
 */
export function pickDefaultAccounts(accounts: readonly Candidate[]): DefaultAccountMap {
  const groups = new Map<string, Candidate[]>();
  for (const a of accounts) {
    if (!a.payment_kind) continue;
    const list = groups.get(a.payment_kind) ?? [];
    list.push(a);
    groups.set(a.payment_kind, list);
  }
  const out: DefaultAccountMap = {};
  for (const [kind, list] of groups) {
    const ranked = [...list].sort(byRank);
    const chosen = ranked.find((a) => a.is_default) ?? (ranked.length === 1 ? ranked[0] : ranked.find((a) => a.system_key));
    if (chosen) out[kind as PaymentKind] = chosen.id;
  }
  return out;
}

/**
 * Payment kind -> default account id of the business. Never fails: on a
 * failure it warns and answers an empty map (not cached), and callers then
 * write no account.
 */
export async function getDefaultAccountIds(conn: Db = db): Promise<DefaultAccountMap> {
  try {
    const businessId = await businessOrLocal();
    const cached = cache.get(businessId);
    if (cached) return cached;
    const rows = await conn
      .select({
        id: ledger_accounts.id,
        payment_kind: ledger_accounts.payment_kind,
        is_default: ledger_accounts.is_default,
        system_key: ledger_accounts.system_key,
        sort_order: ledger_accounts.sort_order,
        created_at: ledger_accounts.created_at,
      })
      .from(ledger_accounts)
      .where(
        and(
          eq(ledger_accounts.business_id, businessId),
          isNull(ledger_accounts.deleted_at),
          eq(ledger_accounts.active, true),
          isNotNull(ledger_accounts.payment_kind),
        ),
      );
    const map = pickDefaultAccounts(rows);
    cache.set(businessId, map);
    return map;
  } catch (err) {
    console.warn('[ledger] default account lookup skipped:', err);
    return {};
  }
}

/** The default account of a tender method's kind; none for a method without a kind. */
export async function defaultAccountForMethod(method: string | null | undefined, conn: Db = db): Promise<string | null> {
  const kind = accountKindForMethod(method);
  if (!kind) return null;
  return (await getDefaultAccountIds(conn))[kind] ?? null;
}
