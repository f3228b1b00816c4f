/**
 * What the chosen supplier last charged for a line: read once per supplier
 * while the page is open, and shown under the line's product with how far
 * the cost typed now lies from it.
 */
import { useEffect, useRef, useState } from 'react';
import { useBusinessSettingsStore } from '../../access/businessSettingsStore';
import { useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { lastPriceKey } from '../../lib/lastPrices';
import { formatMoneyPlain } from '../../lib/money';
import { roundHalfUp } from '../../lib/rounding';
import { getSupplierLastCosts, type LastCostLine } from '../lastCosts';
import type { PurchaseRow } from './editorForm';
import { lastCostChange } from './editorLines';
import { lineTotal, type LineMoney } from './editorMoney';

/** The last costs of `chosenSupplierId` (this purchase's own lines left out), when the business shows them. */
export function useSupplierLastCosts(chosenSupplierId: string | null, purchaseId: string | null) {
  // What the chosen supplier last charged, kept per supplier while the page is open.
  const lastPrice = useBusinessSettingsStore((s) => s.features.lastPrice);
  // The purchases switch stands alone: the sales one may be off while last costs are wanted.
  const lastCostOn = lastPrice.purchases;
  const lastCostCache = useRef(new Map<string, Map<string, LastCostLine>>());
  const [lastCosts, setLastCosts] = useState<{ supplierId: string; lines: Map<string, LastCostLine> } | null>(null);
  useEffect(() => {
    const supplierId = chosenSupplierId;
    if (!supplierId || !lastCostOn) return;
    const cached = lastCostCache.current.get(supplierId);
    if (cached) {
      setLastCosts({ supplierId, lines: cached });
      return;
    }
    let live = true;
    getSupplierLastCosts(supplierId, lastPrice.days, purchaseId).then(
      (rows) => {
        const lines = new Map(rows.map((l) => [lastPriceKey(l.variant_id, l.unit || null, l.unit_factor), l]));
        lastCostCache.current.set(supplierId, lines);
        if (live) setLastCosts({ supplierId, lines });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [chosenSupplierId, lastCostOn, lastPrice.days, purchaseId]);
  const lastCostFor = (r: PurchaseRow): LastCostLine | undefined =>
    lastCostOn && r.variant_id && lastCosts?.supplierId === chosenSupplierId ? lastCosts.lines.get(lastPriceKey(r.variant_id, r.unit, r.unit ? r.factor : 1)) : undefined;
  return { lastCostOn, days: lastPrice.days, lastCostFor };
}

/** The line's last cost, and how far the cost typed lies from it. */
export function LastCostTag({ last, row, m }: { last: LastCostLine | undefined; row: PurchaseRow; m: LineMoney | null | undefined }) {
  const { t } = useI18n();
  if (!last) return null;
  const typed = m ? roundHalfUp(lineTotal(m) / (m.qty / (row.factor > 0 ? row.factor : 1))) : null;
  const change = lastCostChange(last.price_cents, row.cost.trim() || row.total.trim() ? typed : null);
  return (
    <p
      className="text-xs text-sky-700"
      data-last-cost={last.price_cents}
      title={t('purchases.lastCostTagTitle').replace('{purchase}', last.doc_no ?? '').replace('{date}', last.doc_at ? formatDisplayDate(last.doc_at) : '')}
    >
      {t('purchases.lastCostTag')} <bdi dir="ltr">{formatMoneyPlain(last.price_cents)}</bdi>
      {change && change.kind !== 'same' ? (
        <span className={change.kind === 'up' ? 'ms-1 text-destructive' : 'ms-1 text-emerald-700'} data-last-cost-change={change.kind}>
          {change.kind === 'up' ? '▲ ' : '▼ '}
          {t(change.kind === 'up' ? 'purchases.lastCostUp' : 'purchases.lastCostDown').replace('{amount}', formatMoneyPlain(change.cents))}
        </span>
      ) : null}
    </p>
  );
}
