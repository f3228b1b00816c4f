/**
 * "/accounts": where the business's money sits. Every account by nature
 * with its balance and default mark, the money on hand in the payment
 * accounts, and the actions on each account; statements, vouchers and
 * balance corrections open as address dialogs.
 */
import { BanIcon, BookOpenIcon, CheckIcon, PencilIcon, PlusIcon, ScaleIcon, StarIcon, Trash2Icon } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { usePermission } from '../../access/hooks';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { useI18n } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { formatMoney } from '../../lib/money';
import { Button } from '../../ui/Button';
import { ConfirmDialog } from '../../ui/dialog';
import { DataTable, listTableStore, RowActions, type DataTableColumnDef } from '../../ui/table';
import type { LedgerAccount } from '../accounts';
import { useLedgerAccountStore } from '../accountStore';

import { shownBalance } from '../pickers';
import { AccountKindIcon } from './accountIcons';
import { accountErrorText } from './ledgerText';

interface Pending { action: 'delete' | 'activate' | 'deactivate'; account: LedgerAccount }

function natureRank(nature: string): number {
  const order = ['asset', 'liability', 'equity', 'income', 'expense'];
  const at = order.indexOf(nature);
  return at < 0 ? order.length : at;
}

/** By nature (asset, liability, equity, income, expense, then others), then sort order, then name. */
export function orderAccounts(accounts: readonly LedgerAccount[]): LedgerAccount[] {
  return [...accounts].sort(
    (a, b) => natureRank(a.nature) - natureRank(b.nature) || a.sort_order - b.sort_order || a.name.localeCompare(b.name),
  );
}

export function AccountsPage() {
  const { t } = useI18n();
  const openDialog = useOpenDialog();
  const canManage = usePermission('manage_accounts');
  const canPost = usePermission('post_voucher');
  const accounts = useLedgerAccountStore((s) => s.accounts);
  const loading = useLedgerAccountStore((s) => s.loading);
  const [pending, setPending] = useState<Pending | null>(null);
  const [notice, setNotice] = useState<{ text: string; error: boolean } | null>(null);

  useEffect(() => {
    void useLedgerAccountStore.getState().fetchAccounts();
  }, []);

  const rows = useMemo(() => orderAccounts(accounts), [accounts]);
  const onHand = useMemo(() => accounts.filter((a) => a.active && a.payment_kind).reduce((s, a) => s + a.balance_cents, 0), [accounts]);

  const columns = useMemo<DataTableColumnDef<LedgerAccount>[]>(
    () => [
      {
        id: 'name',
        accessorKey: 'name',
        header: t('accounts.col.name'),
        cell: ({ row }) => {
          const a = row.original;
          return (
            <span className="flex items-center gap-2">
              <AccountKindIcon kind={a.payment_kind} />
              <span className={mergeClassNames('font-medium', !a.active && 'line-through text-muted-foreground')}>{a.name}</span>
              {a.code ? <span className="text-xs text-muted-foreground">{a.code}</span> : null}
              {a.active && a.is_default ? <span className="rounded bg-primary/10 px-1.5 text-xs text-primary">{t('accounts.default')}</span> : null}
            </span>
          );
        },
      },
      { id: 'nature', accessorKey: 'nature', header: t('accounts.col.nature'), cell: ({ row }) => t(`accounts.nature.${row.original.nature}`) },
      {
        id: 'details',
        accessorFn: (a) => [a.bank_name, a.account_no].filter(Boolean).join(' • '),
        header: t('accounts.col.details'),
      },
      {
        id: 'balance',
        accessorKey: 'balance_cents',
        header: t('accounts.col.balance'),
        cell: ({ row }) => {
          const shown = shownBalance(row.original);
          return (
            <span className={mergeClassNames('tabular-nums', shown < 0 && 'text-destructive')} data-balance={row.original.id}>
              {formatMoney(shown)}
            </span>
          );
        },
      },
      {
        id: 'actions',
        header: t('common.actions'),
        enableSorting: false,
        cell: ({ row }) => {
          const a = row.original;
          return (
            <RowActions
              actions={[
                { label: t('accounts.statement'), icon: <BookOpenIcon />, onClick: () => { openDialog(DIALOG_IDS.accountStatement, { id: a.id }); } },
                {
                  label: t('accounts.reconcile.action'),
                  icon: <ScaleIcon />,
                  hidden: !canPost || !a.payment_kind,
                  onClick: () => { openDialog(DIALOG_IDS.accountReconcile, { id: a.id }); },
                },
                { label: t('common.edit'), icon: <PencilIcon />, hidden: !canManage, onClick: () => { openDialog(DIALOG_IDS.accountEdit, { id: a.id }); } },
                {
                  label: t('accounts.setDefault'),
                  icon: <StarIcon />,
                  hidden: !canManage || !a.active || !a.payment_kind || a.is_default,
                  onClick: () => {
                    useLedgerAccountStore
                      .getState()
                      .setDefault(a.id)
                      .then(() => { setNotice({ text: t('accounts.defaultSet'), error: false }); })
                      .catch((err: unknown) => { setNotice({ text: accountErrorText(err, t, 'default'), error: true }); });
                  },
                },
                {
                  label: t(a.active ? 'accounts.deactivate' : 'accounts.activate'),
                  icon: a.active ? <BanIcon /> : <CheckIcon />,
                  hidden: !canManage,
                  onClick: () => { setPending({ action: a.active ? 'deactivate' : 'activate', account: a }); },
                },
                {
                  label: t('common.delete'),
                  icon: <Trash2Icon />,
                  tone: 'destructive',
                  hidden: !canManage || Boolean(a.system_key),
                  onClick: () => { setPending({ action: 'delete', account: a }); },
                },
              ]}
            />
          );
        },
      },
    ],
    [t, canManage, canPost, openDialog],
  );

  const confirm = () => {
    const p = pending;
    setPending(null);
    if (!p) return;
    const store = useLedgerAccountStore.getState();
    const work = p.action === 'delete' ? store.removeAccount(p.account.id) : store.editAccount(p.account.id, { active: p.action === 'activate' });
    work.catch((err: unknown) => { setNotice({ text: accountErrorText(err, t, p.action === 'delete' ? 'delete' : 'toggle'), error: true }); });
  };

  const confirmTexts = (p: Pending) => {
    if (p.action === 'delete') return { title: t('accounts.deleteTitle'), description: `${p.account.name} — ${t('accounts.deleteDesc')}`, confirm: t('common.delete') };
    if (p.action === 'activate') return { title: t('accounts.activateTitle'), description: `${p.account.name} — ${t('accounts.activateDesc')}`, confirm: t('accounts.activate') };
    const desc = p.account.is_default ? t('accounts.deactivateDefaultDesc') : t('accounts.deactivateDesc');
    return { title: t('accounts.deactivateTitle'), description: `${p.account.name} — ${desc}`, confirm: t('accounts.deactivate') };
  };

  return (
    <div className="flex flex-col gap-4" data-page="accounts">
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('accounts.title')}</h1>
          <p className="text-sm text-muted-foreground">
            {t('accounts.subtitle')}
            {accounts.length ? (
              <>
                {' · '}
                {t('accounts.spendableTotal')}{' '}
                <span className="font-medium tabular-nums" data-on-hand>
                  {formatMoney(onHand)}
                </span>
              </>
            ) : null}
          </p>
        </div>
        <div className="flex gap-2">
          {canPost ? (
            <Button variant="outline" onClick={() => { openDialog(DIALOG_IDS.voucherAdd); }} data-new-voucher>
              <PlusIcon /> {t('accounts.newVoucher')}
            </Button>
          ) : null}
          {canManage ? (
            <Button onClick={() => { openDialog(DIALOG_IDS.accountAdd); }}>
              <PlusIcon /> {t('accounts.newAccount')}
            </Button>
          ) : null}
        </div>
      </header>
      {notice ? (
        <p role={notice.error ? 'alert' : 'status'} className={mergeClassNames('text-sm', notice.error && 'text-destructive')}>
          {notice.text}
        </p>
      ) : null}
      <DataTable
        columns={columns}
        data={rows}
        tableStore={listTableStore('accounts')}
        searchFields={['name', 'code', 'bank_name', 'account_no', 'note']}
        loading={loading && rows.length === 0}
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p className="font-medium">{t('accounts.empty')}</p>
            <p className="text-sm">{t('accounts.emptyDesc')}</p>
          </div>
        }
      />
      {pending ? (
        <ConfirmDialog
          open
          onOpenChange={(open) => { if (!open) setPending(null); }}
          title={confirmTexts(pending).title}
          description={confirmTexts(pending).description}
          confirmText={confirmTexts(pending).confirm}
          onConfirm={confirm}
        />
      ) : null}
    </div>
  );
}

