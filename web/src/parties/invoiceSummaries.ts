/**
 * The standing of the invoices that customer ledger rows name. Sales
 * invoicing owns these summaries; it installs its queries here, so the
 * customer store neither imports it nor breaks before it exists (without a
 * source every standing is simply unknown).
 */
export interface InvoiceSummary {
  invoice_id: string;
  invoice_no: string;
  total_cents: number;
  /** Sum of the totals of its credit notes that are not deleted. */
  returns_total_cents: number;
  net_cents: number;
  edit_count: number;
  /** Status "cancelled", or deleted. */
  cancelled: boolean;
}

export interface InvoiceSummarySource {
  /** Summaries of the given invoices. */
  byIds(ids: readonly string[]): Promise<InvoiceSummary[]>;
  /** Summaries of all the customer's invoices, cancelled ones included. */
  forCustomer(customerId: string): Promise<InvoiceSummary[]>;
}

let source: InvoiceSummarySource | null = null;

/** Installs the queries of sales invoicing; no argument removes them. */
export function setInvoiceSummarySource(next?: InvoiceSummarySource): void {
  source = next ?? null;
}

function keyed(list: readonly InvoiceSummary[]): Record<string, InvoiceSummary> {
  return Object.fromEntries(list.map((s) => [s.invoice_id, s]));
}

/** Invoice id -> summary; empty when unknown. Never fails: a failure is logged and counts as none. */
export async function invoiceSummariesByIds(ids: readonly (string | null | undefined)[]): Promise<Record<string, InvoiceSummary>> {
  const wanted = [...new Set(ids.filter((id): id is string => Boolean(id)))];
  if (!source || !wanted.length) return {};
  try {
    return keyed(await source.byIds(wanted));
  } catch (err) {
    console.warn('[CustomerStore] Failed to load invoice standings:', err);
    return {};
  }
}

export async function invoiceSummariesOfCustomer(customerId: string): Promise<Record<string, InvoiceSummary>> {
  if (!source) return {};
  try {
    return keyed(await source.forCustomer(customerId));
  } catch (err) {
    console.warn('[CustomerStore] Failed to load invoice standings:', err);
    return {};
  }
}
