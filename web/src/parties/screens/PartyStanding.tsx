/** A party's standing as the desks show it, and the one party of either kind a desk has on screen. */
import type { Translator } from '../../i18n';
import { useI18n } from '../../i18n';
import type { PartyKind } from '../../ledger/partyLedger';
import { mergeClassNames } from '../../lib/classNames';
import { formatMoney } from '../../lib/money';
import type { MessageKey } from '../../messages/types';
import type { Customer } from '../customers';
import { useCustomerStore } from '../customerStore';
import { partyStanding } from '../ledgerView';
import type { Supplier } from '../suppliers';
import { useSupplierStore } from '../supplierStore';

const STANDING_LABELS: Readonly<Record<PartyKind, Readonly<Record<'owes' | 'advance' | 'settled', MessageKey>>>> = {
  customer: { owes: 'payments.standing.customerOwes', advance: 'payments.standing.customerAdvance', settled: 'payments.standing.settled' },
  supplier: { owes: 'payments.standing.supplierOwed', advance: 'payments.standing.supplierAdvance', settled: 'payments.standing.settled' },
};

/** What a balance means, then its amount without sign ("They owe you Rs 400.00"); only the meaning at 0. */
export function standingText(kind: PartyKind, balanceCents: number, t: Translator): string {
  const standing = partyStanding(balanceCents);
  const label = t(STANDING_LABELS[kind][standing]);
  return standing === 'settled' ? label : `${label} ${formatMoney(Math.abs(balanceCents))}`;
}

/** The customer or supplier with that id as its store holds it (both stores are read, so the hooks keep their order). */
export function useParty(kind: PartyKind, partyId: string | null): Customer | Supplier | undefined {
  const customer = useCustomerStore((s) => (kind === 'customer' && partyId ? s.customers.find((c) => c.id === partyId) : undefined));
  const supplier = useSupplierStore((s) => (kind === 'supplier' && partyId ? s.suppliers.find((p) => p.id === partyId) : undefined));
  return kind === 'customer' ? customer : supplier;
}

export function PartyStanding({ kind, balanceCents }: { kind: PartyKind; balanceCents: number }) {
  const { t } = useI18n();
  const standing = partyStanding(balanceCents);
  return (
    <div className="flex flex-col" data-standing={standing}>
      <span className="text-xs text-muted-foreground">{t(STANDING_LABELS[kind][standing])}</span>
      <span
        className={mergeClassNames('text-lg font-semibold tabular-nums', standing === 'owes' && 'text-amber-700', standing === 'advance' && 'text-emerald-700')}
        data-party-balance
      >
        {formatMoney(Math.abs(balanceCents))}
      </span>
    </div>
  );
}
