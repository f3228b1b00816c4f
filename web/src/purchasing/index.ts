/**
 * The purchasing subsystem's services. What the purchase screens call:
 *
 * Writes (each one transaction; codes in `PURCHASE_ERRORS`, texts from `PURCHASE_TEXT_KEYS`):
 * - `createPurchase(input: PurchaseInput): Promise<PurchaseResult>` ({ purchaseId, purchaseNo }). `input.status`
 *   "received" (default) or "draft"; `input.id` fixed by the caller makes a retry answer the stored purchase.
 * - `receivePurchase(purchaseId, userId?): Promise<void>`: a draft becomes received.
 * - `updatePurchase({ originalPurchaseId, data: PurchaseEditInput, userId? }): Promise<PurchaseResult>`; refuses a
 *   change of `record_type` ("EDIT_RECORD_TYPE_CHANGE") and always needs a supplier.
 * - `cancelPurchase({ purchaseId, reason?, userId? }): Promise<void>`.
 * - `createPurchaseReturn({ originalPurchaseId, items: PurchaseReturnLine[], settlement: 'credit' | 'refund', reason?,
 *   user_id? }): Promise<PurchaseReturnResult>` ({ returnId, returnNo }).
 * - `recordSupplierPayment(input: SupplierPaymentInput): Promise<string>`.
 *
 * Reads:
 * - `getPurchases({ from?, to?, limit = 500, offset = 0 }): Promise<PurchaseListRow[]>`, `getPurchaseRangeStats({ from?,
 *   to? }): Promise<PurchaseRangeStats>`, `getPurchaseById(id): Promise<PurchaseReturnListRow | null>`,
 *   `getPurchaseIdByNo(no): Promise<string | null>` (newest when several share it), `listPurchaseRefs(currentId,
 *   before = 500, after = 500): Promise<PurchaseRef[]>`, `getPurchaseReturns(limit = 50, offset = 0)`,
 *   `getPurchaseReturnsDetailed(purchaseId): Promise<DetailedPurchaseReturn[]>`.
 * - `getReturnablePurchaseItems(purchaseId): Promise<ReturnablePurchaseItem[]>`,
 *   `getPurchaseSoldQuantities(purchaseId): Promise<PurchaseSoldQuantity[]>` (quantities in units).
 * - `getPurchaseAdvanceAllowance(supplierId, purchaseId?): Promise<number>` (cents).
 * - `getSupplierLastCosts`, `lastCostWindowStart`: the editor's last-cost hints.
 *
 * Rules: `normalisePurchaseNo`, `derivePurchaseBatchNo`, `isAutoPurchaseBatchNo(batch, number)`, `purchaseLineTotal`,
 * `billTotal`, `clampAdvance`, `DEFAULT_BATCH_NO` ("MAIN"), `getPaymentStatus(paid, total)` ("paid" | "partial" |
 * "unpaid"; a purchase shows it for paid + advance against total − returns, "Draft" for drafts).
 *
 * Store (in ./store, apart from the services as in invoicing/): `usePurchaseStore` holds the range's purchases, their
 * figures and the returns, and runs every write above; ./liveRefresh's `installPurchaseLiveRefresh` (started in
 * start.tsx) reloads it on other devices' changes.
 */
export * from './errors';
export * from './rules';
export * from './create';
export * from './edit';
export * from './cancel';
export * from './returns';
export * from './queries';
export { getPurchaseAdvanceAllowance, freightExpenseId } from './postings';
export * from './lastCosts';
export * from './payments';
export { getPaymentStatus, type PaymentStatus } from '../lib/paymentStatus';
