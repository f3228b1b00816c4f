/**
 * The title, description, icon and colour the printed expenses report
 * wears: those of the reports' own card for it, which the reports plug in
 * at start-up. Without them the report keeps its own title.
 */
import type { LucideIcon } from 'lucide-react';
import type { MessageKey } from '../../../messages/types';

export interface ExpenseReportLook {
  title: MessageKey;
  description: MessageKey;
  icon: LucideIcon;
  accent: string;
}

let look: ExpenseReportLook | null = null;

/** Plugs in the reports' card; no argument takes it away again. */
export function setExpenseReportLook(next?: ExpenseReportLook): void {
  look = next ?? null;
}

export function expenseReportLook(): ExpenseReportLook | null {
  return look;
}
