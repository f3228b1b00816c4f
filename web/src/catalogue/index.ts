/** The catalogue and stock core: units, products, barcodes, brands and categories, stock, serial units, promotions. */
export * from './quantity';
export * from './units';
export * from './textKeys';
export * from './tags';
export * from './barcodes';
export * from './labels';
export * from './products';
export * from './barcodeService';
export * from './brands';
export * from './merge';
export * from './stock';
export * from './stockIntake';
export * from './stockLevels';
export * from './stockSummaries';
export * from './tracking';
export * from './movements';
export * from './serials';
export * from './promo';
export * from './stores';
export * from './productionStores';
export * from './brandStores';
export * from './useBarcodeDuplicateCheck';
export * from './cameraScanner';
export * from './CameraScan';
export * from './BarcodeInput';
export * from './liveRefresh';
export { BrandDialog, CategoryDialog } from './BrandCategoryDialogs';
export type { CatalogDialogProps, DialogMode } from './BrandCategoryDialogs';
export { CategoryIcon, IconPicker, allIconNames, filterIconNames, iconNames, spacedIconName } from './IconPicker';
export {
  auditDiff,
  setCatalogueAuditLogger,
  setCatalogueClock,
  setCatalogueSettingsSource,
  type AuditDetails,
  type AuditLogger,
  type CatalogueFeatures,
  type CatalogueSettingsSource,
} from './seams';
export * from './promotions';
