import { ArrowLeft } from 'lucide-react';
import { useI18n } from '../i18n';
import { useMobileHeaderStore } from '../ui/mobileHeader';
import { ProductMark } from '../ui/ProductMark';

/** The start of the narrow header: a page's own back button and title, else the mark and the screen's label. */
export function NarrowHeaderTitle({ label }: { label: string }) {
  const { t } = useI18n();
  const override = useMobileHeaderStore((s) => s.override);
  if (override) {
    return (
      <>
        <button type="button" aria-label={t('common.back')} title={t('common.back')} className="-ms-1 flex size-8 items-center justify-center rounded-full hover:bg-muted" onClick={override.onBack} data-header-back>
          <ArrowLeft className="size-5 rtl:-scale-x-100" />
        </button>
        <span className="min-w-0 truncate font-semibold">{override.title}</span>
      </>
    );
  }
  return (
    <>
      <ProductMark className="size-6" />
      <span className="min-w-0 truncate font-semibold">{label}</span>
    </>
  );
}
