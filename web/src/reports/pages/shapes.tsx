/**
 * The printable-table shapes several report pages draw alike: an item's
 * name with its SKU beneath, a named person with phone and identity number
 * beneath (identity numbers in 5-7-1 groups), the counter/invoice quantity
 * columns that split when both channels show, and the expand-all switch of
 * pages whose rows open to their details.
 */
import { ChevronDown, ChevronRight } from 'lucide-react';
import type { ReactNode } from 'react';
import { useI18n } from '../../i18n';
import { formatCnic } from '../../catalogue/buyer';
import { Button } from '../../ui/Button';
import { Input } from '../../ui/form/Input';
import { PrintableCell, PrintableHead } from '../../print/report/PrintableTable';
import { screenMoney, screenQty } from './cells';

/** An item's name, its SKU on a smaller line beneath. */
export function ProductName({ name, sku }: { name: ReactNode; sku?: string | null }) {
  return (
    <>
      <span className="block">{name}</span>
      {sku ? (
        <span className="block font-mono text-xs text-muted-foreground" dir="ltr">
          {sku}
        </span>
      ) : null}
    </>
  );
}

/** A person named on a bill: the name, then phone and identity number on a smaller line. */
export function PersonLines({ name, phone, cnic, extra }: { name: ReactNode; phone?: string | null; cnic?: string | null; extra?: ReactNode }) {
  const contact = [phone ?? '', cnic ? formatCnic(cnic) : ''].filter(Boolean).join(' · ');
  return (
    <>
      <span className="block">{name}</span>
      {contact ? (
        <span className="block text-xs tabular-nums text-muted-foreground" dir="ltr">
          {contact}
        </span>
      ) : null}
      {extra ? <span className="block text-xs text-muted-foreground">{extra}</span> : null}
    </>
  );
}

export interface ChannelFigures {
  pos_qty: number;
  pos_revenue_cents: number;
  invoice_qty: number;
  invoice_revenue_cents: number;
  qty: number;
}

/** The quantity heads: counter quantity and total, invoice quantity and total when split; one quantity otherwise. */
export function ChannelQtyHeads({ split, labels }: { split: boolean; labels: { orderQty: string; orderTotal: string; invoiceQty: string; invoiceTotal: string; qty: string } }) {
  if (!split) return <PrintableHead align="end">{labels.qty}</PrintableHead>;
  return (
    <>
      <PrintableHead align="end">{labels.orderQty}</PrintableHead>
      <PrintableHead align="end">{labels.orderTotal}</PrintableHead>
      <PrintableHead align="end">{labels.invoiceQty}</PrintableHead>
      <PrintableHead align="end">{labels.invoiceTotal}</PrintableHead>
    </>
  );
}

export function ChannelQtyCells({ split, row }: { split: boolean; row: ChannelFigures }) {
  if (!split) return <PrintableCell align="end">{screenQty(row.qty)}</PrintableCell>;
  return (
    <>
      <PrintableCell align="end">{screenQty(row.pos_qty)}</PrintableCell>
      <PrintableCell align="end">{screenMoney(row.pos_revenue_cents)}</PrintableCell>
      <PrintableCell align="end">{screenQty(row.invoice_qty)}</PrintableCell>
      <PrintableCell align="end">{screenMoney(row.invoice_revenue_cents)}</PrintableCell>
    </>
  );
}

/** The switch that opens or closes every row at once. */
export function ExpandAllToggle({ expanded, onChange, expandKey, collapseKey }: { expanded: boolean; onChange: (next: boolean) => void; expandKey: string; collapseKey: string }) {
  const { t } = useI18n();
  return (
    <Button variant="outline" size="sm" aria-pressed={expanded} onClick={() => { onChange(!expanded); }} data-expand-all>
      {expanded ? t(collapseKey) : t(expandKey)}
    </Button>
  );
}

/** The chevron of a row that opens to its details. */
export function RowToggle({ open, onToggle, label }: { open: boolean; onToggle: () => void; label: string }) {
  return (
    <button type="button" className="me-1 inline-flex align-middle text-muted-foreground print:hidden" aria-expanded={open} aria-label={label} onClick={onToggle} data-row-toggle>
      {open ? <ChevronDown className="size-4" aria-hidden /> : <ChevronRight className="size-4 rtl:rotate-180" aria-hidden />}
    </button>
  );
}

/** A page's own search box over its loaded lists; `id` marks it for tests. */
export function PageSearchBox({ value, onChange, placeholder, id }: { value: string; onChange: (text: string) => void; placeholder: string; id: string }) {
  return (
    <label className="flex min-w-56 flex-col gap-1 text-xs text-muted-foreground">
      <span className="sr-only">{placeholder}</span>
      <Input type="search" value={value} placeholder={placeholder} onChange={(e) => { onChange(e.target.value); }} data-page-search={id} />
    </label>
  );
}
