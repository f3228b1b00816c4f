/**
 * Printing a counter receipt: the business's paper width and footer, the
 * business information for the header (left out when it cannot be read),
 * and the shared print helper. The sale is committed before any of this
 * runs, so a failed print never touches it.
 */
import { getBusinessInfo, isPagePaper, type BusinessInfo } from '../../access/businessSettings';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { printDocument, tellPrintFailed } from '../../print';
import type { ReceiptData } from './receipt';
import { ReceiptView } from './screens/ReceiptView';

export const RECEIPT_CONTAINER_ID = 'receipt-print-container';

export async function printReceipt(data: ReceiptData): Promise<void> {
  const { receiptFooter, receiptWidth } = useBusinessSettingsStore.getState();
  const page = isPagePaper(receiptWidth);
  let business: BusinessInfo | null = null;
  try {
    business = await getBusinessInfo();
  } catch {
    // The header then shows the product's name and mark.
  }
  await printDocument(
    <ReceiptView data={data} footer={receiptFooter.trim() ? receiptFooter : null} business={business} width={receiptWidth} />,
    data.order_no,
    { containerId: RECEIPT_CONTAINER_ID, brandBanner: page, pageNumbers: page },
  );
}

/** After checkout: prints when the business has automatic printing on; a failure is told, the sale stands. */
export async function autoPrintReceipt(data: ReceiptData): Promise<boolean> {
  if (!useBusinessSettingsStore.getState().autoPrint) return false;
  try {
    await printReceipt(data);
    return true;
  } catch (err) {
    tellPrintFailed('Auto-print failed:', err);
    return false;
  }
}
