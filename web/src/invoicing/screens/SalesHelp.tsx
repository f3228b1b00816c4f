/**
 * The sales invoice editor's help: its keys and how it reads what is typed.
 * Notes that concern something the page does not offer right now stay out:
 * batches only when the batch is picked by hand, the taxes only while they
 * are charged, the advance only when one can be used, the last price only
 * when last prices are on, the camera only on phones.
 */
import { useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { EditorHelp } from '../../ui/EditorParts';

export interface SalesHelpProps {
  lastPriceDays: number | null;
  advanceOffered: boolean;
  phone: boolean;
  batches: boolean;
  gst: boolean;
  extraTax: boolean;
  mayWaiveScheme: boolean;
}

export function SalesHelp({ lastPriceDays, advanceOffered, phone, batches, gst, extraTax, mayWaiveScheme }: SalesHelpProps) {
  const { t } = useI18n();
  const sections: { title: MessageKey; notes: (string | false)[] }[] = [
    // The line is removed with Ctrl+D here as in the purchase editor, whose note says so.
    { title: 'sales.help.lines', notes: [t('sales.help.nextLine'), t('purchases.help.removeLine')] },
    { title: 'sales.help.numbers', notes: [t('sales.help.netTotalNote')] },
    { title: 'sales.help.batch', notes: [batches && t('sales.help.batchNote')] },
    { title: 'sales.help.schemes', notes: [t('sales.help.schemesNote'), mayWaiveScheme && t('sales.help.schemeWaiveNote')] },
    { title: 'sales.help.tax', notes: [gst && t('sales.help.gstNote'), extraTax && t('sales.help.extraTaxNote')] },
    { title: 'sales.help.payment', notes: [advanceOffered && t('sales.help.advanceNote')] },
    { title: 'sales.help.scanning', notes: [t('sales.help.scanNote'), phone && t('sales.help.cameraNote')] },
    { title: 'sales.help.saving', notes: [t('sales.help.saveKeys')] },
    { title: 'sales.help.lastPrice', notes: [lastPriceDays !== null && t('sales.help.lastPriceNote').replace('{days}', String(lastPriceDays))] },
  ];
  return <EditorHelp label={t('sales.help.title')} sections={sections.map((s) => ({ key: s.title, title: t(s.title), notes: s.notes }))} />;
}
