/**
 * The customer editor (dialogs "customer-add" and "customer-edit"). On add
 * it asks for the opening balance: what the customer already owes, posted
 * as a balance increase that moves no money. A typed region that was not
 * picked is found or created when the form is saved.
 */
import { useEffect, useId, useState, type SyntheticEvent } from 'react';
import { useBusinessSettingsStore } from '../../access';
import { useAuthStore } from '../../auth/store';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Field, FieldDescription, FieldError, FieldGroup, FieldLabel, Input, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Textarea } from '../../ui/form';
import { PhoneInput } from '../../ui/phone-input';
import { isNewItem } from '../../ui/search-select';
import { CUSTOMER_CATEGORIES, effectiveFilerStatus } from '../categories';
import type { Customer, CustomerChanges } from '../customers';
import { useCustomerStore } from '../customerStore';
import { useRegionStore } from '../regionStore';
import { amountProblemText, amountText, readAmount, partyErrorText } from './formText';
import { RegionBox, regionChoiceOf, regionNamed, type RegionChoice } from './RegionBox';

export type PartyDialogMode = 'add' | 'edit';

export interface CustomerFormDialogProps {
  mode: PartyDialogMode;
  customerId?: string | null;
  onClose: () => void;
}

const NO_CATEGORY = 'none';
type TaxChoice = 'auto' | 'filer' | 'non_filer';

export function CustomerFormDialog({ mode, customerId, onClose }: CustomerFormDialogProps) {
  const listed = useCustomerStore((s) => (customerId ? s.customers.find((c) => c.id === customerId) : undefined));
  const ensureCustomerLoaded = useCustomerStore((s) => s.ensureCustomerLoaded);
  // A customer the store does not hold is read first; one that cannot be found closes the dialog.
  useEffect(() => {
    if (mode !== 'edit' || listed || !customerId) return;
    let live = true;
    void ensureCustomerLoaded(customerId).then((found) => {
      if (live && !found) onClose();
    });
    return () => {
      live = false;
    };
  }, [mode, listed, customerId, ensureCustomerLoaded, onClose]);
  if (mode === 'edit' && !listed) return null;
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

  const [name, setName] = useState(customer?.name ?? '');
  // Until the user touches it, the box shows the stored region (the regions may arrive after the form opened).
  const [regionEdit, setRegion] = useState<RegionChoice | null>(null);
  const region = regionEdit ?? regionChoiceOf(regions, customer?.region_id);
  const [opening, setOpening] = useState('');
  const [creditLimit, setCreditLimit] = useState(amountText(customer?.credit_limit_cents));
  const [category, setCategory] = useState(customer?.category ?? NO_CATEGORY);
  const [phone, setPhone] = useState(customer?.phone ?? '');
  const [email, setEmail] = useState(customer?.email ?? '');
  const [address, setAddress] = useState(customer?.address ?? '');
  const [taxNumber, setTaxNumber] = useState(customer?.tax_number ?? '');
  const [salesTaxNumber, setSalesTaxNumber] = useState(customer?.sales_tax_number ?? '');
  const [taxStatus, setTaxStatus] = useState<TaxChoice>(customer?.filer_status ?? 'auto');
  const [errors, setErrors] = useState<{ opening?: string; creditLimit?: string; form?: string }>({});
  const [busy, setBusy] = useState(false);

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
    if (mode === 'add' && (openingAmount.cents === null || openingAmount.invalid)) {
      next.opening = openingAmount.invalid ? amountProblemText(openingAmount, t) : t('customers.initialBalanceRequired');
    }
    if (limit.invalid) next.creditLimit = amountProblemText(limit, t);
    setErrors(next);
    if (next.opening || next.creditLimit) return;
    setBusy(true);
    try {
      const regionId = await resolveRegion();
      const fields: CustomerChanges = {
        name: name.trim(),
        phone,
        email,
        address,
        region_id: regionId,
        credit_limit_cents: limit.cents,
        category: category === NO_CATEGORY ? null : category,
      };
      if (taxation.enabled) {
        Object.assign(fields, { tax_number: taxNumber, sales_tax_number: salesTaxNumber, filer_status: taxStatus === 'auto' ? null : taxStatus });
      }
      if (mode === 'edit' && customer) await editCustomer(customer.id, fields, userId);
      else await addCustomer({ ...fields, name: name.trim(), initial_balance_cents: openingAmount.cents ?? 0, user_id: userId });
      onClose();
    } catch (err) {
      setErrors({ form: partyErrorText(err, t, 'customer') });
      setBusy(false);
    }
  };

  const submit = (event: SyntheticEvent) => {
    event.preventDefault();
    if (name.trim() && !busy) void save();
  };
  const worked = effectiveFilerStatus({ tax_number: taxNumber, sales_tax_number: salesTaxNumber });

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open && !busy) onClose();
      }}
    >
      <DialogContent className="sm:max-w-lg" data-dialog="customer-form">
        <form onSubmit={submit} className="grid gap-4" noValidate>
          <DialogHeader>
            <DialogTitle>{t(mode === 'add' ? 'customers.addTitle' : 'customers.editTitle')}</DialogTitle>
            <DialogDescription>{t(mode === 'add' ? 'customers.addDesc' : 'customers.editDesc')}</DialogDescription>
          </DialogHeader>
          <FieldGroup className="max-h-[65vh] overflow-y-auto">
            <Field>
              <FieldLabel htmlFor={`${ids}-name`}>{t('customers.nameCol')} *</FieldLabel>
              <Input
                id={`${ids}-name`}
                value={name}
                required
                autoFocus
                placeholder={t('customers.namePlaceholder')}
                onChange={(e) => {
                  setName(e.target.value);
                  setErrors((x) => ({ ...x, form: undefined }));
                }}
              />
            </Field>
            <Field>
              <FieldLabel htmlFor={`${ids}-region`}>{t('customers.regionLabel')}</FieldLabel>
              <RegionBox id={`${ids}-region`} regions={regions} value={region} onChange={setRegion} />
              {isNewItem(region.item) || (region.text.trim() && !region.item && !regionNamed(regions, region.text)) ? (
                <FieldDescription>{t('customers.newRegionHint')}</FieldDescription>
              ) : null}
            </Field>
            {mode === 'add' && (
              <Field data-invalid={errors.opening ? true : undefined}>
                <FieldLabel htmlFor={`${ids}-opening`}>{t('customers.initialBalanceLabel')} *</FieldLabel>
                <Input
                  id={`${ids}-opening`}
                  inputMode="decimal"
                  value={opening}
                  aria-invalid={errors.opening ? true : undefined}
                  placeholder={t('customers.initialBalancePlaceholder')}
                  onChange={(e) => {
                    setOpening(e.target.value);
                    setErrors((x) => ({ ...x, opening: undefined }));
                  }}
                />
                {errors.opening ? <FieldError>{errors.opening}</FieldError> : <FieldDescription>{t('customers.initialBalanceHint')}</FieldDescription>}
              </Field>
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
            <Field>
              <FieldLabel htmlFor={`${ids}-phone`}>{t('customers.phoneCol')}</FieldLabel>
              <PhoneInput id={`${ids}-phone`} value={phone} onChange={(e164) => { setPhone(e164); }} placeholder={t('customers.phonePlaceholder')} />
            </Field>
            <Field>
              <FieldLabel htmlFor={`${ids}-email`}>{t('customers.emailCol')}</FieldLabel>
              <Input id={`${ids}-email`} type="email" value={email} placeholder={t('customers.emailPlaceholder')} onChange={(e) => { setEmail(e.target.value); }} />
            </Field>
            <Field>
              <FieldLabel htmlFor={`${ids}-address`}>{t('customers.addressLabel')}</FieldLabel>
              <Textarea id={`${ids}-address`} rows={2} value={address} placeholder={t('customers.addressPlaceholder')} onChange={(e) => { setAddress(e.target.value); }} />
            </Field>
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
          </FieldGroup>
          {errors.form ? <FieldError>{errors.form}</FieldError> : null}
          <DialogFooter>
            <Button variant="outline" onClick={onClose} disabled={busy}>
              {t('common.cancel')}
            </Button>
            <Button type="submit" disabled={!name.trim() || busy}>
              {busy ? t('common.saving') : t('customers.save')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
