/**
 * The general ledger: accounts and their balances, the system accounts,
 * default accounts per tender, the direction of every money row, vouchers,
 * and the one writer of customer and supplier ledger rows.
 */
export * from './direction';
export * from './errors';
export { ledgerNow, ledgerNowMs, ledgerToday, setLedgerClock } from './clock';
export * from './systemAccounts';
export * from './defaults';
export * from './accounts';
export * from './accountWrites';
export * from './vouchers';
export * from './partyLedger';
export * from './accountStore';
export * from './liveRefresh';
export * from './pickers';
