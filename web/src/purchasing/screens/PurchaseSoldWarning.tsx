/**
 * What is already sold off a received purchase being edited: its lines may
 * not go below it, and a line cut short of it stops the save.
 */
import type { CatalogVariant } from '../../catalogue/products';
import { formatQty } from '../../catalogue/quantity';
import { useI18n } from '../../i18n';
import type { PurchaseSoldQuantity } from '../returns';
import type { SoldShort } from './editorLines';

export function PurchaseSoldWarning({ sold, short, byId }: { sold: readonly PurchaseSoldQuantity[]; short: readonly SoldShort[]; byId: ReadonlyMap<string, CatalogVariant> }) {
  const { t } = useI18n();
  if (!sold.length) return null;
  return (
    <section className={short.length ? 'rounded-md border border-destructive p-3 text-sm' : 'rounded-md border border-amber-500 p-3 text-sm'} data-sold>
      <p className="font-medium">{t('purchases.soldWarning.title')}</p>
      <p className="text-xs text-muted-foreground">{t('purchases.soldWarning.desc')}</p>
      <ul className="mt-1 grid gap-0.5 text-xs">
        {sold.map((q) => {
          const gap = short.find((x) => x.variant_id === q.variant_id);
          return (
            <li key={q.variant_id} className={gap ? 'text-destructive' : undefined} data-sold-variant={q.variant_id}>
              {byId.get(q.variant_id)?.product_name ?? q.variant_id}:{' '}
              <bdi dir="ltr">
                {gap
                  ? t('purchases.soldWarning.lineShort').replace('{sold}', formatQty(gap.sold)).replace('{entered}', formatQty(gap.entered))
                  : t('purchases.soldWarning.line').replace('{sold}', formatQty(q.sold)).replace('{received}', formatQty(q.received))}
              </bdi>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
