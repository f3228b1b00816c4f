/**
 * The developer tools' generators and the full reset. Imported only by the
 * developer section's panel (kept out of release bundles by the build's
 * developer-tools switch), by tests and by benchmarks.
 */
export { seedProducts } from './seedProducts';
export { seedOrders, NO_SELLABLE_VARIANTS } from './seedOrders';
export { seedInvoices, NO_SELLABLE_FOR_INVOICES } from './seedInvoices';
export type { GeneratorOptions } from './common';
export { fullReset } from './reset';
export { seedFullSystem, SEED_PRESETS, SEED_PROGRESS, type FullSystemCounts, type SeedPresetName } from './seedFullSystem';
