/**
 * The customer list (the "list" tab of "/customers") and the supplier list
 * ("/suppliers"): each party with its balance, its ledger one click away,
 * and the changing actions for users who may manage the parties. A delete
 * of a party that is in use elsewhere asks for its name to be typed.
 */
import { BookOpenIcon, EyeIcon, EyeOffIcon, PencilIcon, PlusIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { usePermission } from '../../access';
import { useAuthStore } from '../../auth/store';
import { DialogLink, DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n, type Translator } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { formatMoney } from '../../lib/money';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { Badge } from '../../ui/display';
import { Switch } from '../../ui/form';
import { DataTable, listTableStore, RowActions, type BulkAction, type DataTableColumnDef } from '../../ui/table';
import type { Customer } from '../customers';
import { useCustomerStore } from '../customerStore';
import { useRegionStore } from '../regionStore';
import type { Supplier } from '../suppliers';
import { useSupplierStore } from '../supplierStore';
import { countPartyUsage } from '../usage';
import { partyErrorText } from './formText';

export type PartyKind = 'customer' | 'supplier';
type Party = (Customer | Supplier) & { region_name: string };

/** A balance as the lists show it: the amount without its sign and what it means; "-" at 0. */
export function balanceLabel(kind: PartyKind, cents: number, t: Translator): string {
  if (cents === 0) return '-';
  return `${formatMoney(Math.abs(cents))} ${balanceMeaning(kind, cents, t)}`;
}

/** What a balance that is not 0 means: "owed" or "credit" for a customer, "payable" or "advance" for a supplier. */
function balanceMeaning(kind: PartyKind, cents: number, t: Translator): string {
  return kind === 'customer' ? t(cents > 0 ? 'customers.owed' : 'customers.credit') : t(cents > 0 ? 'suppliers.payable' : 'suppliers.advance');
}

/** True when a customer owes more than its credit limit. */
export function limitExceeded(party: Pick<Customer, 'balance_cents' | 'credit_limit_cents'>): boolean {
  return party.credit_limit_cents !== null && party.balance_cents > party.credit_limit_cents;
}

type Pending =
  | { kind: 'toggle'; party: Party }
  | { kind: 'delete'; party: Party; inUse: boolean }
  | { kind: 'bulk'; parties: Party[]; clear: () => void }
  | null;

function usePartyData(kind: PartyKind) {
  const customers = useCustomerStore((s) => s.customers);
  const customersLoading = useCustomerStore((s) => s.loading);
  const suppliers = useSupplierStore((s) => s.suppliers);
  const suppliersLoading = useSupplierStore((s) => s.loading);
  const regions = useRegionStore((s) => s.regions);
  const rows = kind === 'customer' ? customers : suppliers;
  const regionNames = useMemo(() => new Map(regions.map((r) => [r.id, r.name])), [regions]);
  const parties = useMemo<Party[]>(
    () => rows.map((p: Customer | Supplier) => ({ ...p, region_name: p.region_id ? (regionNames.get(p.region_id) ?? '') : '' })),
    [rows, regionNames],
  );
  return { parties, loading: kind === 'customer' ? customersLoading : suppliersLoading };
}

export function PartyListPage({ kind }: { kind: PartyKind }) {
  const { t } = useI18n();
  const openDialog = useOpenDialog();
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const canManage = usePermission(kind === 'customer' ? 'manage_customers' : 'manage_suppliers');
  const { parties, loading } = usePartyData(kind);
  const [showInactive, setShowInactive] = useState(false);
  const [pending, setPending] = useState<Pending>(null);
  const [error, setError] = useState<string | null>(null);
  const tableStore = listTableStore(kind === 'customer' ? 'customers' : 'suppliers');
  const otherPage = useRef(0);
  const ns = kind === 'customer' ? 'customers' : 'suppliers';
  const k = (key: string) => t(`${ns}.${key}`);

  useEffect(() => {
    void useRegionStore.getState().fetchRegions();
    if (kind === 'customer') void useCustomerStore.getState().fetchCustomers();
    else void useSupplierStore.getState().fetchSuppliers();
  }, [kind]);

  const shown = useMemo(() => (showInactive ? parties.filter((p) => !p.active) : parties), [parties, showInactive]);

  const switchInactive = (next: boolean) => {
    // Each view keeps its own page: switching back returns to where it was.
    const state = tableStore.getState();
    const page = state.pageIndex;
    state.setPageIndex(otherPage.current);
    otherPage.current = page;
    setShowInactive(next);
  };

  const run = (work: Promise<unknown>) => {
    setError(null);
    work.catch((err: unknown) => {
      setError(partyErrorText(err, t, kind));
    });
  };

  const edit = (party: Party) => {
    openDialog(kind === 'customer' ? DIALOG_IDS.customerEdit : DIALOG_IDS.supplierEdit, { id: party.id });
  };

  const askDelete = async (party: Party) => {
    const uses = await countPartyUsage(kind, party.id);
    setPending({ kind: 'delete', party, inUse: uses > 0 });
  };

  const columns = useMemo<DataTableColumnDef<Party>[]>(() => {
    const ledgerDialog = kind === 'customer' ? DIALOG_IDS.customerTransactions : DIALOG_IDS.supplierTransactions;
    const cols: DataTableColumnDef<Party>[] = [
      {
        id: 'name',
        accessorKey: 'name',
        header: k('nameCol'),
        meta: { title: k('nameCol') },
        cell: ({ row }) => (
          <DialogLink dialog={ledgerDialog} params={{ id: row.original.id }} className="font-medium" data-party={row.original.id}>
            {row.original.name}
          </DialogLink>
        ),
      },
      {
        id: 'phone',
        accessorFn: (p) => p.phone ?? '',
        header: k('phoneCol'),
        cell: ({ row }) => (
          <span className="whitespace-nowrap" dir="ltr">
            {row.original.phone ?? ''}
          </span>
        ),
      },
      { id: 'email', accessorFn: (p) => p.email ?? '', header: k('emailCol') },
    ];
    if (kind === 'customer') cols.push({ id: 'region_name', accessorKey: 'region_name', header: t('customers.regionLabel') });
    cols.push({
      id: 'balance',
      accessorKey: 'balance_cents',
      header: k('balanceCol'),
      sortingFn: (a, b) => a.balance_cents - b.balance_cents,
      cell: ({ row }) => {
        const cents = row.original.balance_cents;
        return (
          <span className="flex flex-col whitespace-nowrap" data-balance={cents}>
            {cents === 0 ? '-' : (
              <>
                <span className="font-mono tabular-nums">{formatMoney(Math.abs(cents))}</span>
                <span className="text-xs text-muted-foreground">{balanceMeaning(kind, cents, t)}</span>
              </>
            )}
          </span>
        );
      },
    });
    if (kind === 'customer') {
      cols.push({
        id: 'credit_limit',
        accessorFn: (p) => (p as Customer).credit_limit_cents ?? -1,
        header: t('customers.creditLimitCol'),
        cell: ({ row }) => {
          const c = row.original as Customer & Party;
          if (c.credit_limit_cents === null) return '-';
          return (
            <span className="flex flex-col items-start gap-1">
              <span className="font-mono tabular-nums">{formatMoney(c.credit_limit_cents)}</span>
              {limitExceeded(c) ? <Badge variant="destructive">{t('customers.limitExceeded')}</Badge> : null}
            </span>
          );
        },
      });
    }
    cols.push({
      id: 'created_at',
      accessorKey: 'created_at',
      header: k('addedCol'),
      cell: ({ row }) => <span className="whitespace-nowrap">{formatDisplayDate(row.original.created_at)}</span>,
    });
    cols.push({
      id: 'actions',
      // Without a header of its own the table would title the column with its English id.
      header: k('actionsCol'),
      enableSorting: false,
      cell: ({ row }) => {
        const party = row.original;
        return (
          <RowActions
            actions={[
              {
                label: k('ledgerTitle'),
                icon: <BookOpenIcon />,
                onClick: () => {
                  openDialog(ledgerDialog, { id: party.id });
                },
              },
              { label: t('common.edit'), icon: <PencilIcon />, hidden: !canManage, onClick: () => { edit(party); } },
              party.active
                ? { label: k('deactivate'), icon: <EyeOffIcon />, tone: 'off', hidden: !canManage, onClick: () => { setPending({ kind: 'toggle', party }); } }
                : { label: k('activate'), icon: <EyeIcon />, tone: 'on', hidden: !canManage, onClick: () => { setPending({ kind: 'toggle', party }); } },
              { label: t('common.delete'), icon: <Trash2Icon />, tone: 'destructive', hidden: !canManage, onClick: () => { void askDelete(party); } },
            ]}
          />
        );
      },
    });
    return cols;
    // `k`, `edit` and `askDelete` read only what is listed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [t, kind, canManage, openDialog]);

  const bulkActions = useMemo<BulkAction<Party>[]>(
    () =>
      kind === 'customer' && canManage
        ? [
            {
              label: t('customers.deleteSelected'),
              icon: <Trash2Icon />,
              variant: 'destructive',
              onClick: (rows, clear) => {
                setPending({ kind: 'bulk', parties: rows, clear });
              },
            },
          ]
        : [],
    [kind, canManage, t],
  );

  const confirm = () => {
    const p = pending;
    setPending(null);
    if (!p) return;
    if (kind === 'customer') {
      const store = useCustomerStore.getState();
      if (p.kind === 'toggle') run(store.editCustomer(p.party.id, { active: !p.party.active }, userId));
      else if (p.kind === 'delete') run(store.removeCustomer(p.party.id, userId));
      else run(Promise.all(p.parties.map((c) => store.removeCustomer(c.id, userId))).then(p.clear));
    } else {
      const store = useSupplierStore.getState();
      if (p.kind === 'toggle') run(store.editSupplier(p.party.id, { active: !p.party.active }, userId));
      else if (p.kind === 'delete') run(store.removeSupplier(p.party.id, userId));
    }
  };

  const addDialog = kind === 'customer' ? DIALOG_IDS.customerAdd : DIALOG_IDS.supplierAdd;
  return (
    <div className="flex flex-col gap-4" data-page={`${kind}-list`}>
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{k('title')}</h1>
          <p className="text-sm text-muted-foreground">{k('subtitle')}</p>
        </div>
        <div className="flex items-center gap-3">
          <label className="flex items-center gap-2 text-sm">
            <Switch checked={showInactive} onCheckedChange={switchInactive} aria-label={k('showInactive')} />
            {k('showInactive')}
          </label>
          {canManage && (
            <Button onClick={() => { openDialog(addDialog); }}>
              <PlusIcon /> {kind === 'customer' ? t('customers.addCustomer') : t('suppliers.addSupplier')}
            </Button>
          )}
        </div>
      </header>
      {error && (
        <p role="alert" className="text-sm text-destructive">
          {error}
        </p>
      )}
      <DataTable
        columns={columns}
        data={shown}
        tableStore={tableStore}
        searchFields={['name', 'phone', 'email', 'region_name']}
        loading={loading && parties.length === 0}
        bulkActions={bulkActions}
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p className="font-medium">{k(kind === 'customer' ? 'noCustomers' : 'noSuppliers')}</p>
            <p className="text-sm">
              {showInactive ? k(kind === 'customer' ? 'noInactiveCustomers' : 'noInactiveSuppliers') : k(kind === 'customer' ? 'addFirstCustomer' : 'addFirstSupplier')}
            </p>
          </div>
        }
      />
      {pending && <PendingDialog kind={kind} pending={pending} onCancel={() => { setPending(null); }} onConfirm={confirm} />}
    </div>
  );
}

function PendingDialog({ kind, pending, onCancel, onConfirm }: { kind: PartyKind; pending: NonNullable<Pending>; onCancel: () => void; onConfirm: () => void }) {
  const { t } = useI18n();
  const ns = kind === 'customer' ? 'customers' : 'suppliers';
  const k = (key: string) => t(`${ns}.${key}`);
  let title: ReactNode;
  let description: ReactNode;
  let confirmText: string;
  let phrase: string | undefined;
  let variant: 'destructive' | 'default' = 'destructive';
  if (pending.kind === 'toggle') {
    const deactivating = pending.party.active;
    title = k(deactivating ? 'deactivateTitle' : 'activateTitle');
    description = `${k(deactivating ? 'deactivateDescPrefix' : 'activateDescPrefix')}${pending.party.name}${k(deactivating ? 'deactivateDescSuffix' : 'activateDescSuffix')}`;
    confirmText = k(deactivating ? 'deactivate' : 'activate');
    if (!deactivating) variant = 'default';
  } else if (pending.kind === 'delete') {
    const { party, inUse } = pending;
    title = k('deleteTitle');
    confirmText = t('common.delete');
    if (inUse) {
      phrase = party.name;
      // A customer's positive balance and a supplier's negative one are money owed to the business.
      const owedToBusiness = kind === 'customer' ? party.balance_cents > 0 : party.balance_cents < 0;
      const owed = t(owedToBusiness ? 'common.deleteGuard.owesYou' : 'common.deleteGuard.youOwe');
      description = (
        <span className="flex flex-col gap-1">
          <span>
            <strong>{party.name}</strong> {k('deleteHistoryDesc')}
          </span>
          {party.balance_cents !== 0 ? (
            <span>
              {owed} {formatMoney(Math.abs(party.balance_cents))}
            </span>
          ) : null}
          <span>{t('common.deleteGuard.binOnly')}</span>
        </span>
      );
    } else {
      description = `${k('deleteDescPrefix')}${party.name}${k('deleteDescSuffix')}`;
    }
  } else {
    title = t('customers.deleteSelectedTitle');
    confirmText = t('common.delete');
    phrase = String(pending.parties.length);
    description = `${t('customers.deleteSelectedDescPrefix')}${pending.parties.length}${t('customers.deleteSelectedDescSuffix')} ${t('common.deleteGuard.binOnly')}`;
  }
  return (
    <ConfirmDialog
      open
      onOpenChange={(open) => {
        if (!open) onCancel();
      }}
      title={title}
      description={description}
      confirmText={confirmText}
      confirmVariant={variant}
      confirmPhrase={phrase}
      onConfirm={onConfirm}
    />
  );
}
