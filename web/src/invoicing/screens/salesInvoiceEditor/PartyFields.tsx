/**
 * Who the invoice is for and by: the customer (picked, or typed as a new
 * one with its opening balance), its region and the salesman. Picking a
 * customer fills its region and prices the automatically priced lines anew.
 */
import { useMemo, type Dispatch, type SetStateAction } from 'react';
import { useUserStore } from '../../../access/userStore';
import type { CatalogVariant } from '../../../catalogue/products';
import { useI18n } from '../../../i18n';
import { formatMoney } from '../../../lib/money';
import type { Customer } from '../../../parties/customers';
import type { Region } from '../../../parties/regions';
import { Input } from '../../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../../ui/search-select';
import { invoicePriceOf } from '../editorSave';
import type { EditBase, EditorExtra, FieldErrors, InvoiceForm } from './form';

export interface PartyFieldsProps {
  extra: EditorExtra;
  setExtra: Dispatch<SetStateAction<EditorExtra>>;
  setForm: Dispatch<SetStateAction<InvoiceForm>>;
  customers: readonly Customer[];
  regions: readonly Region[];
  byId: ReadonlyMap<string, CatalogVariant>;
  errors: FieldErrors;
  editing: boolean;
  editBase: EditBase | null;
}

export function PartyFields({ extra, setExtra, setForm, customers, regions, byId, errors, editing, editBase }: PartyFieldsProps) {
  const { t } = useI18n();
  const users = useUserStore((s) => s.users);
  const customerItems = useMemo(() => customers.filter((c) => c.active).map((c) => ({ id: c.id, name: c.name, meta: c.phone ?? undefined, trailing: c.balance_cents ? formatMoney(c.balance_cents) : undefined })), [customers]);
  const regionItems = useMemo(() => regions.map((r) => ({ id: r.id, name: r.name })), [regions]);
  const salesmanItems = useMemo(() => users.filter((u) => u.active).map((u) => ({ id: u.id, name: u.name })), [users]);

  const chooseCustomer = (item: SuggestionItem | null) => {
    const c = item ? customers.find((x) => x.id === item.id) : undefined;
    setExtra((x) => ({
      ...x,
      selectedCustomer: c ? { id: c.id, name: c.name } : null,
      customerInput: c?.name ?? x.customerInput,
      regionInput: c?.region_id ? (regions.find((r) => r.id === c.region_id)?.name ?? x.regionInput) : x.regionInput,
      selectedRegion: c?.region_id ? (regions.find((r) => r.id === c.region_id) ?? x.selectedRegion) : x.selectedRegion,
      paymentMode: x.paymentMode === 'advance' ? 'unpaid' : x.paymentMode,
    }));
    // Rows priced automatically follow the new customer's last prices.
    setForm((f) => ({
      ...f,
      items: f.items.map((r) => {
        if (!r.variant_id || !r.auto_price) return r;
        const v = byId.get(r.variant_id);
        if (!v) return r;
        const { price } = invoicePriceOf(v, r.unit);
        return { ...r, price: String(price / 100), auto_price: { source: 'list' }, discount: '', discount_cents_override: null };
      }),
    }));
  };
  return (
    <section className="grid gap-3 md:grid-cols-4">
      <label className="grid gap-1 text-sm">
        <span>{t('sales.dialog.customerLabel')}</span>
        <SearchSelect
          id="invoice-customer"
          aria-label={t('sales.dialog.customerLabel')}
          items={customerItems}
          inputValue={extra.customerInput}
          onInputChange={(text) => { setExtra((x) => ({ ...x, customerInput: text, selectedCustomer: x.selectedCustomer?.name === text ? x.selectedCustomer : null })); }}
          value={extra.selectedCustomer ? { id: extra.selectedCustomer.id, name: extra.selectedCustomer.name } : null}
          onSelect={chooseCustomer}
          placeholder={t('sales.dialog.customerPlaceholder')}
          disabled={editing && (editBase?.returned.length ?? 0) > 0}
          error={Boolean(errors.customer)}
        />
        {errors.customer ? <span className="text-xs text-destructive" role="alert">{errors.customer}</span> : <span className="text-xs text-muted-foreground">{t('sales.dialog.customerHint')}</span>}
      </label>
      <label className="grid gap-1 text-sm">
        <span>{t('sales.editor.region')}</span>
        <SearchSelect
          aria-label={t('sales.editor.region')}
          items={regionItems}
          inputValue={extra.regionInput}
          onInputChange={(text) => { setExtra((x) => ({ ...x, regionInput: text, selectedRegion: x.selectedRegion?.name === text ? x.selectedRegion : null })); }}
          value={extra.selectedRegion}
          onSelect={(item) => { setExtra((x) => ({ ...x, selectedRegion: item ? { id: item.id, name: item.name } : null, regionInput: item?.name ?? x.regionInput })); }}
        />
      </label>
      <label className="grid gap-1 text-sm">
        <span>{t('sales.salesmanLabel')}</span>
        <SearchSelect
          aria-label={t('sales.salesmanLabel')}
          items={salesmanItems}
          inputValue={extra.salesmanInput}
          onInputChange={(text) => { setExtra((x) => ({ ...x, salesmanInput: text })); }}
          value={extra.selectedSalesman}
          onSelect={(item) => { setExtra((x) => ({ ...x, selectedSalesman: item ? { id: item.id, name: item.name } : null, salesmanInput: item?.name ?? '' })); }}
          placeholder={t('sales.salesmanPlaceholder')}
        />
      </label>
      {!extra.selectedCustomer && extra.customerInput.trim() ? (
        <label className="grid gap-1 text-sm">
          <span>{t('sales.editor.openingBalance')}</span>
          <Input inputMode="decimal" dir="ltr" value={extra.openingBalance} onChange={(e) => { setExtra((x) => ({ ...x, openingBalance: e.target.value })); }} />
        </label>
      ) : null}
    </section>
  );
}
