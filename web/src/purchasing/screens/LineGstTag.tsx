/**
 * The tax tag of a purchase line's item: its rate, its fixed amount, or the
 * bare GST mark of an item that only carries the indicator. An item without
 * tax shows none.
 */
import { useI18n } from '../../i18n';
import { formatMoneyPlain } from '../../lib/money';
import { isTaxedLine } from '../../pos/sale/cart';

export interface TaxedItem {
  tax_rate_bps: number | null;
  tax_amount_cents: number | null;
}

export function LineGstTag({ item }: { item: TaxedItem }) {
  const { t } = useI18n();
  if (!isTaxedLine(item)) return null;
  const rate = item.tax_rate_bps ?? 0;
  const amount = item.tax_amount_cents ?? 0;
  const figure = rate > 0 ? `${String(Math.round(rate) / 100)}%` : amount > 0 ? `+${formatMoneyPlain(amount)}` : null;
  return (
    <p className="text-xs text-sky-700 dark:text-sky-300" data-gst-tag title={t('purchases.gstTagTitle')}>
      {t('purchases.gstTag')}
      {figure ? (
        <>
          {' '}
          <bdi dir="ltr">{figure}</bdi>
        </>
      ) : null}
    </p>
  );
}
