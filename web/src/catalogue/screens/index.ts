/** The catalogue's screens: the section page with its tabs, the stock page, and the editors behind their dialog addresses. */
import { registerCatalogueDialogs } from './registerDialogs';

export { CATALOG_TABS, CatalogLayout, catalogTabOf, type CatalogTab } from './CatalogLayout';
export { NamedListPage } from './NamedListPage';
export { VariantsPage } from './VariantsPage';
export { variantUsageCount } from './variantUsage';
export { StocksPage } from './StocksPage';
export { SerialUnitsPage } from './SerialUnitsPage';
export { SerialUnitsDialog } from './SerialUnitsDialog';
export { ProductMergeDialog, MergeUndoBanner } from './ProductMergeDialog';
export { ManageBatchesDialog, StockAdjustDialog, StockMovementsDialog } from './StockDialogs';
export { VariantEditorDialog } from './VariantEditorDialog';
export { ProductEditDialog } from './ProductEditDialog';
export { registerCatalogueDialogs };

registerCatalogueDialogs();
