/**
 * The controlled-items register, kept in page state: it runs on opening
 * and whenever the range changes, and only the latest run's answer shows.
 * One section per controlled item: its opening balance, every movement of
 * the period with the party and the named buyer, and its closing balance;
 * an item that did not move still shows its two balances.
 */
import { useCallback } from 'react';
import { useI18n } from '../../i18n';
import { formatDisplayDate, formatDisplayDateTime } from '../../lib/dates';
import { findReport } from '../catalog';
import { getControlledRegister, type ControlledRegister } from '../queries/register';
import type { ReportDateRange } from '../query';
import { PrintableBody, PrintableCell, PrintableHead, PrintableHeader, PrintableRow, PrintableTable } from '../../print/report/PrintableTable';
import { ReportShell } from '../screens/ReportShell';
import { useReportStore } from '../store';
import { DASH, screenCount, screenQty } from './cells';
import { ReportBody, Section, SummaryCard } from './common';
import { prescriberOf } from './csv/customers';
import { controlledRegisterCsv, registerSourceLabel } from './csv/serials';
import { PersonLines } from './shapes';
import { usePageReport } from './usePageReport';

const ENTRY = findReport('controlled-register');
const query = (range: ReportDateRange): Promise<ControlledRegister> => getControlledRegister(range.from, range.to);

export function ControlledRegisterPage() {
  const { t } = useI18n();
  const range = useReportStore((s) => s.dateRange);
  const { data, loading, error, run } = usePageReport(query, range, `${range.from}|${range.to}`);
  const k = (name: string) => t(`reports.controlledRegister.${name}`);
  const buildCsv = useCallback(() => (data ? controlledRegisterCsv(data, t) : null), [data, t]);
  const sum = (pick: (i: ControlledRegister['items'][number]) => number) => Math.round((data?.items.reduce((s, i) => s + pick(i), 0) ?? 0) * 10_000) / 10_000;

  const cards =
    data && !data.empty ? (
      <>
        <SummaryCard card="items" label={k('items')} value={String(data.items.length)} sub={`${screenCount(data.items.reduce((s, i) => s + i.rows.length, 0))} ${k('movements')}`} />
        <SummaryCard card="received" label={k('received')} value={screenQty(sum((i) => i.total_in))} />
        <SummaryCard card="dispensed" label={k('dispensed')} value={screenQty(sum((i) => i.total_out))} />
        <SummaryCard card="on-hand" label={k('onHand')} value={screenQty(sum((i) => i.closing))} />
      </>
    ) : null;

  return (
    <ReportShell
      title={ENTRY ? t(ENTRY.title) : k('title')}
      description={ENTRY ? t(ENTRY.description) : k('description')}
      slug="controlled-register"
      cards={cards}
      onRun={() => void run()}
      buildCsv={data ? buildCsv : undefined}
      isLoading={loading}
    >
      <ReportBody data={data} loading={loading} error={error} range={range} emptyText={data?.empty ? k('noTaggedItems') : k('empty')} isEmpty={(d) => d.items.length === 0}>
        {(d) =>
          d.items.map((item) => (
            <Section
              key={item.variant_id}
              id={item.variant_id}
              title={[item.product_name, item.sku].filter(Boolean).join(' · ')}
              aside={`${k('opening')} ${screenQty(item.opening)} · ${k('closing')} ${screenQty(item.closing)} ${item.base_unit}`}
            >
              <PrintableTable tableId="controlled-register" sortable={false}>
                <PrintableHeader>
                  <PrintableHead>{k('colDate')}</PrintableHead>
                  <PrintableHead>{k('colDocument')}</PrintableHead>
                  <PrintableHead>{k('colParty')}</PrintableHead>
                  <PrintableHead>{k('colBatch')}</PrintableHead>
                  <PrintableHead align="end">{k('colIn')}</PrintableHead>
                  <PrintableHead align="end">{k('colOut')}</PrintableHead>
                  <PrintableHead align="end">{k('colBalance')}</PrintableHead>
                </PrintableHeader>
                <PrintableBody>
                  <PrintableRow pinned muted>
                    <PrintableCell>
                      <span dir="ltr">{formatDisplayDate(d.from)}</span>
                    </PrintableCell>
                    <PrintableCell>{k('opening')}</PrintableCell>
                    <PrintableCell />
                    <PrintableCell />
                    <PrintableCell />
                    <PrintableCell />
                    <PrintableCell align="end">{screenQty(item.opening)}</PrintableCell>
                  </PrintableRow>
                  {item.rows.length === 0 && (
                    <PrintableRow pinned>
                      <PrintableCell colSpan={7} className="text-center text-xs text-muted-foreground">
                        {k('noMovements')}
                      </PrintableCell>
                    </PrintableRow>
                  )}
                  {item.rows.map((m, i) => (
                    <PrintableRow key={`${m.doc_id}-${String(i)}`}>
                      <PrintableCell>{formatDisplayDateTime(m.ts)}</PrintableCell>
                      <PrintableCell>
                        <span className="block font-mono text-xs">{m.doc_no}</span>
                        <span className="block text-xs text-muted-foreground">{registerSourceLabel(m.source, t)}</span>
                      </PrintableCell>
                      <PrintableCell>
                        {m.party && <span className="block">{m.party}</span>}
                        {m.buyer && (
                          <PersonLines
                            name={m.buyer.name}
                            phone={m.buyer.phone}
                            cnic={m.buyer.cnic}
                            extra={[m.buyer.address, prescriberOf(m.buyer.extra ?? null) ? `${t('buyer.extras.doctor')}: ${prescriberOf(m.buyer.extra ?? null)}` : null].filter(Boolean).join(' · ') || null}
                          />
                        )}
                        {!m.party && !m.buyer && DASH}
                      </PrintableCell>
                      <PrintableCell>{m.batch_no ?? DASH}</PrintableCell>
                      <PrintableCell align="end">{screenQty(m.in_qty)}</PrintableCell>
                      <PrintableCell align="end">{screenQty(m.out_qty)}</PrintableCell>
                      <PrintableCell align="end">{screenQty(m.balance)}</PrintableCell>
                    </PrintableRow>
                  ))}
                </PrintableBody>
              </PrintableTable>
            </Section>
          ))
        }
      </ReportBody>
    </ReportShell>
  );
}
