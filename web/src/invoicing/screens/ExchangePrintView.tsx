/**
 * `ExchangePrintView`: a goods exchange as it shows in its dialog and on
 * paper: the party, the goods given and the goods received, and what the
 * difference left on the party's balance. Quantities print in the unit
 * they were entered in; the stored ones are base units.
 */
import type { BusinessInfo } from '../../access/businessSettings';
import { useI18n } from '../../i18n';
import type { MessageKey } from '../../messages/types';
import { formatDisplayDateLong } from '../../lib/dates';
import { formatPhone } from '../../phone/phone';
import { exchangeFigures, type ExchangeItem, type ExchangeRecord, type ExchangeSettlement } from '../exchanges';
import { DASH } from '../printRows';
import { Line, MMYY, money, PrintHeader, PrintText, qty, skuText, useTaxNumbersLine } from './printParts';

export interface ExchangePrintViewProps {
  exchange: ExchangeRecord;
  business: BusinessInfo | null;
}

const factorOf = (l: ExchangeItem) => (l.unit_factor > 0 ? l.unit_factor : 1);
/** The quantity in the unit the line was entered in. */
export const shownQty = (l: ExchangeItem) => l.qty / factorOf(l);
const batchLabel = (l: ExchangeItem) => (!l.serial_no && l.batch_no && l.batch_no !== 'MAIN' ? l.batch_no : null);
const perQty = (total: number, q: number) => (q > 0 ? money(Math.round(total / q)) : DASH);

const SETTLEMENT_KEY: Record<ExchangeSettlement, MessageKey> = {
  even: 'exchanges.form.even',
  settled: 'exchanges.detail.settleDone',
  part: 'exchanges.detail.settlePart',
  open: 'exchanges.detail.onBalance',
};

export function ExchangePrintView({ exchange: x, business }: ExchangePrintViewProps) {
  const { t } = useI18n();
  const taxNumbers = useTaxNumbersLine();
  const cancelled = x.status === 'cancelled';
  const f = exchangeFigures(x);
  const party = x.party_name?.trim() ? x.party_name : null;
  const partyCaption: MessageKey = x.party_type === 'customer' ? 'exchanges.form.customer' : 'exchanges.form.supplier';
  const given = x.items.filter((l) => l.direction === 'out');
  const taken = x.items.filter((l) => l.direction === 'in');
  const sumQty = (lines: ExchangeItem[]) => lines.reduce((s, l) => s + shownQty(l), 0);

  return (
    <article className="invoice-print paper mx-auto max-w-4xl bg-white p-4 text-sm text-black" data-exchange-print={x.exchange_no}>
      <PrintHeader business={business} heading={t('exchanges.detail.printHeading').toLocaleUpperCase()} withQr={f.difference > 0 && f.open > 0 && !cancelled} />

      <section className="flex flex-wrap justify-between gap-4 py-3">
        <div>
          <p className="text-xs font-semibold">{t(partyCaption)}</p>
          <p className="font-medium"><bdi>{party ?? DASH}</bdi></p>
          {x.party_phone ? <p dir="ltr">{formatPhone(x.party_phone)}</p> : null}
          {x.party_email ? <p dir="ltr">{x.party_email}</p> : null}
          {x.party_address ? <p dir="auto">{x.party_address}</p> : null}
          {x.party_region ? <p><bdi>{x.party_region}</bdi></p> : null}
          {x.party_tax_number || x.party_sales_tax_number ? <p>{taxNumbers(x.party_tax_number, x.party_sales_tax_number)}</p> : null}
          {x.user_name ? <p><bdi>{x.user_name}</bdi> ({t('exchanges.detail.recordedBy')})</p> : null}
        </div>
        <div className="text-end">
          <p className="font-mono font-semibold" dir="ltr"># {x.exchange_no}</p>
          <p>{formatDisplayDateLong(x.exchange_date ?? x.created_at)}</p>
          <p className="flex flex-wrap justify-end gap-1 text-xs">
            <span className="rounded border px-1" data-badge="status">{t(cancelled ? 'exchanges.status.cancelled' : 'exchanges.status.completed')}</span>
            {!cancelled ? <span className="rounded border px-1" data-badge="settlement">{t(SETTLEMENT_KEY[f.settlement])}</span> : null}
          </p>
        </div>
      </section>

      <Side
        name="give"
        title={party ? t('exchanges.detail.givenTo').replace('{party}', party) : t('exchanges.detail.goodsGiven')}
        total={x.give_total_cents}
        lines={given}
      />
      <Side
        name="get"
        title={party ? t('exchanges.detail.receivedFrom').replace('{party}', party) : t('exchanges.detail.goodsReceived')}
        total={x.get_total_cents}
        lines={taken}
      />

      <section className="mt-3 flex flex-wrap justify-between gap-4">
        <div className="grid content-start gap-1">
          <p>{t('exchanges.detail.qtyGiven')}: <bdi dir="ltr" data-qty-given>{qty(sumQty(given))}</bdi></p>
          <p>{t('exchanges.detail.qtyReceived')}: <bdi dir="ltr" data-qty-received>{qty(sumQty(taken))}</bdi></p>
        </div>
        <dl className="grid min-w-56 grid-cols-[1fr_auto] gap-x-4 gap-y-0.5" data-print-totals>
          <Line label={t('exchanges.detail.goodsGiven')} value={money(x.give_total_cents)} />
          <Line label={t('exchanges.detail.goodsReceived')} value={money(x.get_total_cents)} />
          <Line label={t('exchanges.form.difference')} value={money(Math.abs(f.difference))} strong name="difference" />
          <dd className="col-span-2 text-end font-medium" data-line="due">
            {f.difference === 0
              ? t('exchanges.detail.settleEven')
              : t(f.difference > 0 ? 'exchanges.detail.dueFrom' : 'exchanges.detail.dueTo').replace('{party}', party ?? t(partyCaption))}
          </dd>
          {f.difference !== 0 ? (
            <>
              <Line
                label={`${t(f.difference > 0 ? 'exchanges.form.receivedNow' : 'exchanges.form.paidNow')}${x.settled_cents > 0 && x.settle_account_name ? ` (${x.settle_account_name})` : ''}`}
                value={money(x.settled_cents)}
                name="settled"
              />
              <Line label={t('exchanges.detail.settleOpen')} value={money(f.open)} name="left" />
            </>
          ) : null}
          {!cancelled ? (
            <>
              <Line label={t('exchanges.detail.previousBalance')} value={money(x.party_balance_before_cents)} name="balance-before" />
              <Line label={t('exchanges.detail.balanceNow')} value={money(f.balanceNow)} strong danger={f.partyOwes} name="balance-now" />
            </>
          ) : null}
        </dl>
      </section>

      {x.note ? <PrintText caption={t('invoicePrint.notes')} text={x.note} /> : null}
      {cancelled ? (
        <section className="mt-3" data-cancelled>
          <p className="font-semibold text-red-600">{t('exchanges.status.cancelled')}</p>
          {x.cancel_reason ? <p dir="auto">{t('exchanges.cancel.reason')}: <bdi>{x.cancel_reason}</bdi></p> : null}
        </section>
      ) : null}
    </article>
  );
}

function Side({ name, title, total, lines }: { name: 'give' | 'get'; title: string; total: number; lines: ExchangeItem[] }) {
  const { t } = useI18n();
  const showBatch = lines.some((l) => batchLabel(l));
  const showExpiry = lines.some((l) => l.expiry_date);
  const showPerUnit = lines.some((l) => factorOf(l) > 1);
  return (
    <section className="mt-2" data-exchange-side={name}>
      <p className="flex justify-between font-semibold">
        <bdi>{title}</bdi>
        <span dir="ltr" data-side-total>{money(total)}</span>
      </p>
      <table className="w-full border-collapse text-xs">
        <thead>
          <tr className="border-y bg-gray-100">
            <th className="p-1 text-start">#</th>
            <th className="p-1 text-start">{t('invoicePrint.colProduct')}</th>
            {showBatch ? <th className="p-1">{t('invoicePrint.colBatchNo')}</th> : null}
            {showExpiry ? <th className="p-1">{t('invoicePrint.colExpiry')}</th> : null}
            {showPerUnit ? <th className="p-1 text-end">{t('invoicePrint.colPerUnit')}</th> : null}
            <th className="p-1 text-end">{t('invoicePrint.colQty')}</th>
            <th className="p-1 text-end">{t('invoicePrint.colRate')}</th>
            <th className="p-1 text-end">{t('invoicePrint.colAmount')}</th>
          </tr>
        </thead>
        <tbody>
          {lines.map((l, i) => (
            <tr key={l.id} className="border-b" data-print-row={i + 1}>
              <td className="p-1">{i + 1}.</td>
              <td className="p-1">
                <bdi>{l.product_name}</bdi>
                {l.sku ? <span className="block text-[10px] text-gray-600" dir="ltr">{skuText(l.sku)}{factorOf(l) !== 1 ? ` ×${qty(factorOf(l))}` : ''}</span> : null}
                {l.serial_no ? <span className="block text-[10px]" dir="ltr">{t('serial.chipLabel')}: {l.serial_no}</span> : null}
              </td>
              {showBatch ? <td className="p-1 text-center" dir="ltr">{batchLabel(l) ?? DASH}</td> : null}
              {showExpiry ? <td className="p-1 text-center" dir="ltr">{l.expiry_date ? MMYY(l.expiry_date) : DASH}</td> : null}
              {showPerUnit ? <td className="p-1 text-end" dir="ltr">{perQty(l.total_cents, l.qty)}</td> : null}
              <td className="p-1 text-end" dir="ltr">{qty(shownQty(l))}{l.unit ? <> <bdi>{l.unit}</bdi></> : null}</td>
              <td className="p-1 text-end" dir="ltr">{perQty(l.total_cents, shownQty(l))}</td>
              <td className="p-1 text-end" dir="ltr">{money(l.total_cents)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
