/** The catalogue's screens: the section page with its tabs. */
export { CATALOG_TABS, CatalogLayout, catalogTabOf, type CatalogTab } from './CatalogLayout';
export { NamedListPage } from './NamedListPage';
export { variantDisplayName, VariantsPage } from './VariantsPage';
export { variantUsageCount } from './variantUsage';
