/** The small marks of stock level, batch count and expiry shown wherever stock is. */
import { formatDisplayDate } from '../../lib/dates';
import { useI18n } from '../../i18n';
import { Badge } from '../../ui/display';
import { roundQty3 } from '../quantity';
import { businessExpiryLevel, stockLevel, type ExpiryLevel } from '../stockLevels';

export const STOCK_TONE = { out: 'text-rose-600 dark:text-rose-400', low: 'text-amber-600 dark:text-amber-400', in: 'text-emerald-600 dark:text-emerald-400' } as const;

// The level in words beside its colour, for whoever cannot tell the colours apart.
const LEVEL_TEXT = { out: 'stocks.outOfStock', low: 'stocks.lowStock', in: 'stocks.inStock' } as const;

export function StockLevelBadge({ qty, threshold, unit }: { qty: number; threshold: number; unit?: string | null }) {
  const { t } = useI18n();
  const level = stockLevel(qty, threshold);
  return (
    <span className={`font-medium tabular-nums ${STOCK_TONE[level]}`} data-stock-level={level} title={t(LEVEL_TEXT[level])}>
      {roundQty3(qty)}
      {unit ? ` ${unit.toUpperCase()}` : ''}
    </span>
  );
}

export function BatchCountBadge({ count, onClick }: { count: number; onClick?: () => void }) {
  const { t } = useI18n();
  const text = count === 0 ? t('stocks.noBatches') : (count === 1 ? t('stocks.batchCount') : t('stocks.batchCountPlural')).split('{count}').join(String(count));
  if (count === 0 || !onClick) return <Badge variant="secondary">{text}</Badge>;
  return (
    <Badge asChild variant="secondary">
      <button type="button" onClick={onClick}>{text}</button>
    </Badge>
  );
}

const EXPIRY_VARIANT: Record<ExpiryLevel, 'destructive' | 'warning' | 'info' | 'outline'> = {
  expired: 'destructive',
  critical: 'destructive',
  warning: 'warning',
  ok: 'outline',
};

export function ExpiryBadge({ date, status }: { date: string | null; status: string | null }) {
  const { t } = useI18n();
  const { level, days } = businessExpiryLevel(date, status);
  if (!level) return null;
  let text: string;
  if (level === 'expired') text = t('stocks.expired');
  else if (!date) text = status === 'short' ? t('stocks.shortExpiry') : t('stocks.longExpiry');
  else if (level === 'ok') text = formatDisplayDate(date);
  else text = `${days ?? 0}${t('stocks.daysLeft')}`;
  return <Badge variant={EXPIRY_VARIANT[level]} data-expiry={level}>{text}</Badge>;
}

export function BatchAlertBadges({ nearestExpiry, hasExpired, expiryClass, onClick }: {
  nearestExpiry: string | null;
  hasExpired: boolean;
  /** The class of live batches without a date; it speaks only when no dated batch is near. */
  expiryClass: 'short' | 'long' | null;
  onClick?: () => void;
}) {
  const { t } = useI18n();
  const isSoon = (level: ExpiryLevel | null) => level === 'warning' || level === 'critical';
  const dated = nearestExpiry ? businessExpiryLevel(nearestExpiry, null) : null;
  const near = dated && isSoon(dated.level) ? dated : null;
  const classed = !near && expiryClass ? businessExpiryLevel(null, expiryClass) : null;
  const soon = near ?? (classed && isSoon(classed.level) ? classed : null);
  if (!hasExpired && !soon) return null;
  let soonText = '';
  let soonTitle = '';
  if (near && nearestExpiry) {
    soonText = `${near.days ?? 0}${t('stocks.daysLeft')}`;
    soonTitle = `${t('stocks.nearestExpiry')}: ${formatDisplayDate(nearestExpiry)} (${soonText})`;
  } else if (soon) {
    soonText = expiryClass === 'short' ? t('stocks.shortExpiry') : t('stocks.longExpiry');
    soonTitle = t('stocks.expiringSoon');
  }
  return (
    <span className="inline-flex gap-1">
      {hasExpired ? (
        <Badge asChild variant="destructive">
          <button type="button" title={t('stocks.hasExpiredBatches')} onClick={onClick} data-expiry="expired">{t('stocks.expired')}</button>
        </Badge>
      ) : null}
      {soon ? (
        <Badge asChild variant={soon.level === 'critical' ? 'destructive' : 'warning'}>
          <button type="button" title={soonTitle} onClick={onClick} data-expiry={soon.level}>{soonText}</button>
        </Badge>
      ) : null}
    </span>
  );
}
