/**
 * The return dialog's store: finding the bill, loading what can still come
 * back, and submitting the return. Lookups never throw (a failure is logged
 * and finds nothing); a failed return reaches the caller.
 */
import { and, desc, eq, isNull, or, sql, type SQL } from 'drizzle-orm';
import { create } from 'zustand';
import { writeScope } from '../../catalogue/context';
import { db } from '../../data/database';
import { orders } from '../../data/schema';
import { runGlobalSearch } from '../../search/runtime';
import { createOrderReturn, getReturnableOrderItems, type ReturnableLine, type ReturnRequest, type ReturnResult } from './returns';

export const ORDERS_REFRESH_EVENT = 'orders:refresh';
export const NEWEST_RECEIPTS = 20;
export const RECEIPT_SEARCH_LIMIT = 25;

export type ReceiptRow = typeof orders.$inferSelect;

export interface ReceiptPick {
  id: string;
  order_no: string;
  total_cents: number;
  created_at: string;
}

const pick = (r: Pick<ReceiptRow, 'id' | 'order_no' | 'total_cents' | 'created_at'>): ReceiptPick => ({
  id: r.id,
  order_no: r.order_no,
  total_cents: r.total_cents,
  created_at: r.created_at,
});

const isPaidSale = (r: ReceiptRow): boolean => r.type !== 'return' && r.status === 'paid';

async function orderWhere(where: SQL): Promise<ReceiptRow | null> {
  const { businessId } = await writeScope();
  const rows = await db
    .select()
    .from(orders)
    .where(and(eq(orders.business_id, businessId), isNull(orders.deleted_at), where))
    .limit(1);
  return rows[0] ?? null;
}

/** The order whose number is the text in upper case, else whose id is the text. */
export async function findReceipt(text: string): Promise<ReceiptRow | null> {
  const t = text.trim();
  if (!t) return null;
  return (await orderWhere(eq(orders.order_no, t.toUpperCase()))) ?? (await orderWhere(eq(orders.id, t)));
}

/** Paid sales of the business: the newest, or those whose number contains the text. */
async function paidSales(text: string, limit: number): Promise<ReceiptRow[]> {
  const { businessId } = await writeScope();
  const escaped = text.toUpperCase().replace(/[\\%_]/g, (c) => `\\${c}`);
  return db
    .select()
    .from(orders)
    .where(
      and(
        eq(orders.business_id, businessId),
        isNull(orders.deleted_at),
        or(isNull(orders.type), eq(orders.type, 'sale')),
        eq(orders.status, 'paid'),
        text ? sql`UPPER(${orders.order_no}) LIKE ${`%${escaped}%`} ESCAPE '\\'` : undefined,
      ),
    )
    .orderBy(desc(orders.created_at), sql`rowid DESC`)
    .limit(limit);
}

interface PosReturnState {
  loading: boolean;
  submitting: boolean;
  lookupReceipt: (text: string) => Promise<ReceiptRow | null>;
  searchReceipts: (text: string) => Promise<ReceiptPick[]>;
  loadReturnable: (orderId: string) => Promise<ReturnableLine[]>;
  submitReturn: (request: ReturnRequest) => Promise<ReturnResult>;
}

export const usePosReturnStore = create<PosReturnState>((set) => ({
  loading: false,
  submitting: false,
  lookupReceipt: async (text) => {
    if (!text.trim()) return null;
    set({ loading: true });
    try {
      return await findReceipt(text);
    } catch (err) {
      console.error('Receipt lookup failed:', err);
      return null;
    } finally {
      set({ loading: false });
    }
  },
  searchReceipts: async (text) => {
    const t = text.trim();
    try {
      if (!t) return (await paidSales('', NEWEST_RECEIPTS)).map(pick);
      // The record search finds a bill by its number, the buyer's name, phone or ID number, the customer or the
      // amount; its paid sales are those without a status of their own or on credit.
      const hits = await runGlobalSearch(t, { kinds: ['order'], limit: RECEIPT_SEARCH_LIMIT });
      const paid = hits.filter((h) => h.status === null || h.status === 'credit');
      if (paid.length) {
        return paid.map((h) => ({ id: h.id, order_no: h.code ?? h.title, total_cents: h.amountCents ?? 0, created_at: h.ts ?? '' }));
      }
      // A part of a receipt number, or the whole of it, typed as it is printed.
      const found = await paidSales(t, RECEIPT_SEARCH_LIMIT);
      if (found.length) return found.map(pick);
      const exact = await orderWhere(eq(orders.order_no, t.toUpperCase()));
      return exact && isPaidSale(exact) ? [pick(exact)] : [];
    } catch (err) {
      console.error('Receipt picker search failed:', err);
      return [];
    }
  },
  loadReturnable: async (orderId) => {
    set({ loading: true });
    try {
      return await getReturnableOrderItems(orderId);
    } catch (err) {
      console.error('Failed to load returnable items:', err);
      return [];
    } finally {
      set({ loading: false });
    }
  },
  submitReturn: async (request) => {
    set({ submitting: true });
    try {
      const result = await createOrderReturn(request);
      if (typeof window !== 'undefined') window.dispatchEvent(new Event(ORDERS_REFRESH_EVENT));
      return result;
    } finally {
      set({ submitting: false });
    }
  },
}));
