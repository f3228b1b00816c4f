/**
 * Serial Lookup ("/stocks/serial"): every unit of the business, newest
 * first, found by IMEI, serial, product, status or the buyer it went to.
 */
import { ArrowLeftIcon, PackageIcon, PencilIcon } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { usePermission } from '../../access';
import { DIALOG_IDS, useOpenDialog } from '../../dialogs';
import { substitute, useI18n } from '../../i18n';
import { formatDisplayDate } from '../../lib/dates';
import { DateTimeText } from '../../ui/display';
import { formatMoney } from '../../lib/money';
import { formatCnic, type BuyerRecord } from '../buyer';
import { getOrderBuyers } from '../orderBuyers';
import { Button } from '../../ui/Button';
import { DataTable, listTableStore, RowActions, type DataTableColumnDef, type RowAction } from '../../ui/table';
import { countSerialUnitsByStatus, listSerialUnits, normalizeSerial, SERIAL_PAGE_LIMIT, type SerialUnit } from '../serials';
import { useVariantStore } from '../stores';
import { SerialUnitEditDialog } from './SerialUnitEditDialog';
import { SERIAL_STATUS_TEXT, SerialConditionBadge, SerialStatusBadge } from './SerialUnitParts';

interface LookupRow extends SerialUnit {
  identifier: string;
  product: string;
  sku: string | null;
  known: boolean;
  statusText: string;
  buyer: BuyerRecord | null;
  buyerText: string;
}

const buyerLine = (b: BuyerRecord) => [b.phone, b.cnic ? formatCnic(b.cnic) : null].filter(Boolean).join(' • ');

export function SerialUnitsPage() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const openDialog = useOpenDialog();
  const [params] = useSearchParams();
  const mayEditUnit = usePermission('manage_inventory');
  const mayEditProduct = usePermission('manage_products');
  const variants = useVariantStore((s) => s.variants);
  const store = listTableStore('serial-units');
  const [units, setUnits] = useState<SerialUnit[]>([]);
  const [buyers, setBuyers] = useState<Map<string, BuyerRecord>>(new Map());
  const [total, setTotal] = useState(0);
  const [version, setVersion] = useState(0);
  const [loadedVersion, setLoadedVersion] = useState(-1);
  const loading = loadedVersion !== version;
  const [editing, setEditing] = useState<SerialUnit | null>(null);

  useEffect(() => {
    void useVariantStore.getState().fetchVariants(true);
  }, []);

  useEffect(() => {
    const alive = { current: true };
    void (async () => {
      try {
        const [counted, rows] = await Promise.all([countSerialUnitsByStatus(), listSerialUnits({ limit: SERIAL_PAGE_LIMIT })]);
        const orderIds = [...new Set(rows.flatMap((u) => (u.sold_order_id ? [u.sold_order_id] : [])))];
        const found = orderIds.length ? await getOrderBuyers(orderIds) : new Map<string, BuyerRecord>();
        if (!alive.current) return;
        setTotal(counted.total);
        setUnits(rows);
        setBuyers(found);
      } catch (err) {
        console.error('[serial] lookup load failed:', err);
      } finally {
        if (alive.current) setLoadedVersion(version);
      }
    })();
    return () => { alive.current = false; };
  }, [version]);

  // A unit named in the address is put into the search once the rows are there.
  const unitParam = params.get('unit');
  const filledFor = useRef<string | null>(null);
  useEffect(() => {
    if (!unitParam || filledFor.current === unitParam || loading) return;
    const unit = units.find((u) => u.id === unitParam);
    store.getState().setGlobalFilter(unit?.serial_no ?? unitParam);
    filledFor.current = unitParam;
  }, [unitParam, loading, units, store]);

  const rows = useMemo<LookupRow[]>(() => {
    const byId = new Map(variants.map((v) => [v.variant_id, v]));
    return units.map((u) => {
      const v = byId.get(u.variant_id);
      const buyer = u.sold_order_id ? (buyers.get(u.sold_order_id) ?? null) : null;
      return {
        ...u,
        identifier: [u.serial_no, normalizeSerial(u.serial_no), u.id, u.compliance_status].filter(Boolean).join(' '),
        product: v?.name ?? t('serial.unknownProduct'),
        sku: v?.sku ?? null,
        known: Boolean(v),
        statusText: t(SERIAL_STATUS_TEXT[u.status]),
        buyer,
        buyerText: buyer ? [buyer.name, buyer.phone, buyer.cnic].filter(Boolean).join(' ') : '',
      };
    });
  }, [units, variants, buyers, t]);
  const anyBuyer = rows.some((r) => r.buyer);

  const saved = useCallback(() => { setVersion((v) => v + 1); }, []);

  const columns = useMemo<DataTableColumnDef<LookupRow>[]>(() => {
    const cols: DataTableColumnDef<LookupRow>[] = [
      {
        id: 'identifier',
        accessorKey: 'identifier',
        header: t('serial.colIdentifier'),
        meta: { title: t('serial.colIdentifier') },
        cell: ({ row }) => (
          <div className="flex flex-col" data-serial-row={row.original.id}>
            <span className="font-mono font-medium" dir="ltr">{row.original.serial_no ?? '—'}</span>
            {row.original.compliance_status ? <span className="text-xs uppercase text-muted-foreground">{row.original.compliance_status}</span> : null}
          </div>
        ),
      },
      {
        id: 'product',
        accessorKey: 'product',
        header: t('stocks.product'),
        meta: { title: t('stocks.product') },
        cell: ({ row }) => (
          <div className="flex flex-col">
            <span className={row.original.known ? 'font-medium' : 'text-muted-foreground italic'}>{row.original.product}</span>
            {row.original.sku ? <span className="text-xs text-muted-foreground" dir="auto">{row.original.sku}</span> : null}
          </div>
        ),
      },
      { id: 'status', accessorKey: 'statusText', header: t('serial.colStatus'), meta: { title: t('serial.colStatus') }, cell: ({ row }) => <SerialStatusBadge status={row.original.status} /> },
      {
        id: 'condition',
        accessorKey: 'condition',
        header: t('serial.colCondition'),
        meta: { title: t('serial.colCondition') },
        cell: ({ row }) => <SerialConditionBadge condition={row.original.condition} />,
      },
      {
        id: 'cost',
        accessorKey: 'cost_cents',
        header: t('serial.cost'),
        meta: { title: t('serial.cost') },
        cell: ({ row }) => <span className="tabular-nums">{row.original.cost_cents > 0 ? formatMoney(row.original.cost_cents) : '—'}</span>,
      },
      {
        id: 'warranty',
        accessorKey: 'warranty_until',
        header: t('serial.colWarranty'),
        meta: { title: t('serial.colWarranty') },
        cell: ({ row }) => <span dir="ltr">{row.original.warranty_until ? formatDisplayDate(row.original.warranty_until) : '—'}</span>,
      },
      {
        id: 'sold',
        accessorKey: 'sold_at',
        header: t('serial.colSold'),
        meta: { title: t('serial.colSold') },
        cell: ({ row }) => <span dir="ltr">{row.original.sold_at ? formatDisplayDate(row.original.sold_at) : '—'}</span>,
      },
    ];
    if (anyBuyer) {
      cols.push({
        id: 'buyer',
        accessorKey: 'buyerText',
        header: t('buyer.column'),
        meta: { title: t('buyer.column') },
        cell: ({ row }) =>
          row.original.buyer ? (
            <div className="flex flex-col">
              <span>{row.original.buyer.name}</span>
              <span className="text-xs text-muted-foreground" dir="ltr">{buyerLine(row.original.buyer)}</span>
            </div>
          ) : '—',
      });
    }
    cols.push(
      {
        id: 'created_at',
        accessorKey: 'created_at',
        header: t('serial.colAdded'),
        meta: { title: t('serial.colAdded') },
        cell: ({ row }) => <DateTimeText value={row.original.created_at} />,
      },
      {
        id: 'actions',
        header: t('stocks.actions'),
        enableSorting: false,
        cell: ({ row }) => {
          const u = row.original;
          const actions: RowAction[] = [];
          if (mayEditUnit) actions.push({ label: t('serial.editUnit'), icon: <PencilIcon />, onClick: () => { setEditing(u); } });
          if (mayEditProduct && u.known) actions.push({ label: t('serial.editProduct'), icon: <PackageIcon />, onClick: () => { openDialog(DIALOG_IDS.variantEdit, { id: u.variant_id }); } });
          return <RowActions actions={actions} />;
        },
      },
    );
    return cols;
  }, [t, anyBuyer, mayEditUnit, mayEditProduct, openDialog]);

  return (
    <div className="flex flex-col gap-4 p-4" data-page="serial-lookup" data-loaded={!loading || undefined}>
      <header className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">{t('serial.lookup')}</h1>
          <p className="text-sm text-muted-foreground">{t('serial.subtitle')}</p>
        </div>
        <Button variant="outline" onClick={() => { void navigate('/stocks'); }}>
          <ArrowLeftIcon className="rtl:rotate-180" /> {t('serial.backToStock')}
        </Button>
      </header>
      {units.length >= SERIAL_PAGE_LIMIT && total > units.length ? (
        <p className="text-sm text-amber-700 dark:text-amber-400" data-serial-truncated>{substitute(t('serial.truncated'), { n: units.length, total })}</p>
      ) : null}
      <DataTable
        columns={columns}
        data={rows}
        tableStore={store}
        loading={loading && units.length === 0}
        emptyState={
          <div className="py-8 text-center text-muted-foreground">
            <p>{t('serial.empty')}</p>
            <p className="text-sm">{t('serial.emptyDesc')}</p>
          </div>
        }
        getRowId={(r) => r.id}
        searchFields={['identifier', 'product', 'sku', 'statusText', 'buyerText']}
        searchMode="includes"
      />
      {editing ? <SerialUnitEditDialog unit={editing} onClose={() => { setEditing(null); }} onSaved={saved} /> : null}
    </div>
  );
}
