/**
 * Sales invoicing's services: invoices on account (create, edit, cancel),
 * credit notes, customer payments, goods-for-goods exchanges and the reads
 * of the invoice and exchange screens.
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
export * from './exchanges';
export * from './exchangeRules';
export * from './exchangeCreate';
export * from './exchangeCancel';
export * from './exchangeQueries';
export { getPaymentStatus, type PaymentStatus } from '../lib/paymentStatus';
export { lastPriceFor, lastPriceKey, lastUnitPrice, pickLastPrices, type LastPriceLine } from '../lib/lastPrices';
export { getBusinessInfo } from '../access/businessSettings';
export { getCustomerTransactions } from '../parties/customers';
