/**
 * The printed ledger of one party, in the report frame's print preview:
 * the opening balance (what the rows before the range add up to), the rows
 * of the range oldest first with their running balance, debits, credits,
 * the closing balance and the sums per type. Without a chosen range it
 * runs from the day of the party's oldest row to today. "Show item
 * details" lists the items of the documents the rows name, each document
 * once, under the newest row that names it.
 */
import { useEffect, useMemo, useState } from 'react';
import { useI18n } from '../../i18n';
import { ledgerToday } from '../../ledger/clock';
import { transactionDisplayCode, type PartyKind } from '../../ledger/partyLedger';
import { formatDisplayDateTime } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { ReportPrintDialog } from '../../print/report/ReportPrint';
import { Switch } from '../../ui/form';
import type { DateRange } from '../../ui/dateRangePresets';
import { useCustomerStore } from '../customerStore';
import {
  defaultReportRange,
  documentKey,
  itemDetailPlan,
  ledgerReport,
  loadLedgerItems,
  type LedgerItem,
  type LedgerViewRow,
} from '../ledgerView';
import { useRegionStore } from '../regionStore';
import { useSupplierStore } from '../supplierStore';
import { typeLabelKey } from './formText';
import { useParty } from './PartyStanding';

export function PartyLedgerReport({ kind, partyId, range, onClose }: { kind: PartyKind; partyId: string; range: DateRange | null; onClose: () => void }) {
  const { t } = useI18n();
  const party = useParty(kind, partyId);
  const regions = useRegionStore((s) => s.regions);
  const customerRows = useCustomerStore((s) => s.ledgerTransactions);
  const supplierRows = useSupplierStore((s) => s.ledgerTransactions);
  const rows = (kind === 'customer' ? customerRows : supplierRows) as LedgerViewRow[];
  const [details, setDetails] = useState(false);
  const [items, setItems] = useState<Map<string, LedgerItem[]>>(new Map());
  const ns = kind === 'customer' ? 'customers' : 'suppliers';

  const shownRange = useMemo(() => range ?? defaultReportRange(rows, ledgerToday()), [range, rows]);
  const report = useMemo(() => ledgerReport(kind, rows, shownRange), [kind, rows, shownRange]);
  const plan = useMemo(() => itemDetailPlan(kind, report.rows.map((r) => r.row).reverse()), [kind, report]);

  useEffect(() => {
    if (!details) return;
    let live = true;
    void loadLedgerItems(plan).then((found) => {
      if (live) setItems(found);
    });
    return () => {
      live = false;
    };
  }, [details, plan]);

  const region = party?.region_id ? regions.find((r) => r.id === party.region_id)?.name : undefined;
  const title = t(`${ns}.ledgerTitle`);
  const cell = 'border-b p-1.5';

  return (
    <ReportPrintDialog
      open
      onClose={onClose}
      title={title}
      description={[party?.name, region].filter(Boolean).join(' · ')}
      slug={`${kind}-ledger`}
      dateFrom={shownRange.from}
      dateTo={shownRange.to}
      filename={`${title} ${party?.name ?? ''} ${shownRange.from}_${shownRange.to}`}
      extraControls={
        <label className="flex items-center gap-2 text-sm">
          <Switch checked={details} onCheckedChange={setDetails} data-item-details />
          {t(`${ns}.report.showItemDetails`)}
        </label>
      }
    >
      <div className="grid grid-cols-2 gap-2 text-sm sm:grid-cols-4" data-ledger-report-totals>
        <Figure label={t(`${ns}.report.openingBalance`)} cents={report.openingCents} mark="opening" />
        <Figure label={t(`${ns}.report.totalDebits`)} cents={report.debitsCents} mark="debits" />
        <Figure label={t(`${ns}.report.totalCredits`)} cents={report.creditsCents} mark="credits" />
        <Figure label={t(`${ns}.report.closingBalance`)} cents={report.closingCents} mark="closing" />
      </div>
      <h2 className="mt-3 text-xs font-semibold" data-ledger-report-heading="rows">{t(`${ns}.report.transactions`)}</h2>
      {report.rows.length ? (
        <table className="mt-1 w-full text-xs" data-ledger-report-rows>
          <thead>
            <tr className="text-muted-foreground">
              <th className={`${cell} text-start`}>{t(`${ns}.col.txnNoDate`)}</th>
              <th className={`${cell} text-start`}>{t(`${ns}.col.type`)}</th>
              <th className={`${cell} text-start`}>{t(`${ns}.col.reference`)}</th>
              <th className={`${cell} text-start`}>{t(`${ns}.col.note`)}</th>
              <th className={`${cell} text-end`}>{t(`${ns}.col.debit`)}</th>
              <th className={`${cell} text-end`}>{t(`${ns}.col.credit`)}</th>
              <th className={`${cell} text-end`}>{t(`${ns}.col.balance`)}</th>
            </tr>
          </thead>
          <tbody>
            {report.rows.map(({ row, signed_cents, balance_cents }) => {
              const planned = details ? plan.get(row.id) : undefined;
              const list = planned?.listedOn === null ? items.get(documentKey(planned.doc)) : undefined;
              return (
                <tr key={row.id} data-report-row={transactionDisplayCode(row)}>
                  <td className={cell}>
                    <div dir="ltr">#{transactionDisplayCode(row)}</div>
                    <div className="text-muted-foreground">{formatDisplayDateTime(row.created_at)}</div>
                  </td>
                  <td className={cell}>{t(typeLabelKey(row.type))}</td>
                  <td className={cell}>{row.reference ?? ''}</td>
                  <td className={cell}>
                    {row.note ?? ''}
                    {planned?.listedOn ? (
                      <div className="text-muted-foreground">{t(`${ns}.report.itemsListedOn`).replace('{code}', planned.listedOn)}</div>
                    ) : null}
                    {list?.length ? (
                      <ul className="text-muted-foreground" data-report-items>
                        {list.map((item, i) => (
                          <li key={i}>
                            {`${item.name} × ${String(item.qty)}${item.unit ? ` ${item.unit}` : ''} @ ${formatMoney(item.price_cents)}`}
                            {item.serials?.length ? ` (${item.serials.join(', ')})` : ''}
                          </li>
                        ))}
                      </ul>
                    ) : null}
                  </td>
                  <td className={`${cell} text-end tabular-nums`}>{signed_cents > 0 ? formatMoney(signed_cents) : ''}</td>
                  <td className={`${cell} text-end tabular-nums`}>{signed_cents < 0 ? formatMoney(-signed_cents) : ''}</td>
                  <td className={`${cell} text-end tabular-nums`}>{formatMoney(balance_cents)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      ) : (
        <p className="mt-1 text-center text-sm text-muted-foreground">{t(`${ns}.report.noData`)}</p>
      )}
      {report.byType.length ? (
        <section className="mt-3 text-xs" data-ledger-report-types>
          <h2 className="font-semibold">{t(`${ns}.report.byType`)}</h2>
          <table className="w-full">
            <thead>
              <tr className="text-muted-foreground">
                <th className={`${cell} text-start`}>{t(`${ns}.col.type`)}</th>
                <th className={`${cell} text-end`}>{t(`${ns}.report.txns`)}</th>
                <th className={`${cell} text-end`}>{t(`${ns}.col.amount`)}</th>
              </tr>
            </thead>
            <tbody>
              {report.byType.map((entry) => (
                <tr key={entry.type}>
                  <td className={cell}>{t(typeLabelKey(entry.type))}</td>
                  <td className={`${cell} text-end tabular-nums`}>{entry.count}</td>
                  <td className={`${cell} text-end tabular-nums`}>{formatMoney(entry.cents)}</td>
                </tr>
              ))}
              <tr className="font-semibold">
                <td className={cell}>{t(`${ns}.report.netMovement`)}</td>
                <td className={`${cell} text-end tabular-nums`}>{report.rows.length}</td>
                <td className={`${cell} text-end tabular-nums`}>{formatMoney(report.debitsCents - report.creditsCents)}</td>
              </tr>
            </tbody>
          </table>
        </section>
      ) : null}
    </ReportPrintDialog>
  );
}

function Figure({ label, cents, mark }: { label: string; cents: number; mark: string }) {
  return (
    <div className="rounded border p-2" data-figure={mark}>
      <div className="text-muted-foreground">{label}</div>
      <div className="font-semibold tabular-nums">{formatMoney(cents)}</div>
    </div>
  );
}
