/**
 * Sales invoicing's services: invoices on account (create, edit, cancel),
 * credit notes, customer payments and the reads of the invoice screens.
 */
export * from './errors';
export * from './allocation';
export * from './totals';
export * from './create';
export * from './edit';
export * from './cancel';
export * from './returnable';
export * from './returns';
export * from './payments';
export * from './queries';
export { getPaymentStatus, type PaymentStatus } from '../lib/paymentStatus';
export { lastPriceFor, lastPriceKey, lastUnitPrice, pickLastPrices, type LastPriceLine } from '../lib/lastPrices';
export { getBusinessInfo } from '../access/businessSettings';
export { getCustomerTransactions } from '../parties/customers';
