/**
 * The business profile (listed), and the two screens it opens: the business
 * details form and the business model. The logo button picks a picture,
 * shows it at once and stores it through the media service; a failed
 * upload puts the previous picture back.
 */
import { ArrowLeft, Building2, Check, Plus, Trash2, X } from 'lucide-react';
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import {
  BUSINESS_MODELS,
  BUSINESS_TYPE_GROUPS,
  CAPABILITY_GROUPS,
  classificationLabels,
  encodeClassification,
  explainCapability,
  overrideForSwitch,
  parseClassification,
  useBusinessSettingsStore,
  type Classification,
} from '../../../access';
import {
  getBusinessProfile,
  joinProfileValues,
  MAX_PROFILE_VALUES,
  splitProfileValues,
  updateBusinessClassification,
  updateBusinessDetails,
  type BusinessProfile,
} from '../../../access/businessProfile';
import { uploadBusinessLogo } from '../../../catalogue/businessLogo';
import { useI18n } from '../../../i18n';
import { mergeClassNames } from '../../../lib/classNames';
import type { MessageKey } from '../../../messages/types';
import { useToastStore } from '../../../ui/toasts';
import { formatPhone } from '../../../phone';
import { Button } from '../../../ui/Button';
import { Badge } from '../../../ui/display';
import { Field, FieldDescription, FieldError, FieldLabel, FieldLegend, FieldSet, Input, SettingsSection, Switch } from '../../../ui/form';
import { PhoneInput } from '../../../ui/phone-input';
import type { SectionValue } from '../../sections';
import { businessDetailsProblems, type BusinessDetailsForm } from '../../profileForm';
import { accessErrorKeyOf } from '../../staff';

interface Open { open: (section: SectionValue) => void }

function useProfile() {
  const [profile, setProfile] = useState<BusinessProfile | null | undefined>(undefined);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    getBusinessProfile()
      .then((p) => {
        if (live) setProfile(p);
      })
      .catch((err: unknown) => {
        console.error('[profile] Failed to load the business profile:', err);
        if (live) {
          setFailed(true);
          setProfile(null);
        }
      });
    return () => {
      live = false;
    };
  }, []);
  return { profile, failed };
}

function Tile({ label, lines }: { label: string; lines: string[] }) {
  return (
    <div className="rounded-lg border p-3">
      <div className="text-xs text-muted-foreground">{label}</div>
      {lines.length === 0 ? <div>—</div> : lines.map((line) => <div key={line} dir="auto" className="break-words">{line}</div>)}
    </div>
  );
}

function LogoButton({ logoUrl }: { logoUrl: string }) {
  const { t } = useI18n();
  const toast = useToastStore((s) => s.show);
  const input = useRef<HTMLInputElement>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const shown = preview ?? logoUrl;
  const pick = async (file: File | undefined) => {
    if (!file) return;
    const local = URL.createObjectURL(file);
    setPreview(local);
    setBusy(true);
    try {
      await uploadBusinessLogo(file);
    } catch (err) {
      console.error('[profile] logo upload failed:', err);
      const message = err instanceof Error ? err.message : String(err);
      const known = accessErrorKeyOf(err);
      toast(known ? t(known) : message, 'error');
    } finally {
      // The store now holds the stored logo, or still the previous one after a failure.
      setPreview(null);
      setBusy(false);
      URL.revokeObjectURL(local);
    }
  };
  return (
    <div className="flex flex-col items-center gap-1">
      <button
        type="button"
        className="flex size-20 items-center justify-center overflow-hidden rounded-xl border bg-muted hover:border-primary disabled:opacity-60"
        title={t('settings.license.clickToUploadLogo')}
        aria-label={t('settings.license.clickToUploadLogo')}
        disabled={busy}
        aria-busy={busy || undefined}
        data-logo-button
        data-logo={logoUrl ? 'set' : 'none'}
        onClick={() => input.current?.click()}
      >
        {shown ? <img src={shown} alt={t('settings.license.businessLogoAlt')} className="size-full object-contain" /> : <Building2 className="size-8 text-muted-foreground" />}
      </button>
      <span className="text-xs text-muted-foreground">{t('settings.license.clickToUploadLogo')}</span>
      <input
        ref={input}
        type="file"
        accept="image/png,image/jpeg,image/webp,image/gif,image/bmp"
        className="hidden"
        data-logo-input
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          void pick(file);
        }}
      />
    </div>
  );
}

export function ProfilePanel({ open }: Open) {
  const { t } = useI18n();
  const { profile } = useProfile();
  const logoUrl = useBusinessSettingsStore((s) => s.logoUrl);
  const iban = useBusinessSettingsStore((s) => s.iban);
  const taxation = useBusinessSettingsStore((s) => s.features.taxation);
  const classification = useBusinessSettingsStore((s) => s.classification);
  if (profile === undefined) return <p className="p-6 text-center text-muted-foreground">{t('settings.license.loadingProfile')}</p>;
  const { modelLabels, typeLabels } = classificationLabels(profile?.business_type ?? classification, (k) => t(k as MessageKey));
  return (
    <div className="grid gap-4" data-panel="profile">
      <SettingsSection title={t('settings.license.businessProfile')} icon={<Building2 />}>
        <div className="flex flex-wrap items-center gap-4">
          <LogoButton logoUrl={logoUrl} />
          <div className="min-w-0 flex-1">
            <div className="text-lg font-semibold" data-business-name dir="auto">
              {profile?.business_name.trim() ? profile.business_name : t('settings.license.notSpecified')}
            </div>
            <div className="mt-1 flex flex-wrap gap-1" role="group" aria-label={t('settings.license.identityType')} title={t('settings.license.identityDesc')} data-business-identity>
              {modelLabels.length + typeLabels.length === 0 ? <Badge variant="outline">{t('settings.license.genericRetail')}</Badge> : null}
              {modelLabels.map((l) => (
                <Badge key={l}>{l}</Badge>
              ))}
              {typeLabels.map((l) => (
                <Badge key={l} variant="outline">
                  {l}
                </Badge>
              ))}
            </div>
          </div>
          <div className="flex gap-2">
            <Button variant="outline" onClick={() => { open('business-details'); }} data-open="business-details">
              {t('settings.license.editDetails')}
            </Button>
            <Button variant="outline" onClick={() => { open('business-model'); }} data-open="business-model">
              {t('settings.license.businessModel')}
            </Button>
          </div>
        </div>
      </SettingsSection>
      <div className="grid gap-3 sm:grid-cols-2">
        <Tile label={t('settings.license.phone')} lines={splitProfileValues(profile?.business_phone).map((p) => formatPhone(p))} />
        <Tile label={t('settings.license.email')} lines={splitProfileValues(profile?.business_email)} />
        <Tile label={t('settings.license.address')} lines={profile?.business_address ? [profile.business_address] : []} />
        <Tile label={t('settings.license.iban')} lines={iban ? [iban] : []} />
      </div>
      <SettingsSection title={t('settings.license.registrationTitle')} description={t('settings.license.registrationDesc')}>
        <div className="grid gap-3 sm:grid-cols-2">
          <Tile label={t('settings.license.licenseNo')} lines={profile?.business_license_no ? [profile.business_license_no] : []} />
          <Tile label={t('settings.license.narcoticsLicenseNo')} lines={profile?.business_narcotics_license_no ? [profile.business_narcotics_license_no] : []} />
          <Tile label={taxation.taxNumberLabel} lines={profile?.business_tax_number ? [profile.business_tax_number] : []} />
          <Tile label={taxation.salesTaxNumberLabel} lines={profile?.business_sales_tax_number ? [profile.business_sales_tax_number] : []} />
        </div>
      </SettingsSection>
    </div>
  );
}

function BackToProfile({ open }: Open) {
  const { t } = useI18n();
  return (
    <button type="button" className="flex items-center gap-1 text-sm text-muted-foreground hover:text-foreground" onClick={() => { open('profile'); }}>
      <ArrowLeft className="size-4 rtl:rotate-180" /> {t('settings.license.businessProfile')}
    </button>
  );
}

function formOf(profile: BusinessProfile, iban: string, taxNumberLabel: string, salesTaxNumberLabel: string): BusinessDetailsForm {
  const phones = splitProfileValues(profile.business_phone);
  const emails = splitProfileValues(profile.business_email);
  return {
    businessName: profile.business_name,
    phones: phones.length ? phones : [''],
    emails: emails.length ? emails : [''],
    address: profile.business_address,
    iban,
    licenseNo: profile.business_license_no,
    narcoticsLicenseNo: profile.business_narcotics_license_no,
    taxNumberLabel,
    taxNumber: profile.business_tax_number,
    salesTaxNumberLabel,
    salesTaxNumber: profile.business_sales_tax_number,
  };
}

function MultiValues({
  label,
  values,
  onChange,
  render,
}: {
  label: string;
  values: string[];
  onChange: (values: string[]) => void;
  render: (value: string, set: (v: string) => void, index: number) => React.ReactNode;
}) {
  const { t } = useI18n();
  return (
    <Field>
      <FieldLabel>{label}</FieldLabel>
      {values.map((value, i) => (
        <div key={i} className="flex items-center gap-2">
          <div className="min-w-0 flex-1">{render(value, (v) => { onChange(values.map((old, j) => (j === i ? v : old))); }, i)}</div>
          {values.length > 1 ? (
            <Button variant="ghost" size="icon" aria-label={t('common.remove')} onClick={() => { onChange(values.filter((_, j) => j !== i)); }}>
              <Trash2 />
            </Button>
          ) : null}
        </div>
      ))}
      {values.length < MAX_PROFILE_VALUES ? (
        <Button variant="outline" size="sm" className="w-fit" onClick={() => { onChange([...values, '']); }}>
          <Plus /> {t('common.add')}
        </Button>
      ) : null}
    </Field>
  );
}

export function BusinessDetailsPanel({ open }: Open) {
  const { t } = useI18n();
  const { profile, failed } = useProfile();
  const store = useBusinessSettingsStore();
  if (profile === undefined) return <p className="p-6 text-center text-muted-foreground">{t('settings.license.loadingProfile')}</p>;
  if (failed || !profile) return <p className="p-6 text-center text-destructive">{t('common.somethingWentWrong')}</p>;
  const loaded = formOf(profile, store.iban, store.features.taxation.taxNumberLabel, store.features.taxation.salesTaxNumberLabel);
  return <BusinessDetailsForm loaded={loaded} showNarcotics={store.features.controlledItems.enabled || Boolean(profile.business_narcotics_license_no)} open={open} />;
}

function BusinessDetailsForm({ loaded, showNarcotics, open }: { loaded: BusinessDetailsForm; showNarcotics: boolean } & Open) {
  const { t } = useI18n();
  const ids = useId();
  const [form, setForm] = useState(loaded);
  const [busy, setBusy] = useState(false);
  // The catalogue text of the last failed save, or none.
  const [failure, setFailure] = useState<MessageKey | null>(null);
  const problems = businessDetailsProblems(form);
  const dirty = JSON.stringify(form) !== JSON.stringify(loaded);
  const set = <K extends keyof BusinessDetailsForm>(key: K, value: BusinessDetailsForm[K]) => { setForm((f) => ({ ...f, [key]: value })); };
  const text = (key: MessageKey | undefined) => (key ? t(key) : null);
  const save = async () => {
    if (busy || Object.keys(problems).length > 0) return;
    setBusy(true);
    setFailure(null);
    try {
      await useBusinessSettingsStore.getState().saveProfileSettings({
        iban: form.iban.trim(),
        taxation: { taxNumberLabel: form.taxNumberLabel.trim(), salesTaxNumberLabel: form.salesTaxNumberLabel.trim() },
      });
      await updateBusinessDetails({
        businessName: form.businessName.trim(),
        businessAddress: form.address.trim(),
        phone: joinProfileValues(form.phones),
        email: joinProfileValues(form.emails),
        licenseNo: form.licenseNo,
        narcoticsLicenseNo: form.narcoticsLicenseNo,
        taxNumber: form.taxNumber,
        salesTaxNumber: form.salesTaxNumber,
      });
      useToastStore.getState().show(t('settings.license.detailsSaved'), 'success');
      open('profile');
    } catch (err) {
      console.error('[profile] Saving the business details failed:', err);
      setFailure(accessErrorKeyOf(err) ?? 'common.somethingWentWrong');
      setBusy(false);
    }
  };
  const plain = (key: Exclude<keyof BusinessDetailsForm, 'phones' | 'emails'>, label: MessageKey, placeholder?: MessageKey, description?: MessageKey) => (
    <Field>
      <FieldLabel htmlFor={`${ids}-${key}`}>{t(label)}</FieldLabel>
      {description ? <FieldDescription>{t(description)}</FieldDescription> : null}
      <Input
        id={`${ids}-${key}`}
        value={form[key]}
        placeholder={placeholder ? t(placeholder) : undefined}
        aria-invalid={problems[key] ? true : undefined}
        onChange={(e) => { set(key, e.target.value); }}
      />
      {problems[key] ? <FieldError>{text(problems[key])}</FieldError> : null}
    </Field>
  );
  return (
    <form
      className="grid gap-4"
      data-panel="business-details"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <BackToProfile open={open} />
      <div>
        <h2 className="text-lg font-semibold">{t('settings.license.editTitle')}</h2>
        <p className="text-sm text-muted-foreground">{t('settings.license.editDesc')}</p>
      </div>
      {plain('businessName', 'settings.license.businessName', 'settings.license.businessNamePlaceholder')}
      <MultiValues
        label={t('settings.license.phone')}
        values={form.phones}
        onChange={(phones) => { set('phones', phones); }}
        render={(value, setValue, i) => <PhoneInput value={value} aria-label={`${t('settings.license.phone')} ${i + 1}`} onChange={(e164) => { setValue(e164); }} quiet />}
      />
      {problems.phones ? <FieldError>{text(problems.phones)}</FieldError> : null}
      <MultiValues
        label={t('settings.license.email')}
        values={form.emails}
        onChange={(emails) => { set('emails', emails); }}
        render={(value, setValue, i) => <Input type="email" aria-label={`${t('settings.license.email')} ${i + 1}`} value={value} onChange={(e) => { setValue(e.target.value); }} />}
      />
      {problems.emails ? <FieldError>{text(problems.emails)}</FieldError> : null}
      {plain('address', 'settings.license.address', 'settings.license.addressPlaceholder')}
      {plain('iban', 'settings.license.iban', 'settings.license.ibanPlaceholder')}
      {plain('licenseNo', 'settings.license.licenseNo', 'settings.license.licenseNoPlaceholder')}
      {showNarcotics ? plain('narcoticsLicenseNo', 'settings.license.narcoticsLicenseNo', 'settings.license.narcoticsLicenseNoPlaceholder') : null}
      <FieldSet className="grid gap-3 sm:grid-cols-2" data-tax-numbers>
        <FieldLegend className="sm:col-span-2">
          {t('settings.license.taxNumbers')}
          <span className="block text-xs font-normal text-muted-foreground">{t('settings.license.taxNumbersHelp')}</span>
        </FieldLegend>
        {plain('taxNumberLabel', 'settings.features.taxationTaxNumberLabel', undefined, 'settings.features.taxationTaxNumberLabelDesc')}
        <Field>
          <FieldLabel htmlFor={`${ids}-taxNumber`}>{form.taxNumberLabel || 'NTN'}</FieldLabel>
          <Input id={`${ids}-taxNumber`} value={form.taxNumber} onChange={(e) => { set('taxNumber', e.target.value); }} />
          {problems.taxNumber ? <FieldError>{text(problems.taxNumber)}</FieldError> : null}
        </Field>
        {plain('salesTaxNumberLabel', 'settings.features.taxationSalesTaxNumberLabel', undefined, 'settings.features.taxationSalesTaxNumberLabelDesc')}
        <Field>
          <FieldLabel htmlFor={`${ids}-salesTaxNumber`}>{form.salesTaxNumberLabel || 'STRN'}</FieldLabel>
          <Input id={`${ids}-salesTaxNumber`} value={form.salesTaxNumber} onChange={(e) => { set('salesTaxNumber', e.target.value); }} />
          {problems.salesTaxNumber ? <FieldError>{text(problems.salesTaxNumber)}</FieldError> : null}
        </Field>
      </FieldSet>
      {failure ? <FieldError>{t(failure)}</FieldError> : null}
      {dirty ? (
        <div className="flex items-center justify-between gap-2 rounded-lg border bg-muted/50 p-3 text-sm">
          <span>{t('settings.license.unsavedHint')}</span>
          <Button variant="ghost" size="sm" onClick={() => { setForm(loaded); }}>
            {t('common.undoChanges')}
          </Button>
        </div>
      ) : null}
      <Button type="submit" className="w-fit" disabled={!dirty || busy || Object.keys(problems).length > 0}>
        {busy ? t('common.saving') : t('settings.license.saveChanges')}
      </Button>
    </form>
  );
}

const SOURCE_BADGES: Readonly<Record<string, MessageKey>> = {
  forcedOn: 'businessModel.sourceForcedOn',
  forcedOff: 'businessModel.sourceForcedOff',
  model: 'businessModel.sourceFrom',
  fallback: 'businessModel.sourceFallback',
  unclassified: 'businessModel.sourceUnclassified',
  unclassifiedOff: 'businessModel.sourceUnclassifiedOff',
};

export function BusinessModelPanel({ open }: Open) {
  const { t } = useI18n();
  const stored = useBusinessSettingsStore((s) => s.classification);
  const overrides = useBusinessSettingsStore((s) => s.features.capabilities);
  const setOverride = (capability: string, value: boolean | null) => {
    useBusinessSettingsStore.getState().setCapabilityOverride(capability, value);
  };
  const [choice, setChoice] = useState<Classification>(() => parseClassification(stored));
  const [picking, setPicking] = useState(false);
  const [query, setQuery] = useState('');
  // The group the type list is narrowed to; null shows every group under its heading.
  const [group, setGroup] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The catalogue text of the last failed save, or none.
  const [failed, setFailed] = useState<MessageKey | null>(null);
  // A change of the stored classification (another device, a save) reloads the choice.
  const [seen, setSeen] = useState(stored);
  if (seen !== stored) {
    setSeen(stored);
    setChoice(parseClassification(stored));
  }
  const dirty = encodeClassification(choice) !== encodeClassification(parseClassification(stored));
  const toggle = (list: 'models' | 'types', value: string) => { setChoice((c) => ({ ...c, [list]: c[list].includes(value) ? c[list].filter((v) => v !== value) : [...c[list], value] })); };
  const q = query.trim().toLowerCase();
  const groups = useMemo(
    () =>
      BUSINESS_TYPE_GROUPS.map((g) => ({ ...g, types: g.types.filter((type) => !q || t(type.label as MessageKey).toLowerCase().includes(q)) })).filter(
        (g) => g.types.length > 0,
      ),
    [q, t],
  );
  const shownGroups = group ? groups.filter((g) => g.value === group) : groups;
  const typeLabel = useMemo(() => new Map(BUSINESS_TYPE_GROUPS.flatMap((g) => g.types.map((type) => [type.value, type.label as MessageKey] as const))), []);
  const chosenIn = (g: (typeof BUSINESS_TYPE_GROUPS)[number]) => g.types.filter((type) => choice.types.includes(type.value)).length;
  const save = async () => {
    setBusy(true);
    setFailed(null);
    try {
      await updateBusinessClassification(encodeClassification(choice));
    } catch (err) {
      console.error('[profile] Saving the business model failed:', err);
      setFailed(accessErrorKeyOf(err) ?? 'businessModel.saveFailed');
    } finally {
      setBusy(false);
    }
  };
  const hasOverrides = Object.keys(overrides).length > 0;
  // With no model the note names the screens that stay off, as their switches below show them.
  const offWithoutModel = CAPABILITY_GROUPS.flatMap((g) => g.capabilities).filter((cap) => !explainCapability(cap.key, encodeClassification(choice), overrides).enabled);
  return (
    <div className="grid gap-4" data-panel="business-model">
      <BackToProfile open={open} />
      <SettingsSection title={t('businessModel.title')} description={t('businessModel.subtitle')}>
        <div className="grid gap-2 sm:grid-cols-2">
          {BUSINESS_MODELS.map((m) => {
            const on = choice.models.includes(m.value);
            return (
              <button
                key={m.value}
                type="button"
                aria-pressed={on}
                data-model={m.value}
                onClick={() => { toggle('models', m.value); }}
                className={mergeClassNames('flex items-start gap-2 rounded-lg border p-3 text-start', on && 'border-primary bg-primary/5 ring-1 ring-primary')}
              >
                <Check className={mergeClassNames('mt-0.5 size-4 shrink-0', on ? 'text-primary' : 'text-transparent')} />
                <span>
                  <span className="block font-medium">{t(m.label as MessageKey)}</span>
                  <span className="block text-xs text-muted-foreground">{t(m.description as MessageKey)}</span>
                </span>
              </button>
            );
          })}
        </div>
        {choice.models.length === 0 ? (
          <p className="mt-2 rounded-md bg-muted px-3 py-2 text-sm text-muted-foreground" data-models-none data-no-model-note>
            {offWithoutModel.length === 0
              ? t('businessModel.nonePicked')
              : t('businessModel.nonePickedSomeOff').replace('{screens}', offWithoutModel.map((c) => t(c.label as MessageKey)).join(', '))}
          </p>
        ) : null}
        <div className="mt-4 flex items-center justify-between gap-2">
          <div>
            <div className="font-medium">{t('businessModel.typesTitle')}</div>
            <div className="text-xs text-muted-foreground">{t('businessModel.typesSubtitle')}</div>
            <div className="text-sm text-muted-foreground" data-types-count>
              {choice.types.length === 0 ? t('businessModel.noneSelected') : `${choice.types.length} ${t('businessModel.typesSelected')}`}
            </div>
          </div>
          <Button variant="outline" size="sm" onClick={() => { setPicking((p) => !p); }}>
            {picking ? t('common.done') : t('businessModel.typesEdit')}
          </Button>
        </div>
        {picking ? (
          <div className="mt-3 grid gap-3">
            <Input
              type="search"
              value={query}
              placeholder={t('businessModel.typesSearch')}
              aria-label={t('businessModel.typesSearch')}
              onChange={(e) => {
                setQuery(e.target.value);
                // A search looks through every group.
                setGroup(null);
              }}
            />
            <div className="flex flex-wrap gap-1.5" data-type-groups>
              {[null, ...BUSINESS_TYPE_GROUPS].map((g) => {
                const value = g?.value ?? null;
                const count = g ? chosenIn(g) : choice.types.length;
                return (
                  <button
                    key={value ?? 'all'}
                    type="button"
                    aria-pressed={group === value}
                    data-type-group={value ?? 'all'}
                    onClick={() => { setGroup(value); }}
                    className={mergeClassNames('rounded-md border px-2 py-0.5 text-xs', group === value && 'border-primary bg-primary/10 font-medium')}
                  >
                    {g ? t(g.label as MessageKey) : t('businessModel.typesAll')}
                    {count > 0 ? <span className="ms-1 tabular-nums text-muted-foreground">{count}</span> : null}
                  </button>
                );
              })}
            </div>
            <div className="flex flex-wrap items-center gap-1.5 text-xs" data-picked-types>
              <span className="text-muted-foreground">{t('businessModel.typesPicked')}:</span>
              {choice.types.length === 0 ? <span className="text-muted-foreground">{t('businessModel.typesNone')}</span> : null}
              {choice.types.map((value) => {
                const label = typeLabel.get(value);
                const name = label ? t(label) : value;
                return (
                  <span key={value} className="inline-flex items-center gap-1 rounded-full bg-primary px-2 py-0.5 text-primary-foreground" data-picked-type={value}>
                    {name}
                    <button type="button" aria-label={`${t('businessModel.typesRemove')} ${name}`} title={t('businessModel.typesRemove')} onClick={() => { toggle('types', value); }}>
                      <X className="size-3" />
                    </button>
                  </span>
                );
              })}
            </div>
            {shownGroups.length === 0 ? <p className="text-sm text-muted-foreground">{t('businessModel.typesNoMatch')}</p> : null}
            {shownGroups.map((g) => (
              <div key={g.value}>
                <div className="mb-1 text-xs font-medium text-muted-foreground">{t(g.label as MessageKey)}</div>
                <div className="flex flex-wrap gap-1.5">
                  {g.types.map((type) => {
                    const on = choice.types.includes(type.value);
                    return (
                      <button
                        key={type.value}
                        type="button"
                        aria-pressed={on}
                        data-type={type.value}
                        onClick={() => { toggle('types', type.value); }}
                        className={mergeClassNames('rounded-full border px-2.5 py-1 text-xs', on && 'border-primary bg-primary text-primary-foreground')}
                      >
                        {t(type.label as MessageKey)}
                      </button>
                    );
                  })}
                </div>
              </div>
            ))}
          </div>
        ) : null}
        {failed ? <FieldError className="mt-3">{t(failed)}</FieldError> : null}
        <div className="mt-4 flex flex-wrap items-center gap-2">
          <Button disabled={!dirty || busy} onClick={() => void save()} data-save-model>
            {busy ? t('common.saving') : t('settings.license.saveChanges')}
          </Button>
          {dirty ? (
            <>
              <span className="text-sm text-muted-foreground">{t('businessModel.unsavedHint')}</span>
              <Button variant="ghost" size="sm" onClick={() => { setChoice(parseClassification(stored)); }}>
                {t('common.undoChanges')}
              </Button>
            </>
          ) : null}
        </div>
      </SettingsSection>
      <SettingsSection
        title={t('businessModel.screensTitle')}
        description={t('businessModel.screensSubtitle')}
        action={
          hasOverrides ? (
            <Button variant="ghost" size="sm" onClick={() => { Object.keys(overrides).forEach((cap) => { setOverride(cap, null); }); }}>
              {t('businessModel.resetToModel')}
            </Button>
          ) : null
        }
        flush
      >
        {CAPABILITY_GROUPS.flatMap((g) => g.capabilities).map((cap) => {
          const why = explainCapability(cap.key, stored, overrides);
          const badge =
            why.source === 'override'
              ? why.enabled
                ? SOURCE_BADGES.forcedOn
                : SOURCE_BADGES.forcedOff
              : why.source === 'none'
                ? undefined
                : why.source === 'unclassified' && !why.enabled
                  ? SOURCE_BADGES.unclassifiedOff
                  : SOURCE_BADGES[why.source];
          const models = why.source === 'model' ? why.grantedBy.map((m) => t(`businessModels.${m}` as MessageKey)).join(', ') : '';
          return (
            <div key={cap.key} className="flex items-center gap-3 px-4 py-3" data-capability={cap.key}>
              <div className="min-w-0 flex-1">
                <div className="flex flex-wrap items-center gap-2 text-sm font-medium">
                  {t(cap.label as MessageKey)}
                  {badge ? <Badge variant="outline" data-capability-badge>{models ? `${t(badge)}: ${models}` : t(badge)}</Badge> : null}
                </div>
                <div className="text-xs text-muted-foreground">{t(cap.description as MessageKey)}</div>
              </div>
              <Switch
                aria-label={t(cap.label as MessageKey)}
                checked={why.enabled}
                onCheckedChange={(wanted) => { setOverride(cap.key, overrideForSwitch(cap.key, wanted, stored)); }}
              />
            </div>
          );
        })}
        <p className="px-4 pb-3 text-xs text-muted-foreground">{t('businessModel.hidingIsSafe')}</p>
      </SettingsSection>
    </div>
  );
}
