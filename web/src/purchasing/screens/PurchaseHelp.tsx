/**
 * The purchase editor's help: its keys and how it reads what is typed. Notes
 * that concern something the page does not offer right now stay out: the
 * last cost only when last costs are on, the advance only when one can be
 * used, the camera only on phones.
 */
import { useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { EditorHelp } from '../../ui/EditorParts';

export interface PurchaseHelpProps {
  lastCostDays: number | null;
  advanceOffered: boolean;
  phone: boolean;
  batches: boolean;
  wholesale: boolean;
}

export function PurchaseHelp({ lastCostDays, advanceOffered, phone, batches, wholesale }: PurchaseHelpProps) {
  const { t } = useI18n();
  const sections: { title: MessageKey; notes: (string | false)[] }[] = [
    { title: 'purchases.help.lines', notes: [t('purchases.help.nextLine'), t('purchases.help.removeLine'), t('purchases.help.saveKeys'), t('purchases.help.repeatNote')] },
    { title: 'purchases.help.numbers', notes: [t('purchases.help.totalNote'), t('purchases.help.unitPriceNote'), wholesale && t('purchases.help.wsPriceNote')] },
    { title: 'purchases.help.batch', notes: [batches && t('purchases.help.expiryNote')] },
    { title: 'purchases.help.serials', notes: [t('purchases.help.serialsNote')] },
    { title: 'purchases.help.scanning', notes: [t('purchases.help.scanNote'), phone && t('purchases.help.cameraNote')] },
    { title: 'purchases.help.saving', notes: [t('purchases.help.draftNote')] },
    { title: 'purchases.help.payment', notes: [advanceOffered && t('purchases.help.advanceNote')] },
    { title: 'purchases.help.lastCost', notes: [lastCostDays !== null && t('purchases.help.lastCostNote').replace('{days}', String(lastCostDays))] },
  ];
  return <EditorHelp label={t('purchases.help.title')} sections={sections.map((s) => ({ key: s.title, title: t(s.title), notes: s.notes }))} />;
}
