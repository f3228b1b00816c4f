/**
 * The dialogs that any screen, link, notification or search hit can open
 * through the address. The values are part of every stored or shared
 * address: never change one.
 */
export const DIALOG_IDS = {
  customerAdd: 'customer-add',
  customerEdit: 'customer-edit',
  customerTransactions: 'customer-transactions',
  regionAdd: 'region-add',
  regionEdit: 'region-edit',
  currentShift: 'current-shift',
  supplierTransactions: 'supplier-transactions',
  invoicePrint: 'invoice-print',
  invoiceReturn: 'invoice-return',
  purchaseDetail: 'purchase-detail',
  purchaseReturn: 'purchase-return',
  exchangeDetail: 'exchange-detail',
  supplierAdd: 'supplier-add',
  supplierEdit: 'supplier-edit',
  userAdd: 'user-add',
  userEdit: 'user-edit',
  roleAdd: 'role-add',
  roleEdit: 'role-edit',
  variantAdd: 'variant-add',
  variantEdit: 'variant-edit',
  productEdit: 'product-edit',
  mergeProducts: 'merge-products',
  barcodeLabels: 'barcode-labels',
  stockAdjust: 'stock-adjust',
  manageBatches: 'manage-batches',
  serialUnits: 'serial-units',
  brandAdd: 'brand-add',
  brandEdit: 'brand-edit',
  categoryAdd: 'category-add',
  categoryEdit: 'category-edit',
  promotionAdd: 'promotion-add',
  promotionEdit: 'promotion-edit',
  orderDetail: 'order-detail',
  orderReceipt: 'order-receipt',
  orderReturn: 'order-return',
  expenseAdd: 'expense-add',
  expenseEdit: 'expense-edit',
  salaryPay: 'salary-pay',
  expenseCategoryAdd: 'expense-category-add',
  expenseCategoryEdit: 'expense-category-edit',
  accountAdd: 'account-add',
  accountEdit: 'account-edit',
  accountStatement: 'account-statement',
  accountReconcile: 'account-reconcile',
  voucherAdd: 'voucher-add',
  collectionSheet: 'collection-sheet',
  settings: 'settings',
  dashboardAddWidget: 'dashboard-add-widget',
  appUpdate: 'app-update',
} as const;

export type DialogId = (typeof DIALOG_IDS)[keyof typeof DIALOG_IDS];

const KNOWN: ReadonlySet<string> = new Set(Object.values(DIALOG_IDS));

export function isDialogId(value: unknown): value is DialogId {
  return typeof value === 'string' && KNOWN.has(value);
}
