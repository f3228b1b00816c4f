/**
 * The customer editor (dialogs "customer-add" and "customer-edit"). On add
 * it asks for the opening balance: what the customer already owes, posted
 * as a balance increase that moves no money. A typed region that was not
 * picked is found or created when the form is saved.
 */
import { useEffect, useId, useState } from 'react';
import { useBusinessSettingsStore } from '../../access';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import { Field, FieldDescription, FieldError, FieldLabel, Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, useSavingForm } from '../../ui/form';
import { isNewItem } from '../../ui/search-select';
import { CUSTOMER_CATEGORIES, effectiveFilerStatus } from '../categories';
import type { Customer, CustomerChanges } from '../customers';
import { useCustomerStore } from '../customerStore';
import { useRegionStore } from '../regionStore';
import { amountProblemText, amountText, readAmount, partyErrorText } from './formText';
import { ContactFields, NameField, OpeningField, openingProblem, PartyFormShell, useRecordToEdit, type Contact, type PartyDialogMode } from './PartyFormShell';
import { RegionBox, regionChoiceOf, regionNamed, type RegionChoice } from './RegionBox';

export type { PartyDialogMode };

export interface CustomerFormDialogProps {
  mode: PartyDialogMode;
  customerId?: string | null;
  onClose: () => void;
}

const NO_CATEGORY = 'none';
type TaxChoice = 'auto' | 'filer' | 'non_filer';

const loadCustomer = async (id: string | null | undefined) => !!id && (await useCustomerStore.getState().ensureCustomerLoaded(id)) !== null;

export function CustomerFormDialog({ mode, customerId, onClose }: CustomerFormDialogProps) {
  const listed = useCustomerStore((s) => (customerId ? s.customers.find((c) => c.id === customerId) : undefined));
  if (!useRecordToEdit(mode, customerId, !!listed, loadCustomer, onClose)) return null;
  return <CustomerForm key={listed?.id ?? 'new'} mode={mode} customer={listed ?? null} onClose={onClose} />;
}

function CustomerForm({ mode, customer, onClose }: { mode: PartyDialogMode; customer: Customer | null; onClose: () => void }) {
  const { t } = useI18n();
  const ids = useId();
  const userId = useAuthStore((s) => s.currentUser?.id ?? null);
  const taxation = useBusinessSettingsStore((s) => s.features.taxation);
  const regions = useRegionStore((s) => s.regions);
  const fetchRegions = useRegionStore((s) => s.fetchRegions);
  const findOrCreateRegion = useRegionStore((s) => s.findOrCreate);
  const addCustomer = useCustomerStore((s) => s.addCustomer);
  const editCustomer = useCustomerStore((s) => s.editCustomer);

  const form = useSavingForm(customer?.name ?? '', onClose);
  // Until the user touches it, the box shows the stored region (the regions may arrive after the form opened).
  const [regionEdit, setRegion] = useState<RegionChoice | null>(null);
  const region = regionEdit ?? regionChoiceOf(regions, customer?.region_id);
  const [opening, setOpening] = useState('');
  const [creditLimit, setCreditLimit] = useState(amountText(customer?.credit_limit_cents));
  const [category, setCategory] = useState(customer?.category ?? NO_CATEGORY);
  const [contact, setContact] = useState<Contact>({ phone: customer?.phone ?? '', email: customer?.email ?? '', address: customer?.address ?? '' });
  const [taxNumber, setTaxNumber] = useState(customer?.tax_number ?? '');
  const [salesTaxNumber, setSalesTaxNumber] = useState(customer?.sales_tax_number ?? '');
  const [taxStatus, setTaxStatus] = useState<TaxChoice>(customer?.filer_status ?? 'auto');
  const [errors, setErrors] = useState<{ opening?: string; creditLimit?: string }>({});

  useEffect(() => {
    void fetchRegions();
  }, [fetchRegions]);
  const resolveRegion = async (): Promise<string | null> => {
    const text = region.text.trim();
    if (region.item && !isNewItem(region.item)) return region.item.id;
    if (!text) return null;
    return regionNamed(regions, text)?.id ?? findOrCreateRegion(text);
  };

  const save = async () => {
    const openingAmount = readAmount(opening);
    const limit = readAmount(creditLimit);
    const next: typeof errors = {};
    if (mode === 'add') next.opening = openingProblem(openingAmount, 'customers', t);
    if (limit.invalid) next.creditLimit = amountProblemText(limit, t);
    setErrors(next);
    form.setError(null);
    if (next.opening || next.creditLimit) return;
    const name = form.name.trim();
    await form.save(async () => {
      const regionId = await resolveRegion();
      const fields: CustomerChanges = {
        name,
        ...contact,
        region_id: regionId,
        credit_limit_cents: limit.cents,
        category: category === NO_CATEGORY ? null : category,
      };
      if (taxation.enabled) {
        Object.assign(fields, { tax_number: taxNumber, sales_tax_number: salesTaxNumber, filer_status: taxStatus === 'auto' ? null : taxStatus });
      }
      if (mode === 'edit' && customer) await editCustomer(customer.id, fields, userId);
      else await addCustomer({ ...fields, name, initial_balance_cents: openingAmount.cents ?? 0, user_id: userId });
    }, (err) => partyErrorText(err, t, 'customer'));
  };

  const worked = effectiveFilerStatus({ tax_number: taxNumber, sales_tax_number: salesTaxNumber });

  return (
    <PartyFormShell
      mode={mode}
      section="customers"
      dialog="customer-form"
      className="sm:max-w-lg"
      scrollFields
      saveLabel="customers.save"
      form={form}
      onSave={() => void save()}
      onClose={onClose}
    >
      <NameField id={`${ids}-name`} section="customers" form={form} />
      <Field>
        <FieldLabel htmlFor={`${ids}-region`}>{t('customers.regionLabel')}</FieldLabel>
        <RegionBox id={`${ids}-region`} regions={regions} value={region} onChange={setRegion} />
        {isNewItem(region.item) || (region.text.trim() && !region.item && !regionNamed(regions, region.text)) ? (
          <FieldDescription>{t('customers.newRegionHint')}</FieldDescription>
        ) : null}
      </Field>
      {mode === 'add' && (
        <OpeningField
          id={`${ids}-opening`}
          section="customers"
          value={opening}
          error={errors.opening}
          onChange={(text) => {
            setOpening(text);
            setErrors((x) => ({ ...x, opening: undefined }));
          }}
        />
      )}
      <Field data-invalid={errors.creditLimit ? true : undefined}>
        <FieldLabel htmlFor={`${ids}-limit`}>{t('customers.creditLimitLabel')}</FieldLabel>
        <Input
          id={`${ids}-limit`}
          inputMode="decimal"
          value={creditLimit}
          aria-invalid={errors.creditLimit ? true : undefined}
          onChange={(e) => {
            setCreditLimit(e.target.value);
            setErrors((x) => ({ ...x, creditLimit: undefined }));
          }}
        />
        {errors.creditLimit ? <FieldError>{errors.creditLimit}</FieldError> : null}
      </Field>
      <Field>
        <FieldLabel htmlFor={`${ids}-category`}>{t('customers.categoryLabel')}</FieldLabel>
        <Select value={category} onValueChange={setCategory}>
          <SelectTrigger id={`${ids}-category`} className="w-full">
            <SelectValue placeholder={t('customers.categoryPlaceholder')} />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value={NO_CATEGORY}>{t('customers.categoryNone')}</SelectItem>
            {CUSTOMER_CATEGORIES.map((c) => (
              <SelectItem key={c.value} value={c.value}>
                {t(c.label)}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </Field>
      <ContactFields
        prefix={ids}
        section="customers"
        value={contact}
        onChange={(change) => {
          setContact((c) => ({ ...c, ...change }));
        }}
      />
      {taxation.enabled && (
        <>
          <Field>
            <FieldLabel htmlFor={`${ids}-ntn`}>{taxation.taxNumberLabel}</FieldLabel>
            <Input id={`${ids}-ntn`} value={taxNumber} onChange={(e) => { setTaxNumber(e.target.value); }} />
          </Field>
          <Field>
            <FieldLabel htmlFor={`${ids}-strn`}>{taxation.salesTaxNumberLabel}</FieldLabel>
            <Input id={`${ids}-strn`} value={salesTaxNumber} onChange={(e) => { setSalesTaxNumber(e.target.value); }} />
          </Field>
          <Field>
            <FieldLabel htmlFor={`${ids}-status`}>{t('customers.taxStatusLabel')}</FieldLabel>
            <Select value={taxStatus} onValueChange={(v) => { setTaxStatus(v as TaxChoice); }}>
              <SelectTrigger id={`${ids}-status`} className="w-full">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="auto">{t('customers.taxStatusAuto')}</SelectItem>
                <SelectItem value="filer">{t('taxation.filer')}</SelectItem>
                <SelectItem value="non_filer">{t('taxation.nonFiler')}</SelectItem>
              </SelectContent>
            </Select>
            {taxStatus === 'auto' ? (
              <FieldDescription>
                {t(worked === 'filer' ? 'taxation.filer' : 'taxation.nonFiler')} · {t('customers.taxStatusAutoHint')}
              </FieldDescription>
            ) : null}
          </Field>
        </>
      )}
    </PartyFormShell>
  );
}
