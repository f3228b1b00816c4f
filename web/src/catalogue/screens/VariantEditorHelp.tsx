/** The item editor's help: alternate units by the Alt key, codes and barcodes, and the bulk rows' keys. */
import { CircleHelpIcon } from 'lucide-react';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { Popover, PopoverContent, PopoverTrigger } from '../../ui/Popover';

export function VariantEditorHelp({ bulk }: { bulk: boolean }) {
  const { t } = useI18n();
  return (
    <Popover>
      <PopoverTrigger asChild>
        <Button type="button" variant="ghost" size="icon-sm" aria-label={t('products.variant.help.title')} title={t('products.variant.help.title')}>
          <CircleHelpIcon />
        </Button>
      </PopoverTrigger>
      <PopoverContent className="grid w-80 gap-3 text-sm font-normal">
        <div>
          <p className="font-medium">{t('products.variant.help.altUnits')}</p>
          <p className="text-muted-foreground">{t('products.variant.help.altUnitsNote')} (Alt) {t('products.variant.help.openAltUnits')}</p>
        </div>
        <div>
          <p className="font-medium">{t('products.variant.help.codes')}</p>
          <p className="text-muted-foreground">{t('products.variant.help.duplicateNote')} {t('products.variant.help.extraBarcodesNote')} {t('products.variant.help.cameraNote')}</p>
        </div>
        {bulk ? (
          <div>
            <p className="font-medium">{t('products.variant.help.bulkRows')}</p>
            <p className="text-muted-foreground">
              {t('products.variant.help.nextCell')} Ctrl+Enter: {t('products.variant.bulk.saveContinue')}. {t('products.variant.help.bulkDraftNote')} {t('products.variant.help.bulkDuplicateNote')}
            </p>
          </div>
        ) : null}
      </PopoverContent>
    </Popover>
  );
}
