/**
 * `InvoicePrintOptions`: the popover of extra columns on the printed
 * invoice, bound to the business's `features.invoiceColumns`; shown only
 * when batch tracking is in use.
 */
import { SlidersHorizontalIcon } from 'lucide-react';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { useVariantStore } from '../../catalogue/stores';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { Switch } from '../../ui/form';
import { Popover, PopoverContent, PopoverTrigger } from '../../ui/Popover';

export function InvoicePrintOptions() {
  const { t } = useI18n();
  const columns = useBusinessSettingsStore((s) => s.features.invoiceColumns);
  const batchesInUse = useVariantStore((s) => s.variants.some((v) => v.track_batches));
  if (!batchesInUse) return null;
  const set = (partial: Partial<typeof columns>) => {
    useBusinessSettingsStore.getState().setInvoiceColumns(partial);
  };
  return (
    <Popover>
      <PopoverTrigger asChild>
        <Button size="sm" variant="outline"><SlidersHorizontalIcon /> {t('invoicePrint.options')}</Button>
      </PopoverTrigger>
      <PopoverContent className="grid w-72 gap-3 p-3 text-sm">
        <p className="text-muted-foreground">{t('invoicePrint.optionsDesc')}</p>
        <label className="flex items-center justify-between gap-2">
          <span className="grid"><span>{t('invoicePrint.colBatchNo')}</span><span className="text-xs text-muted-foreground">{t('invoicePrint.optionBatchNoDesc')}</span></span>
          <Switch checked={columns.batchNo} onCheckedChange={(v) => { set({ batchNo: v }); }} />
        </label>
        <label className="flex items-center justify-between gap-2">
          <span className="grid"><span>{t('invoicePrint.colExpiry')}</span><span className="text-xs text-muted-foreground">{t('invoicePrint.optionExpiryDesc')}</span></span>
          <Switch checked={columns.expiry} onCheckedChange={(v) => { set({ expiry: v }); }} />
        </label>
      </PopoverContent>
    </Popover>
  );
}
