/** The catalogue's editors behind their dialog addresses. */
import { getDialogParam, registerDialogRender, DIALOG_IDS } from '../../dialogs';
import { BrandDialog, CategoryDialog } from '../BrandCategoryDialogs';
import { BarcodeLabelsDialog } from './BarcodeLabelsDialog';
import { ProductEditDialog } from './ProductEditDialog';
import { ProductMergeDialog } from './ProductMergeDialog';
import { PromotionEditorDialog } from './PromotionEditorDialog';
import { SerialUnitsDialog } from './SerialUnitsDialog';
import { ManageBatchesDialog, StockAdjustDialog } from './StockDialogs';
import { VariantEditorDialog } from './VariantEditorDialog';

let registered = false;

export function registerCatalogueDialogs(): void {
  if (registered) return;
  registered = true;
  const id = (params: URLSearchParams) => getDialogParam(params, 'id') ?? '';
  registerDialogRender(DIALOG_IDS.variantAdd, (close) => <VariantEditorDialog mode="add" onClose={close} />);
  registerDialogRender(DIALOG_IDS.variantEdit, (close, params) => <VariantEditorDialog mode="edit" variantId={id(params)} onClose={close} />);
  registerDialogRender(DIALOG_IDS.productEdit, (close, params) => <ProductEditDialog productId={id(params)} onClose={close} />);
  registerDialogRender(DIALOG_IDS.stockAdjust, (close, params) => <StockAdjustDialog variantId={id(params)} onClose={close} />);
  registerDialogRender(DIALOG_IDS.manageBatches, (close, params) => <ManageBatchesDialog variantId={id(params)} onClose={close} />);
  registerDialogRender(DIALOG_IDS.mergeProducts, (close) => <ProductMergeDialog onClose={close} />);
  registerDialogRender(DIALOG_IDS.serialUnits, (close, params) => (
    <SerialUnitsDialog variantId={id(params)} initialQuery={getDialogParam(params, 'q') ?? ''} onClose={close} />
  ));
  registerDialogRender(DIALOG_IDS.barcodeLabels, (close) => <BarcodeLabelsDialog onClose={close} />);
  registerDialogRender(DIALOG_IDS.brandAdd, (close) => <BrandDialog mode="add" onClose={close} />);
  registerDialogRender(DIALOG_IDS.brandEdit, (close, params) => <BrandDialog mode="edit" id={id(params)} onClose={close} />);
  registerDialogRender(DIALOG_IDS.categoryAdd, (close) => <CategoryDialog mode="add" onClose={close} />);
  registerDialogRender(DIALOG_IDS.promotionAdd, (close) => <PromotionEditorDialog mode="add" onClose={close} />);
  registerDialogRender(DIALOG_IDS.promotionEdit, (close, params) => <PromotionEditorDialog mode="edit" id={id(params)} onClose={close} />);
  registerDialogRender(DIALOG_IDS.categoryEdit, (close, params) => <CategoryDialog mode="edit" id={id(params)} onClose={close} />);
}
