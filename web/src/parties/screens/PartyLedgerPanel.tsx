/**
 * One party's ledger on a payment desk: its standing, its rows newest first
 * with the balance after each, a date range (the last 30 days by default)
 * and a search, and on free-standing payments and corrections "Correct"
 * and "Reverse" for users who may record payments. Nothing is deleted: a
 * correction changes the row's amount, a reversal posts the opposite row.
 * A customer's rows that name an edited, returned or cancelled invoice
 * carry its standing, with the invoice's steps in their tooltip. At phone
 * width the rows are cards; a long ledger draws only the rows in view.
 */
import { CopyIcon, PrinterIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { usePermission } from '../../access/hooks';
import { useAuthStore } from '../../auth/store';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n, type Translator } from '../../i18n';
import { ledgerToday } from '../../ledger/clock';
import { findReversalPairs, partySignedAmount, transactionDisplayCode, type PartyKind } from '../../ledger/partyLedger';
import { matchesTxnSearch } from '../../ledger/txnSearch';
import { addDaysToYmd, formatDisplayDate, formatDisplayDateTime } from '../../lib/dates';
import { mergeClassNames } from '../../lib/classNames';
import { formatMoney } from '../../lib/money';
import { useIsMobile } from '../../lib/useIsMobile';
import { Button } from '../../ui/Button';
import { DateRangePicker } from '../../ui/DateRangePicker';
import type { DateRange } from '../../ui/dateRangePresets';
import { ConfirmDialog, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Field, FieldError, FieldLabel, Input } from '../../ui/form';
import { useVirtualRows } from '../../ui/table/virtual';
import { useCustomerStore } from '../customerStore';
import {
  checkCorrection,
  correctableRowIds,
  inDateRange,
  invoiceStandings,
  runningBalances,
  tooltipSteps,
  type InvoiceRowMark,
  type InvoiceStandingTip,
  type LedgerViewRow,
} from '../ledgerView';
import { reversalTypeFor, type PartyTransaction } from '../partyTransactions';
import { useRegionStore } from '../regionStore';
import { useSupplierStore } from '../supplierStore';
import { amountProblemText, readAmount, typeLabelKey } from './formText';
import { PartyLedgerReport } from './PartyLedgerReport';
import { PartyStanding, useParty } from './PartyStanding';
import { METHOD_LABELS } from './PartyEntryDialog';
import { DocumentRefLink } from '../../search/DocumentRefLink';

type Row = PartyTransaction<PartyKind> & LedgerViewRow;
type ShownRow = Row & { balance_cents: number };

/** From this many rows on, only the rows in view are drawn. */
const LONG_LEDGER = 120;
const TABLE_ROW_PX = 52;
const CARD_PX = 132;
const OVERSCAN = 10;
const LONG_LEDGER_HEIGHT = '70vh';

/** The tooltip of an invoice's rows: its number, each step with its date, then where it stands now. */
export function invoiceTipText(tip: InvoiceStandingTip, t: Translator): string {
  const lines = [tip.invoice_no];
  for (const step of tooltipSteps(tip.steps)) {
    if (!step) {
      lines.push('…');
      continue;
    }
    const sign = step.signed_cents < 0 ? '−' : '+';
    lines.push(`${t(typeLabelKey(step.type))} ${sign}${formatMoney(Math.abs(step.signed_cents))} → ${formatMoney(step.running_cents)} • ${formatDisplayDate(step.created_at)}`);
  }
  lines.push(tip.deleted ? t('payments.invoiceStanding.deleted') : `${t('payments.invoiceStanding.now')} ${formatMoney(tip.net_cents)}`);
  return lines.join('\n');
}

function InvoiceMark({ mark }: { mark: InvoiceRowMark }) {
  const { t } = useI18n();
  const text =
    mark.label === 'deleted'
      ? t('payments.invoiceStanding.deleted')
      : `${t(mark.label === 'now' ? 'payments.invoiceStanding.now' : 'payments.invoiceStanding.step')} ${formatMoney(mark.amount_cents)}`;
  return (
    <span
      className={mergeClassNames(
        'ms-1 inline-block rounded px-1 text-xs whitespace-nowrap',
        mark.label === 'deleted' ? 'bg-destructive/10 text-destructive' : 'bg-sky-100 text-sky-800 dark:bg-sky-900/40 dark:text-sky-200',
      )}
      title={invoiceTipText(mark.tip, t)}
      data-invoice-mark={mark.label}
    >
      {text}
    </span>
  );
}

/** The ledger dialog's default range: the last 30 days, today included. */
export const defaultLedgerRange = (today: string): DateRange => ({ from: addDaysToYmd(today, -29), to: today });

function useLedgerRows(kind: PartyKind): { rows: Row[]; loading: boolean } {
  const customerRows = useCustomerStore((s) => s.ledgerTransactions);
  const supplierRows = useSupplierStore((s) => s.ledgerTransactions);
  const customerLoading = useCustomerStore((s) => s.loadingLedger);
  const supplierLoading = useSupplierStore((s) => s.loadingLedger);
  return kind === 'customer'
    ? { rows: customerRows, loading: customerLoading }
    : { rows: supplierRows, loading: supplierLoading };
}

const storeOf = (kind: PartyKind) => (kind === 'customer' ? useCustomerStore.getState() : useSupplierStore.getState());

export function PartyLedgerPanel({ kind, partyId }: { kind: PartyKind; partyId: string }) {
  const { t } = useI18n();
  const openDialog = useOpenDialog();
  const party = useParty(kind, partyId);
  const regions = useRegionStore((s) => s.regions);
  const canRecord = usePermission('record_payment');
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const { rows, loading } = useLedgerRows(kind);
  const summaries = useCustomerStore((s) => s.ledgerInvoiceSummaries);
  const phone = useIsMobile();
  const [range, setRange] = useState<DateRange | null>(() => defaultLedgerRange(ledgerToday()));
  const [search, setSearch] = useState('');
  const [correcting, setCorrecting] = useState<Row | null>(null);
  const [reversing, setReversing] = useState<Row | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [printing, setPrinting] = useState(false);
  const [copied, setCopied] = useState<string | null>(null);
  const copyTimer = useRef<number | undefined>(undefined);
  const ns = kind === 'customer' ? 'customers' : 'suppliers';

  useEffect(() => {
    void storeOf(kind).fetchLedger(partyId);
  }, [kind, partyId]);
  useEffect(() => () => { window.clearTimeout(copyTimer.current); }, []);

  const balance = party?.balance_cents ?? 0;
  const running = useMemo(() => runningBalances(kind, rows, balance), [kind, rows, balance]);
  const actionable = useMemo(() => correctableRowIds(rows), [rows]);
  const marks = useMemo(() => findReversalPairs(rows), [rows]);
  // Only a customer's rows name invoices; the summaries belong to the customer on screen.
  const invoiceMarks = useMemo(() => (kind === 'customer' ? invoiceStandings(rows, summaries) : new Map<string, InvoiceRowMark>()), [kind, rows, summaries]);
  const shown = useMemo(() => running.filter((r) => inDateRange(r, range) && matchesTxnSearch(r, search)), [running, range, search]);
  const filtered = range !== null || search.trim() !== '';
  // Whether the period holds rows the search then leaves out: the empty list says which of the two is empty.
  const inRange = useMemo(() => search.trim() !== '' && running.some((r) => inDateRange(r, range)), [running, range, search]);
  const region = party?.region_id ? regions.find((r) => r.id === party.region_id)?.name : undefined;

  const copy = (code: string) => {
    // No clipboard on a page served over plain http to another device.
    const clipboard = navigator.clipboard as Clipboard | undefined;
    void clipboard?.writeText(code).catch(() => undefined);
    setCopied(code);
    window.clearTimeout(copyTimer.current);
    copyTimer.current = window.setTimeout(() => { setCopied(null); }, 1500);
  };

  // The pieces of a row, drawn the same in the table and in the cards.
  const parts: RowParts = {
    code: (row) => {
      const code = transactionDisplayCode(row);
      return (
        <>
          <button type="button" className="inline-flex items-center gap-1 font-mono text-xs hover:underline" onClick={() => { copy(code); }} dir="ltr">
            #{code}
            <CopyIcon className="size-3" aria-hidden />
          </button>
          {copied === code ? <span className="ms-1 text-xs text-emerald-700">{t('common.copied')}</span> : null}
        </>
      );
    },
    type: (row) => {
      const invoice = invoiceMarks.get(row.id);
      return (
        <>
          {t(typeLabelKey(row.type))}
          {row.updated_at && row.updated_at !== row.created_at ? <span className="ms-1 rounded bg-muted px-1 text-xs">{t(`${ns}.edited`)}</span> : null}
          {marks.reversed.has(row.id) ? (
            <span className="ms-1 rounded bg-muted px-1 text-xs" data-reversed>
              {t('payments.reversedMark')}
            </span>
          ) : null}
          {invoice ? <InvoiceMark mark={invoice} /> : null}
        </>
      );
    },
    method: (row) => (row.method && row.method in METHOD_LABELS ? t(METHOD_LABELS[row.method]) : ''),
    amount: (row) => {
      const signed = partySignedAmount(kind, row.type, row.amount_cents);
      return (
        <span className={mergeClassNames('tabular-nums', signed > 0 ? 'text-amber-700' : 'text-emerald-700')} dir="ltr" data-amount>
          {signed > 0 ? '+' : '−'}
          {formatMoney(row.amount_cents)}
        </span>
      );
    },
    actions: (row) =>
      canRecord && actionable.has(row.id) ? (
        <>
          <Button size="sm" variant="ghost" onClick={() => { setCorrecting(row); }} data-correct>
            {t(`${ns}.correct`)}
          </Button>
          <Button size="sm" variant="ghost" onClick={() => { setReversing(row); }} data-reverse>
            {t('payments.reverse')}
          </Button>
        </>
      ) : null,
  };

  const reverse = () => {
    const row = reversing;
    setReversing(null);
    if (!row) return;
    storeOf(kind)
      .reverseTransaction(row.id, userId)
      .then(() => { setNotice(t('payments.reverseDone')); })
      .catch(() => { setNotice(t('payments.reverseFailed')); });
  };

  return (
    <section className="flex flex-col gap-3" data-party-ledger={partyId}>
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div className="min-w-0">
          <button
            type="button"
            className="text-lg font-semibold hover:underline"
            onClick={() => { openDialog(kind === 'customer' ? DIALOG_IDS.customerEdit : DIALOG_IDS.supplierEdit, { id: partyId }); }}
          >
            {party?.name ?? ''}
          </button>
          {region ? <div className="text-xs text-muted-foreground">{region}</div> : null}
        </div>
        <PartyStanding kind={kind} balanceCents={balance} />
      </header>
      <div className="flex flex-wrap items-center gap-2">
        <DateRangePicker value={range ?? defaultLedgerRange(ledgerToday())} onChange={setRange} triggerProps={{ 'data-ledger-range': '', title: t(`${ns}.filterByDate`) }} />
        <Input
          className="max-w-xs"
          placeholder={t('payments.searchLedger')}
          value={search}
          onChange={(e) => { setSearch(e.target.value); }}
          data-ledger-search
        />
        <span className="text-sm text-muted-foreground" data-ledger-shown>
          {t(`${ns}.showing`)}{' '}
          <bdi dir="ltr" data-ledger-count>
            {filtered ? `${String(shown.length)} / ${String(rows.length)}` : String(rows.length)}
          </bdi>
        </span>
        <span className="ms-auto" />
        <Button variant="outline" size="sm" onClick={() => { setPrinting(true); }} data-ledger-print>
          <PrinterIcon aria-hidden />
          {t('payments.printLedger')}
        </Button>
      </div>
      {notice ? (
        <p role="status" className="text-sm">
          {notice}
        </p>
      ) : null}
      {!loading && !rows.length ? <p className="py-6 text-center text-muted-foreground">{t(`${ns}.noTransactions`)}</p> : null}
      {rows.length > 0 && !shown.length ? (
        <div className="py-6 text-center text-muted-foreground">
          <p data-ledger-empty>{inRange ? t('payments.noSearchMatch') : t(`${ns}.noTransactionsInRange`)}</p>
          <Button variant="link" onClick={() => { setRange(null); setSearch(''); }} data-show-all>
            {t('payments.showAllTransactions')}
          </Button>
        </div>
      ) : null}
      {shown.length ? (
        phone ? (
          <LedgerCards rows={shown} renderCard={(row) => <LedgerCard key={row.id} row={row} parts={parts} />} />
        ) : (
          <LedgerTable
            rows={shown}
            head={
              <tr>
                <th className="p-2 text-start">{t(`${ns}.col.txnNoDate`)}</th>
                <th className="p-2 text-start">{t(`${ns}.col.type`)}</th>
                <th className="p-2 text-start">{t(`${ns}.col.method`)}</th>
                <th className="p-2 text-start">{t(`${ns}.col.reference`)}</th>
                <th className="p-2 text-start">{t(`${ns}.col.note`)}</th>
                <th className="p-2 text-end">{t(`${ns}.col.amount`)}</th>
                <th className="p-2 text-end">{t(`${ns}.col.balance`)}</th>
                <th className="p-2" />
              </tr>
            }
            renderRow={(row, measure) => (
              <tr key={row.id} ref={measure} className="border-t" data-ledger-row={transactionDisplayCode(row)}>
                <td className="p-2">
                  {parts.code(row)}
                  <div className="text-xs text-muted-foreground">{formatDisplayDateTime(row.created_at)}</div>
                </td>
                <td className="p-2">{parts.type(row)}</td>
                <td className="p-2">{parts.method(row)}</td>
                <td className="p-2">
                  <DocumentRefLink reference={row.reference} />
                </td>
                <td className="max-w-48 truncate p-2">{row.note ?? ''}</td>
                <td className="p-2 text-end">{parts.amount(row)}</td>
                <td className="p-2 text-end tabular-nums" data-running>
                  {formatMoney(row.balance_cents)}
                </td>
                <td className="p-2 text-end whitespace-nowrap">{parts.actions(row)}</td>
              </tr>
            )}
          />
        )
      ) : null}
      {correcting ? (
        <CorrectEntryDialog
          kind={kind}
          row={correcting}
          onReverseInstead={() => {
            setReversing(correcting);
            setCorrecting(null);
          }}
          onClose={() => { setCorrecting(null); }}
        />
      ) : null}
      {reversing ? (
        <ConfirmDialog
          open
          onOpenChange={(open) => { if (!open) setReversing(null); }}
          title={t('payments.reverseTitle')}
          description={t('payments.reverseDesc')
            .replace('{type}', t(reversalTypeFor(reversing.type) === 'credit_adjustment' ? `payments.entry.${kind}.decrease` : `payments.entry.${kind}.increase`))
            .replace('{amount}', formatMoney(reversing.amount_cents))
            .replace('{code}', transactionDisplayCode(reversing))}
          confirmText={t('payments.reverse')}
          onConfirm={reverse}
        />
      ) : null}
      {printing ? <PartyLedgerReport kind={kind} partyId={partyId} range={range} onClose={() => { setPrinting(false); }} /> : null}
    </section>
  );
}

interface RowParts {
  code(row: ShownRow): ReactNode;
  type(row: ShownRow): ReactNode;
  method(row: ShownRow): string;
  amount(row: ShownRow): ReactNode;
  actions(row: ShownRow): ReactNode;
}

/** The ledger as a table; a long one scrolls in its own box and draws only the rows in view. */
function LedgerTable({ rows, head, renderRow }: { rows: ShownRow[]; head: ReactNode; renderRow: (row: ShownRow, measure?: (el: Element | null) => void) => ReactNode }) {
  const long = rows.length >= LONG_LEDGER;
  const scrollRef = useRef<HTMLDivElement>(null);
  const { items, before, after, measure } = useVirtualRows(long ? rows.length : 0, TABLE_ROW_PX, OVERSCAN, scrollRef);
  return (
    <div ref={scrollRef} className="overflow-auto rounded-md border" style={long ? { maxHeight: LONG_LEDGER_HEIGHT } : undefined} data-ledger-table={long ? 'virtual' : 'plain'}>
      <table className="w-full text-sm">
        <thead className="sticky top-0 z-[1] bg-muted text-xs text-muted-foreground">{head}</thead>
        <tbody>
          {long ? (
            <>
              {before > 0 ? (
                <tr aria-hidden>
                  <td colSpan={8} style={{ height: before, padding: 0 }} />
                </tr>
              ) : null}
              {items.map(({ index }) => {
                const row = rows[index];
                return row ? renderRow(row, measure(index)) : null;
              })}
              {after > 0 ? (
                <tr aria-hidden>
                  <td colSpan={8} style={{ height: after, padding: 0 }} />
                </tr>
              ) : null}
            </>
          ) : (
            rows.map((row) => renderRow(row))
          )}
        </tbody>
      </table>
    </div>
  );
}

/** The ledger at phone width: one card per row, only those in view when the ledger is long. */
function LedgerCards({ rows, renderCard }: { rows: ShownRow[]; renderCard: (row: ShownRow) => ReactNode }) {
  const long = rows.length >= LONG_LEDGER;
  const scrollRef = useRef<HTMLDivElement>(null);
  const { items, before, after, measure } = useVirtualRows(long ? rows.length : 0, CARD_PX, OVERSCAN, scrollRef);
  if (!long) return <div className="flex flex-col gap-2" data-ledger-cards="plain">{rows.map((row) => renderCard(row))}</div>;
  return (
    <div ref={scrollRef} className="overflow-auto" style={{ maxHeight: LONG_LEDGER_HEIGHT }} data-ledger-cards="virtual">
      <div style={{ height: before }} aria-hidden />
      {items.map(({ index }) => {
        const row = rows[index];
        return row ? (
          <div key={row.id} ref={measure(index)} className="pb-2">
            {renderCard(row)}
          </div>
        ) : null;
      })}
      <div style={{ height: after }} aria-hidden />
    </div>
  );
}

function LedgerCard({ row, parts }: { row: ShownRow; parts: RowParts }) {
  const { t } = useI18n();
  const method = parts.method(row);
  return (
    <article className="rounded-md border p-3 text-sm" data-ledger-row={transactionDisplayCode(row)} data-ledger-card>
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <div>{parts.code(row)}</div>
          <div className="text-xs text-muted-foreground">{formatDisplayDateTime(row.created_at)}</div>
        </div>
        <div className="text-end">
          <div className="font-medium">{parts.amount(row)}</div>
          <div className="text-xs text-muted-foreground">
            {t('payments.balance')}{' '}
            <span className="tabular-nums" data-running>
              {formatMoney(row.balance_cents)}
            </span>
          </div>
        </div>
      </div>
      <div className="mt-1">{parts.type(row)}</div>
      {method || row.reference ? (
        <div className="text-xs text-muted-foreground">
          {method}
          {method && row.reference ? ' · ' : null}
          <DocumentRefLink reference={row.reference} />
        </div>
      ) : null}
      {row.note ? <p className="mt-1 text-xs break-words">{row.note}</p> : null}
      <div className="mt-1 flex justify-end empty:hidden">{parts.actions(row)}</div>
    </article>
  );
}

export function CorrectEntryDialog({ kind, row, onClose, onReverseInstead }: { kind: PartyKind; row: Row; onClose: () => void; onReverseInstead: () => void }) {
  const { t } = useI18n();
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const [text, setText] = useState('');
  const [problem, setProblem] = useState<'same' | 'zero' | 'invalid' | null>(null);
  const [refused, setRefused] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const ns = kind === 'customer' ? 'customers' : 'suppliers';

  const save = async () => {
    const amount = readAmount(text);
    const check = checkCorrection(row.amount_cents, amount.invalid ? null : amount.cents);
    if (check !== 'ok') {
      setProblem(check);
      // The money rule's own reason for a refused amount; an empty box asks for one.
      setRefused(amount.invalid ? amountProblemText(amount, t) : t('payments.amountRequired'));
      return;
    }
    setProblem(null);
    setBusy(true);
    try {
      await storeOf(kind).updateTransaction(row.id, { amount_cents: amount.cents ?? 0, user_id: userId });
      onClose();
    } catch (err) {
      setBusy(false);
      setFailure(err instanceof Error && err.message && !/^[A-Z_]+$/.test(err.message) ? err.message : t(`${ns}.failedToCorrectTransaction`));
    }
  };

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-md" data-correct-dialog>
        <DialogHeader>
          <DialogTitle>{t(`${ns}.correctTitle`)}</DialogTitle>
          <DialogDescription>
            {`${t(`${ns}.correctOriginalLabel`)}: ${t(typeLabelKey(row.type))} ${formatMoney(row.amount_cents)}`}
          </DialogDescription>
        </DialogHeader>
        <form
          className="flex flex-col gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <Field data-invalid={problem ? true : undefined}>
            <FieldLabel htmlFor="correct-amount">{t(`${ns}.correctedAmountLabel`)}</FieldLabel>
            <Input id="correct-amount" inputMode="decimal" autoFocus value={text} disabled={busy} onChange={(e) => { setText(e.target.value); }} />
            {problem === 'same' ? <FieldError>{t(`${ns}.correctNoChange`)}</FieldError> : null}
            {problem === 'invalid' ? <FieldError>{refused}</FieldError> : null}
            {problem === 'zero' ? (
              <div className="flex flex-wrap items-center gap-2 text-sm text-destructive" data-correct-zero>
                <span>{t('payments.correctZeroUseReverse')}</span>
                <Button type="button" size="sm" variant="outline" onClick={onReverseInstead}>
                  {t('payments.reverseInstead')}
                </Button>
              </div>
            ) : null}
          </Field>
          {failure ? (
            <p role="alert" className="text-sm text-destructive">
              {failure}
            </p>
          ) : null}
          <DialogFooter>
            <Button type="button" variant="outline" disabled={busy} onClick={onClose}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={busy} data-correct-save>
              {t(`${ns}.correctSubmit`)}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
