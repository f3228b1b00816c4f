/**
 * The payment desks "/payments/customers" and "/payments/suppliers": find a
 * party, see its standing and ledger, and record entries. The chosen party
 * lives in the address ("?customer=" / "?supplier="): the first choice adds
 * a history entry so Back returns to the feed, later choices replace it.
 * Without a party the desk shows the newest 100 entries of all parties.
 */
import { PlusIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate, useSearchParams } from 'react-router';
import { usePermission } from '../../access/hooks';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n, type Translator } from '../../i18n';
import { transactionDisplayCode, type PartyKind } from '../../ledger/partyLedger';
import { formatDisplayDateTime } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { Button } from '../../ui/Button';
import { Tabs, TabsList, TabsTrigger } from '../../ui/display';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import type { Customer } from '../customers';
import { useCustomerStore } from '../customerStore';
import { partySignedAmount } from '../../ledger/partyLedger';
import type { PartyTransaction } from '../partyTransactions';
import { useRegionStore } from '../regionStore';
import type { Supplier } from '../suppliers';
import { useSupplierStore } from '../supplierStore';
import { typeLabelKey } from './formText';
import { METHOD_LABELS, PartyEntryDialog } from './PartyEntryDialog';
import { PartyLedgerPanel } from './PartyLedgerPanel';

export const PAYMENT_TABS = [
  { value: 'customers', kind: 'customer', label: 'payments.tabs.customers', permission: 'view_customers' },
  { value: 'suppliers', kind: 'supplier', label: 'payments.tabs.suppliers', permission: 'view_suppliers' },
] as const;

const RECENT_LIMIT = 100;

/** What a party's balance says in the search list: owed, held as credit (or advance), or 0; a customer's limit after a slash. */
export function partyBalanceHint(kind: PartyKind, party: { balance_cents: number; credit_limit_cents?: number | null }, t: Translator): string {
  const cents = party.balance_cents;
  const held = kind === 'customer' ? t('customers.credit') : t('suppliers.advance');
  const base = cents > 0 ? formatMoney(cents) : cents < 0 ? `${formatMoney(-cents)} ${held}` : formatMoney(0);
  const limit = party.credit_limit_cents;
  return limit !== null && limit !== undefined ? `${base} / ${formatMoney(limit)} ${t('customers.limit')}` : base;
}

/** "/payments/…": the tab bar (when both desks are allowed) and the desk of the path. */
export function PaymentsLayout() {
  const { t } = useI18n();
  const location = useLocation();
  const navigate = useNavigate();
  const canCustomers = usePermission('view_customers');
  const canSuppliers = usePermission('view_suppliers');
  const allowed = PAYMENT_TABS.filter((tab) => (tab.kind === 'customer' ? canCustomers : canSuppliers));
  const active = PAYMENT_TABS.find((tab) => location.pathname.startsWith(`/payments/${tab.value}`)) ?? PAYMENT_TABS[0];
  const shown = allowed.some((tab) => tab.value === active.value);
  return (
    <Tabs value={active.value} onValueChange={(value) => { void navigate(`/payments/${value}`); }} className="gap-4 p-4" data-payments={active.value}>
      {allowed.length > 1 ? (
        <TabsList aria-label={t('payments.title')}>
          {allowed.map((tab) => (
            <TabsTrigger key={tab.value} value={tab.value} data-tab={tab.value}>
              {t(tab.label)}
            </TabsTrigger>
          ))}
        </TabsList>
      ) : null}
      {shown ? <PaymentDesk kind={active.kind} /> : null}
    </Tabs>
  );
}

type Party = Customer | Supplier;

function useDeskData(kind: PartyKind) {
  const customers = useCustomerStore((s) => s.customers);
  const suppliers = useSupplierStore((s) => s.suppliers);
  const customerFeed = useCustomerStore((s) => s.recentTransactions);
  const supplierFeed = useSupplierStore((s) => s.recentTransactions);
  return kind === 'customer'
    ? { parties: customers as Party[], feed: customerFeed as PartyTransaction<PartyKind>[] }
    : { parties: suppliers as Party[], feed: supplierFeed as PartyTransaction<PartyKind>[] };
}

const storeOf = (kind: PartyKind) => (kind === 'customer' ? useCustomerStore.getState() : useSupplierStore.getState());

export function PaymentDesk({ kind }: { kind: PartyKind }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const openDialog = useOpenDialog();
  const [params] = useSearchParams();
  const param = kind;
  const partyId = params.get(param);
  const canRecord = usePermission('record_payment');
  const regions = useRegionStore((s) => s.regions);
  const { parties, feed } = useDeskData(kind);
  const [text, setText] = useState('');
  const [entryOpen, setEntryOpen] = useState(false);
  const searchBox = useRef<HTMLDivElement>(null);
  const addButton = useRef<HTMLButtonElement>(null);
  const ns = kind === 'customer' ? 'customers' : 'suppliers';

  useEffect(() => {
    const store = storeOf(kind);
    void useRegionStore.getState().fetchRegions();
    void (kind === 'customer' ? useCustomerStore.getState().fetchCustomers() : useSupplierStore.getState().fetchSuppliers());
    void store.fetchRecentTransactions(RECENT_LIMIT);
  }, [kind]);

  useEffect(() => {
    if (!partyId) {
      storeOf(kind).clearLedger();
      return;
    }
    void (kind === 'customer' ? useCustomerStore.getState().ensureCustomerLoaded(partyId) : useSupplierStore.getState().ensureSupplierLoaded(partyId));
  }, [kind, partyId]);

  // Ctrl+S goes to the search box.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== 's') return;
      e.preventDefault();
      searchBox.current?.querySelector('input')?.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => { window.removeEventListener('keydown', onKey); };
  }, []);

  const regionName = useMemo(() => new Map(regions.map((r) => [r.id, r.name])), [regions]);
  const active = useMemo(() => parties.filter((p) => p.active && !p.deleted_at), [parties]);
  const byId = useMemo(() => new Map(parties.map((p) => [p.id, p])), [parties]);
  const chosen = partyId ? byId.get(partyId) : undefined;
  const toItem = (p: Party): SuggestionItem => ({
    id: p.id,
    name: p.name,
    meta: [p.region_id ? regionName.get(p.region_id) : undefined, p.phone].filter(Boolean).join(' · ') || undefined,
    trailing: partyBalanceHint(kind, p, t),
    trailingTone: p.balance_cents > 0 ? 'danger' : p.balance_cents < 0 ? 'success' : 'neutral',
  });

  const choose = (item: SuggestionItem | null) => {
    if (!item) {
      void navigate({ search: '' }, { replace: true });
      setText('');
      return;
    }
    void navigate({ search: `?${param}=${encodeURIComponent(item.id)}` }, { replace: Boolean(partyId) });
    setText('');
    window.setTimeout(() => addButton.current?.focus(), 0);
  };

  const closeEntry = (saved: boolean) => {
    setEntryOpen(false);
    if (!saved) return;
    void navigate({ search: '' }, { replace: true });
    window.setTimeout(() => searchBox.current?.querySelector('input')?.focus(), 0);
  };

  return (
    <div className="flex flex-col gap-4" data-payment-desk={kind}>
      <p className="text-sm text-muted-foreground" data-desk-subtitle>
        {t(kind === 'customer' ? 'payments.subtitle' : 'payments.supplierSubtitle')}
      </p>
      <div className="flex flex-wrap items-center gap-2">
        <div ref={searchBox} className="min-w-64 flex-1" data-party-search>
          <SearchSelect
            aria-label={t(kind === 'customer' ? 'payments.searchCustomer' : 'payments.searchSupplier')}
            placeholder={t(kind === 'customer' ? 'payments.searchCustomer' : 'payments.searchSupplier')}
            rawItems={active}
            toItem={toItem}
            searchKeys={['name', 'phone']}
            inputValue={text}
            onInputChange={setText}
            value={chosen ? toItem(chosen) : null}
            onSelect={choose}
            onAfterSelect={() => undefined}
            kbdHint="Ctrl+S"
          />
        </div>
        {partyId ? (
          <Button variant="ghost" size="sm" onClick={() => { choose(null); }} data-back-to-feed>
            {t('payments.backToFeed')}
          </Button>
        ) : null}
        {canRecord ? (
          <Button ref={addButton} disabled={!partyId} onClick={() => { setEntryOpen(true); }} data-add-entry>
            <PlusIcon aria-hidden />
            {t('payments.addEntry')}
          </Button>
        ) : null}
      </div>
      {partyId ? (
        <PartyLedgerPanel kind={kind} partyId={partyId} />
      ) : (
        <>
          <p className="text-sm text-muted-foreground">{t(kind === 'customer' ? 'payments.selectCustomerFirst' : 'payments.selectSupplierFirst')}</p>
          <section className="flex flex-col gap-2" data-recent-feed>
            <header className="flex flex-wrap items-baseline justify-between gap-2">
              <div>
                <h2 className="font-semibold">{t(kind === 'customer' ? 'payments.recentTitle' : 'payments.recentSupplierTitle')}</h2>
                <p className="text-xs text-muted-foreground">{t(kind === 'customer' ? 'payments.recentSubtitle' : 'payments.recentSupplierSubtitle')}</p>
              </div>
              {kind === 'customer' ? (
                <Button variant="link" size="sm" onClick={() => { void navigate('/reports/transactions'); }}>
                  {t('payments.fullHistory')}
                </Button>
              ) : null}
            </header>
            {!feed.length ? (
              <p className="py-6 text-center text-muted-foreground">{t(kind === 'customer' ? 'payments.noRecent' : 'payments.noRecentSupplier')}</p>
            ) : (
              <div className="overflow-x-auto rounded-md border">
                <table className="w-full text-sm">
                  <thead className="bg-muted/50 text-xs text-muted-foreground">
                    <tr>
                      <th className="p-2 text-start">{t(kind === 'customer' ? 'payments.customerCol' : 'payments.supplierCol')}</th>
                      <th className="p-2 text-start">{t(`${ns}.col.txnNoDate`)}</th>
                      <th className="p-2 text-start">{t(`${ns}.col.type`)}</th>
                      <th className="p-2 text-start">{t(`${ns}.col.method`)}</th>
                      <th className="p-2 text-start">{t(`${ns}.col.reference`)}</th>
                      <th className="p-2 text-end">{t(`${ns}.col.amount`)}</th>
                    </tr>
                  </thead>
                  <tbody>
                    {feed.map((row) => {
                      const ownerId = 'customer_id' in row ? row.customer_id : row.supplier_id;
                      const owner = byId.get(ownerId);
                      const signed = partySignedAmount(kind, row.type, row.amount_cents);
                      return (
                        <tr key={row.id} className="border-t" data-feed-row={transactionDisplayCode(row)}>
                          <td className="p-2">
                            <button
                              type="button"
                              className="font-medium hover:underline"
                              onClick={() => { openDialog(kind === 'customer' ? DIALOG_IDS.customerTransactions : DIALOG_IDS.supplierTransactions, { id: ownerId }); }}
                            >
                              {owner?.name ?? t(kind === 'customer' ? 'payments.unknownCustomer' : 'payments.unknownSupplier')}
                            </button>
                            {owner?.region_id ? <div className="text-xs text-muted-foreground">{regionName.get(owner.region_id)}</div> : null}
                          </td>
                          <td className="p-2">
                            <span className="font-mono text-xs" dir="ltr">
                              #{transactionDisplayCode(row)}
                            </span>
                            <div className="text-xs text-muted-foreground">{formatDisplayDateTime(row.created_at)}</div>
                          </td>
                          <td className="p-2">{t(typeLabelKey(row.type))}</td>
                          <td className="p-2">{row.method && row.method in METHOD_LABELS ? t(METHOD_LABELS[row.method]) : ''}</td>
                          <td className="p-2">{row.reference ?? ''}</td>
                          <td className="p-2 text-end tabular-nums">
                            {signed > 0 ? '+' : '−'}
                            {formatMoney(row.amount_cents)}
                          </td>
                        </tr>
                      );
                    })}
                  </tbody>
                </table>
                <p className="p-2 text-xs text-muted-foreground">{`${t('payments.showingLatest')} (${String(feed.length)})`}</p>
              </div>
            )}
          </section>
        </>
      )}
      {entryOpen && partyId ? <PartyEntryDialog kind={kind} partyId={partyId} onClose={closeEntry} /> : null}
    </div>
  );
}
