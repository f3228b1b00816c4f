/**
 * The signed-in user's open cash shift, if any. The counter opens and closes
 * shifts; the frame only needs to know whether one is open (sign-out and
 * closing the window offer to close it first).
 */
import { and, desc, eq, isNull } from 'drizzle-orm';
import { create } from 'zustand';
import { businessOrLocal } from '../access/scope';
import { db } from '../data/database';
import { schema } from '../data/schema';

export type ShiftRow = typeof schema.shifts.$inferSelect;

interface ShiftState {
  activeShift: ShiftRow | null;
  loadActiveShift: (userId: string) => Promise<void>;
  setActiveShift: (shift: ShiftRow | null) => void;
}

const s = schema.shifts;

export async function getOpenShift(userId: string): Promise<ShiftRow | null> {
  const rows = await db
    .select()
    .from(s)
    .where(and(eq(s.business_id, await businessOrLocal()), eq(s.user_id, userId), eq(s.status, 'open'), isNull(s.deleted_at)))
    .orderBy(desc(s.opened_at))
    .limit(1);
  return rows[0] ?? null;
}

export const useShiftStore = create<ShiftState>()((set) => ({
  activeShift: null,
  loadActiveShift: async (userId) => {
    try {
      set({ activeShift: await getOpenShift(userId) });
    } catch (err) {
      // Not knowing the shift must never block signing out or closing.
      console.warn('[shift] active shift load failed:', err);
      set({ activeShift: null });
    }
  },
  setActiveShift: (activeShift) => {
    set({ activeShift });
  },
}));
