/**
 * How far a document is paid, for sales invoices and purchases alike: the
 * screens and prints of both read it from here.
 */
export type PaymentStatus = 'paid' | 'partial' | 'unpaid';

/** "paid" once the paid amount reaches the total, "partial" for anything above 0, else "unpaid". */
export function getPaymentStatus(paidCents: number, totalCents: number): PaymentStatus {
  if (paidCents >= totalCents) return 'paid';
  return paidCents > 0 ? 'partial' : 'unpaid';
}
