import type { TranslationCatalogue } from '../types';

export const capabilities: NonNullable<TranslationCatalogue['capabilities']> = {
  groupSelling: 'Selling',
  pos: 'Counter (POS)',
  posDesc: 'Counter par cart, raseedon aur shifts ke saath bechein.',
  salesInvoices: 'Sales invoices',
  salesInvoicesDesc: 'Customers ko khate par printed invoices ke saath bill karein.',
  exchanges: 'Exchanges',
  exchangesDesc: 'Customers aur suppliers se maal exchange karein.',
  groupProduction: 'Production',
  manufacturing: 'Manufacturing',
  manufacturingDesc: 'Recipes se maal banayein aur un ka istemal track karein.',
  groupInventory: 'Inventory',
  batchesExpiry: 'Batches aur expiry',
  batchesExpiryDesc: 'Stock ko batches mein rakhein, har ek ki apni cost aur expiry date ke saath.',
  groupFinance: 'Finance',
  accounts: 'Accounts',
  accountsDesc: 'Cash, bank aur wallet accounts vouchers ke saath.',
  groupReporting: 'Reporting',
  distributorExports: 'Distributor exports',
  distributorExportsDesc: 'Woh files export karein jo distributors aur brands maangte hain.',
};
