/**
 * What the chosen customer last paid for an item, read again when the
 * customer changes; only the newest answer counts.
 */
import { useEffect, useRef, useState } from 'react';
import { lastPriceKey, type LastPriceLine } from '../../../lib/lastPrices';
import { getCustomerLastPrices } from '../../queries';

/** The last price of a variant (in a unit) to `customerId`, when the business shows last prices; this invoice's own lines left out. */
export function useCustomerLastPrices(customerId: string | undefined, invoiceId: string | null, lastPrice: { enabled: boolean; days: number }) {
  const [lastPriceAnswer, setLastPriceAnswer] = useState<{ customerId: string; lines: Map<string, LastPriceLine> } | null>(null);
  const lastPriceTicket = useRef(0);
  useEffect(() => {
    const cid = customerId;
    const ticket = ++lastPriceTicket.current;
    if (!cid || !lastPrice.enabled) return;
    getCustomerLastPrices(cid, { days: lastPrice.days, excludeInvoiceId: invoiceId }).then(
      (lines) => {
        if (ticket === lastPriceTicket.current) setLastPriceAnswer({ customerId: cid, lines: new Map(lines.map((l) => [lastPriceKey(l.variant_id, l.unit, l.unit_factor), l])) });
      },
      (err: unknown) => { console.warn('[SalesInvoiceEditor] last prices failed:', err); },
    );
  }, [customerId, lastPrice.enabled, lastPrice.days, invoiceId]);
  return (variantId: string, unit: string | null, factor: number) =>
    lastPrice.enabled && lastPriceAnswer && lastPriceAnswer.customerId === customerId ? lastPriceAnswer.lines.get(lastPriceKey(variantId, unit, unit ? factor : 1)) : undefined;
}
