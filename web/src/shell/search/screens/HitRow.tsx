/**
 * One search hit in the palette: the kind's icon in its hue, the title, an
 * exact-match and a status chip, a second line (code, subtitle, serial SKU or
 * date), and the amount. Also the row of a recent pick.
 */
import { CornerDownLeft, History } from 'lucide-react';
import { useI18n } from '../../../i18n';
import { formatDisplayDate } from '../../../lib/dates';
import { hueClasses, nameColor } from '../../../lib/colors';
import { formatMoney } from '../../../lib/money';
import type { MessageKey } from '../../../messages/types';
import { useTextDisplayFormat } from '../../../settings/store';
import { isCapabilityEnabled } from '../../../access';
import { searchKindInfo } from '../../../search/kinds';
import type { SearchHit } from '../../../search/runtime';
import type { RecentPick } from '../store';

const STATUS_LABELS: Readonly<Record<string, MessageKey>> = {
  unpaid: 'search.statusUnpaid',
  partial: 'search.statusPartial',
  paid: 'search.statusPaid',
  cancelled: 'search.statusCancelled',
  credit_note: 'search.statusCreditNote',
  credit: 'search.statusCredit',
  inactive: 'search.statusInactive',
  paused: 'catalog.promotions.statePaused',
  return: 'returns.returnDoc',
  partial_refund: 'returns.partlyReturnedBadge',
  refunded: 'returns.returnedBadge',
};
const DESTRUCTIVE = new Set(['unpaid', 'cancelled', 'voided']);
const WARNING = new Set(['partial', 'credit', 'inactive', 'paused']);

/** The chip of a status: its tone and its words. */
export function statusChip(status: string, t: (key: MessageKey) => string): { tone: 'destructive' | 'warning' | 'info'; label: string } {
  const tone = DESTRUCTIVE.has(status) ? 'destructive' : WARNING.has(status) ? 'warning' : 'info';
  const key = STATUS_LABELS[status];
  return { tone, label: key ? t(key) : status.replaceAll('_', ' ') };
}

const TONE_CLASS = {
  destructive: 'bg-destructive/10 text-destructive',
  warning: 'bg-amber-500/15 text-amber-700 dark:text-amber-400',
  info: 'bg-sky-500/15 text-sky-700 dark:text-sky-400',
} as const;

function KindDisc({ kind }: { kind: string }) {
  const info = searchKindInfo(kind);
  const Icon = info?.icon ?? History;
  return (
    <span className={`flex size-7 shrink-0 items-center justify-center rounded-full border ${hueClasses(info?.hue, 'soft')}`}>
      <Icon className="size-3.5" />
    </span>
  );
}

export function HitRow({ hit, selected }: { hit: SearchHit; selected: boolean }) {
  const { t } = useI18n();
  const display = useTextDisplayFormat();
  const code = hit.code && hit.code.toLowerCase() !== hit.title.toLowerCase() ? hit.code : null;
  const colouredCode = hit.kind === 'variant' || hit.kind === 'product';
  const sku = hit.kind === 'serial' && typeof hit.extra?.sku === 'string' ? hit.extra.sku : null;
  const wholesale = hit.kind === 'variant' && isCapabilityEnabled('sales_invoices') ? Number(hit.extra?.wholesale_price_cents ?? 0) : 0;
  const party = hit.kind === 'customer' || hit.kind === 'supplier';
  const amount = hit.amountCents;
  const chip = hit.status ? statusChip(hit.status, t) : null;
  return (
    <>
      <KindDisc kind={hit.kind} />
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-1.5">
          <span className={`truncate ${hit.title === hit.code ? 'font-mono' : ''}`}>{display(hit.title)}</span>
          {hit.exact && <span className="rounded bg-primary/10 px-1.5 text-[10px] text-primary">{t('search.exact')}</span>}
          {chip && <span className={`rounded px-1.5 text-[10px] ${TONE_CLASS[chip.tone]}`}>{chip.label}</span>}
        </span>
        <span className="flex items-center gap-2 truncate text-xs text-muted-foreground">
          {code && <span className={`font-mono ${colouredCode ? nameColor(code) : ''}`}>{code}</span>}
          {hit.subtitle && <span className="truncate">{display(hit.subtitle)}</span>}
          {sku && <span className={`font-mono ${nameColor(sku)}`}>{sku}</span>}
          {!hit.subtitle && hit.ts && <span>{formatDisplayDate(hit.ts)}</span>}
          {wholesale > 0 && (
            <span className="rounded bg-muted px-1">
              {t('products.wsAbbrev')}: {formatMoney(wholesale)}
            </span>
          )}
        </span>
      </span>
      {amount !== null && amount !== 0 && (
        <span className={`shrink-0 text-xs tabular-nums ${party && amount > 0 ? 'text-destructive' : 'text-muted-foreground'}`}>{formatMoney(Math.abs(amount))}</span>
      )}
      {selected && <CornerDownLeft className="size-3.5 shrink-0 text-muted-foreground" />}
    </>
  );
}

export function RecentRow({ pick }: { pick: RecentPick }) {
  const display = useTextDisplayFormat();
  return (
    <>
      {pick.kind === 'command' ? (
        <span className="flex size-7 shrink-0 items-center justify-center rounded-full bg-muted">
          <History className="size-3.5" />
        </span>
      ) : (
        <KindDisc kind={pick.kind} />
      )}
      <span className="min-w-0 flex-1">
        <span className="block truncate">{display(pick.title)}</span>
        {pick.subtitle && <span className="block truncate text-xs text-muted-foreground">{display(pick.subtitle)}</span>}
      </span>
    </>
  );
}
