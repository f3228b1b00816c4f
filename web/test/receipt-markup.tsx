/**
 * For browser tests: the receipt view rendered to markup in Node, so a real
 * browser can lay it out under the application's own print stylesheet.
 */
import { renderToStaticMarkup } from 'react-dom/server';
import type { BusinessInfo, ReceiptWidth } from '../src/access/businessSettings';
import type { ReceiptData } from '../src/pos/sale/receipt';
import { ReceiptView } from '../src/pos/sale/screens/ReceiptView';
import { BrandBanner } from '../src/print';
import { useSettingsStore } from '../src/settings/store';

export interface ReceiptMarkupOptions {
  width: ReceiptWidth;
  locale?: string;
  footer?: string | null;
  business?: BusinessInfo | null;
}

export function receiptMarkup(data: ReceiptData, options: ReceiptMarkupOptions): string {
  useSettingsStore.setState({ locale: options.locale ?? 'en' });
  const view = <ReceiptView data={data} footer={options.footer ?? null} business={options.business ?? null} width={options.width} />;
  return renderToStaticMarkup(
    options.width === 'A4' ? (
      <>
        <BrandBanner />
        {view}
      </>
    ) : (
      view
    ),
  );
}
