/** Customers, their categories and regions, suppliers, and what users post to their ledgers. */
export * from './categories';
export * from './customers';
export * from './suppliers';
export * from './regions';
export * from './partyTransactions';
export * from './names';
export * from './invoiceSummaries';
export * from './customerStore';
export * from './supplierStore';
export * from './regionStore';
export * from './liveRefresh';
export * from './usage';
