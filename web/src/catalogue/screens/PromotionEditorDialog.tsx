/** A scheme from four questions — give what, on what, for whom, when — with a sentence saying what it will do. */
import { ChevronDownIcon } from 'lucide-react';
import { useEffect, useId, useMemo, useState } from 'react';
import { useI18n } from '../../i18n';
import { Button } from '../../ui/Button';
import { DateField } from '../../ui/DateField';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Input, SegmentedControl, Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import { describePromotion, usePromotionStore, WEEKDAY_KEYS, type Promotion } from '../promotions';
import { FormField, SwitchRow, failureText } from './parts';
import { applyTemplate, descriptionOf, formFromPromotion, HALF_HOUR_TIMES, PROMOTION_FORM_DEFAULTS, PROMOTION_TEMPLATES, promotionFormError, promotionInputOf, type Audience, type Channel, type PromotionForm, type Scope } from './promotionForm';
import { rowNames, useSchemeNames, type Choice } from './promotionNames';

const NONE = '__none__';

export function PromotionEditorDialog({ mode, id, onClose }: { mode: 'add' | 'edit'; id?: string | null; onClose: () => void }) {
  const { t } = useI18n();
  const row = usePromotionStore((s) => (id ? s.promotions.find((p) => p.id === id) : undefined));
  useEffect(() => {
    if (mode === 'edit' && !row) void usePromotionStore.getState().fetchPromotions(true);
  }, [mode, row]);
  if (mode === 'edit' && !row) {
    return (
      <Dialog open onOpenChange={(open) => { if (!open) onClose(); }}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('catalog.promotions.editTitle')}</DialogTitle>
            <DialogDescription>{t('common.loading')}</DialogDescription>
          </DialogHeader>
        </DialogContent>
      </Dialog>
    );
  }
  return <EditorForm key={row?.id ?? 'new'} mode={mode} row={row ?? null} onClose={onClose} />;
}

function PickOne({ choices, value, onChange, placeholder, label }: { choices: readonly Choice[]; value: string | null; onChange: (id: string | null) => void; placeholder: string; label: string }) {
  const chosen = choices.find((c) => c.id === value) ?? null;
  const [text, setText] = useState(chosen?.name ?? '');
  const items = useMemo<SuggestionItem[]>(() => choices.map((c) => ({ id: c.id, name: c.name, meta: c.meta })), [choices]);
  if (chosen && text === '' ) setText(chosen.name);
  return (
    <SearchSelect
      items={items}
      value={chosen ? { id: chosen.id, name: chosen.name } : null}
      inputValue={text}
      onInputChange={(next) => {
        setText(next);
        if (chosen && next !== chosen.name) onChange(null);
      }}
      onSelect={(item) => {
        onChange(item?.id ?? null);
        setText(item?.name ?? '');
      }}
      openOnEmpty
      placeholder={placeholder}
      aria-label={label}
    />
  );
}

function PickMany({ choices, values, onChange, placeholder, label }: { choices: readonly Choice[]; values: readonly string[]; onChange: (ids: string[]) => void; placeholder: string; label: string }) {
  const [text, setText] = useState('');
  const items = useMemo<SuggestionItem[]>(() => choices.map((c) => ({ id: c.id, name: c.name, meta: c.meta })), [choices]);
  const chosen = items.filter((i) => values.includes(i.id));
  return (
    <SearchSelect
      multiple
      items={items}
      values={chosen}
      onValuesChange={(list) => { onChange(list.map((i) => i.id)); }}
      inputValue={text}
      onInputChange={setText}
      openOnEmpty
      placeholder={placeholder}
      aria-label={label}
    />
  );
}

function EditorForm({ mode, row, onClose }: { mode: 'add' | 'edit'; row: Promotion | null; onClose: () => void }) {
  const { t } = useI18n();
  const id = useId();
  const names = useSchemeNames();
  const [form, setForm] = useState<PromotionForm>(() => (row ? formFromPromotion(row) : { ...PROMOTION_FORM_DEFAULTS, weekdays: [], audienceIds: [] }));
  const [advanced, setAdvanced] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const set = <K extends keyof PromotionForm>(key: K, value: PromotionForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
  };
  const error = promotionFormError(form);
  const sentence = describePromotion(
    descriptionOf(
      form,
      rowNames({ scope: form.scope, scope_id: form.scopeId, get_variant_id: form.getVariantId, audience: form.audience, audience_ids: form.audienceIds.join(',') }, names),
    ),
  );

  const save = async () => {
    if (error || busy) return;
    setBusy(true);
    setFailure(null);
    try {
      const input = promotionInputOf(form);
      const store = usePromotionStore.getState();
      if (mode === 'edit' && row) await store.updatePromotion(row.id, input);
      else await store.createPromotion(input);
      setBusy(false);
      onClose();
    } catch (err) {
      console.error('Failed to save scheme:', err);
      setFailure(failureText(err, t('common.somethingWentWrong')));
      setBusy(false);
    }
  };

  const scopes: { value: Scope; label: string }[] = [
    { value: 'all', label: t('catalog.promotions.scopeAll') },
    { value: 'category', label: t('catalog.promotions.scopeCategory') },
    { value: 'brand', label: t('catalog.promotions.scopeBrand') },
    { value: 'product', label: t('catalog.promotions.scopeProduct') },
    { value: 'variant', label: t('catalog.promotions.scopeVariant') },
  ];
  const audiences: { value: Audience; label: string }[] = [
    { value: 'all', label: t('catalog.promotions.audienceAll') },
    { value: 'region', label: t('catalog.promotions.audienceRegion') },
    { value: 'category', label: t('catalog.promotions.audienceCategory') },
    { value: 'group', label: t('catalog.promotions.audienceGroup') },
    { value: 'customer', label: t('catalog.promotions.audienceCustomer') },
  ];
  const channels: { value: Channel; label: string }[] = [
    { value: 'all', label: t('catalog.promotions.channelAll') },
    { value: 'pos', label: t('catalog.promotions.channelPos') },
    { value: 'b2b', label: t('catalog.promotions.channelB2b') },
  ];
  const time = (value: string, onChange: (v: string) => void, label: string) => (
    <Select value={value || NONE} onValueChange={(v) => { onChange(v === NONE ? '' : v); }}>
      <SelectTrigger aria-label={label}><SelectValue /></SelectTrigger>
      <SelectContent>
        <SelectItem value={NONE}>{t('catalog.promotions.anyTime')}</SelectItem>
        {HALF_HOUR_TIMES.map((h) => <SelectItem key={h.value} value={h.value}>{`${h.clock} ${t(h.period)}`}</SelectItem>)}
      </SelectContent>
    </Select>
  );
  const sectionClass = 'grid gap-3 rounded-lg border p-3';
  const maxDate = `${new Date().getFullYear() + 5}-12-31`;

  return (
    <Dialog open onOpenChange={(open) => { if (!open && !busy) onClose(); }}>
      <DialogContent className="sm:max-w-2xl" data-promotion-editor={mode}>
        <DialogHeader>
          <DialogTitle>{t(mode === 'add' ? 'catalog.promotions.addTitle' : 'catalog.promotions.editTitle')}</DialogTitle>
          <DialogDescription>{t('catalog.promotions.dialogDesc')}</DialogDescription>
        </DialogHeader>
        <form className="grid content-start gap-4 overflow-y-auto px-1 pb-1 sm:max-h-[70vh]" onSubmit={(e) => { e.preventDefault(); void save(); }}>
          <div className="rounded-lg bg-muted p-3 text-sm" data-preview>
            <p className="text-xs font-medium text-muted-foreground">{t('catalog.promotions.previewLabel')}</p>
            <p>{sentence}</p>
          </div>
          {mode === 'add' ? (
            <div className="flex flex-wrap gap-2">
              {PROMOTION_TEMPLATES.map((tpl) => (
                <Button key={tpl.key} type="button" variant="outline" size="sm" data-template={tpl.key} onClick={() => { setForm((f) => applyTemplate(f, tpl.key)); }}>
                  {t(tpl.label)}
                </Button>
              ))}
            </div>
          ) : null}
          <FormField label={t('catalog.promotions.nameLabel')} htmlFor={`${id}-name`}>
            <Input id={`${id}-name`} name="name" value={form.name} autoFocus placeholder={t('catalog.promotions.namePlaceholder')} onChange={(e) => { set('name', e.target.value); }} />
          </FormField>

          <section className={sectionClass} aria-label={t('catalog.promotions.giveTitle')}>
            <h3 className="font-medium">{t('catalog.promotions.giveTitle')}</h3>
            <SegmentedControl
              value={form.reward}
              onChange={(reward) => { setForm((f) => ({ ...f, reward, appliesTo: reward === 'bogo' ? 'line' : f.appliesTo })); }}
              options={[
                { value: 'bogo', label: t('catalog.promotions.rewardFree') },
                { value: 'percent', label: t('catalog.promotions.rewardPercent') },
                { value: 'fixed', label: t('catalog.promotions.rewardFixed') },
              ]}
            />
            {form.reward === 'bogo' ? (
              <div className="grid gap-3 sm:grid-cols-2">
                <FormField label={t('catalog.promotions.buyQtyLabel')} htmlFor={`${id}-buy`} hint={t('catalog.promotions.baseUnitsHint')}>
                  <Input id={`${id}-buy`} inputMode="decimal" value={form.buyQty} onChange={(e) => { set('buyQty', e.target.value); }} />
                </FormField>
                <FormField label={t('catalog.promotions.getQtyLabel')} htmlFor={`${id}-get`}>
                  <Input id={`${id}-get`} inputMode="decimal" value={form.getQty} onChange={(e) => { set('getQty', e.target.value); }} />
                </FormField>
                <FormField label={t('catalog.promotions.giftProductLabel')} className="sm:col-span-2">
                  <PickOne choices={names.variants} value={form.getVariantId} onChange={(v) => { set('getVariantId', v); }} placeholder={t('catalog.promotions.giftProductPlaceholder')} label={t('catalog.promotions.giftProductLabel')} />
                </FormField>
                <div className="sm:col-span-2">
                  <SwitchRow name="repeats" label={t('catalog.promotions.repeatsLabel')} description={t('catalog.promotions.repeatsHint')} checked={form.repeats} onChange={(on) => { set('repeats', on); }} />
                </div>
              </div>
            ) : (
              <div className="grid gap-3 sm:grid-cols-2">
                <FormField label={t(form.reward === 'percent' ? 'catalog.promotions.percentLabel' : 'catalog.promotions.amountLabel')} htmlFor={`${id}-amount`}>
                  <Input id={`${id}-amount`} name="amount" inputMode="decimal" value={form.amount} onChange={(e) => { set('amount', e.target.value); }} />
                </FormField>
                <FormField label={t('catalog.promotions.appliesToLabel')}>
                  <SegmentedControl
                    value={form.appliesTo}
                    onChange={(v) => { set('appliesTo', v); }}
                    options={[
                      { value: 'line', label: t('catalog.promotions.appliesLine') },
                      { value: 'bill', label: t('catalog.promotions.appliesBill') },
                    ]}
                  />
                </FormField>
                {form.appliesTo === 'bill' ? (
                  <FormField label={t('catalog.promotions.minOrderLabel')} htmlFor={`${id}-min-order`}>
                    <Input id={`${id}-min-order`} inputMode="decimal" value={form.minOrder} onChange={(e) => { set('minOrder', e.target.value); }} />
                  </FormField>
                ) : (
                  <FormField label={t('catalog.promotions.minQtyLabel')} htmlFor={`${id}-min-qty`}>
                    <Input id={`${id}-min-qty`} inputMode="decimal" value={form.minQty} onChange={(e) => { set('minQty', e.target.value); }} />
                  </FormField>
                )}
              </div>
            )}
          </section>

          <section className={sectionClass} aria-label={t('catalog.promotions.whatTitle')}>
            <h3 className="font-medium">{t('catalog.promotions.whatTitle')}</h3>
            <div className="grid gap-3 sm:grid-cols-2">
              <FormField label={t('catalog.promotions.scopeLabel')}>
                <Select value={form.scope} onValueChange={(v) => { setForm((f) => ({ ...f, scope: v as Scope, scopeId: null })); }}>
                  <SelectTrigger aria-label={t('catalog.promotions.scopeLabel')}><SelectValue /></SelectTrigger>
                  <SelectContent>{scopes.map((s) => <SelectItem key={s.value} value={s.value}>{s.label}</SelectItem>)}</SelectContent>
                </Select>
              </FormField>
              {form.scope !== 'all' ? (
                <FormField label={t('catalog.promotions.scopePickLabel')}>
                  <PickOne key={form.scope} choices={names.goods[form.scope]} value={form.scopeId} onChange={(v) => { set('scopeId', v); }} placeholder={t('catalog.promotions.scopePickPlaceholder')} label={t('catalog.promotions.scopePickLabel')} />
                </FormField>
              ) : null}
              <FormField label={t('catalog.promotions.channelLabel')} className="sm:col-span-2">
                <SegmentedControl value={form.channel} onChange={(v) => { set('channel', v); }} options={channels} />
              </FormField>
            </div>
          </section>

          <section className={sectionClass} aria-label={t('catalog.promotions.whoTitle')}>
            <h3 className="font-medium">{t('catalog.promotions.whoTitle')}</h3>
            <div className="grid gap-3 sm:grid-cols-2">
              <FormField label={t('catalog.promotions.audienceLabel')}>
                <Select value={form.audience} onValueChange={(v) => { setForm((f) => ({ ...f, audience: v as Audience, audienceIds: [] })); }}>
                  <SelectTrigger aria-label={t('catalog.promotions.audienceLabel')}><SelectValue /></SelectTrigger>
                  <SelectContent>{audiences.map((a) => <SelectItem key={a.value} value={a.value}>{a.label}</SelectItem>)}</SelectContent>
                </Select>
              </FormField>
              {form.audience !== 'all' ? (
                <FormField label={t('catalog.promotions.audiencePickLabel')} hint={t('catalog.promotions.audienceWalkInHint')}>
                  <PickMany key={form.audience} choices={names.people[form.audience]} values={form.audienceIds} onChange={(ids) => { set('audienceIds', ids); }} placeholder={t('catalog.promotions.audiencePickPlaceholder')} label={t('catalog.promotions.audiencePickLabel')} />
                </FormField>
              ) : null}
            </div>
          </section>

          <section className={sectionClass} aria-label={t('catalog.promotions.whenTitle')}>
            <h3 className="font-medium">{t('catalog.promotions.whenTitle')}</h3>
            <div className="grid gap-3 sm:grid-cols-2">
              <FormField label={t('catalog.promotions.validFromLabel')} htmlFor={`${id}-from`} hint={form.validFrom ? null : t('catalog.promotions.anyDate')}>
                <DateField id={`${id}-from`} clearable max={maxDate} value={form.validFrom} onChange={(v) => { set('validFrom', v); }} />
              </FormField>
              <FormField label={t('catalog.promotions.validUntilLabel')} htmlFor={`${id}-until`} hint={form.validUntil ? null : t('catalog.promotions.anyDate')}>
                <DateField id={`${id}-until`} clearable max={maxDate} value={form.validUntil} onChange={(v) => { set('validUntil', v); }} />
              </FormField>
              <FormField label={t('catalog.promotions.weekdaysLabel')} hint={t('catalog.promotions.weekdaysHint')} className="sm:col-span-2">
                <div className="flex flex-wrap gap-1" role="group" aria-label={t('catalog.promotions.weekdaysLabel')}>
                  {WEEKDAY_KEYS.map((key, day) => {
                    const on = form.weekdays.includes(day);
                    return (
                      <Button
                        key={key}
                        type="button"
                        size="sm"
                        variant={on ? 'default' : 'outline'}
                        aria-pressed={on}
                        onClick={() => { set('weekdays', on ? form.weekdays.filter((d) => d !== day) : [...form.weekdays, day]); }}
                      >
                        {t(`catalog.promotions.day.${key}`)}
                      </Button>
                    );
                  })}
                </div>
              </FormField>
              <FormField label={t('catalog.promotions.timeFromLabel')}>{time(form.timeFrom, (v) => { set('timeFrom', v); }, t('catalog.promotions.timeFromLabel'))}</FormField>
              <FormField label={t('catalog.promotions.timeToLabel')}>{time(form.timeTo, (v) => { set('timeTo', v); }, t('catalog.promotions.timeToLabel'))}</FormField>
            </div>
          </section>

          <section className="grid gap-3">
            <Button type="button" variant="ghost" className="justify-between" aria-expanded={advanced} onClick={() => { setAdvanced((v) => !v); }}>
              {t('catalog.promotions.advancedTitle')}
              <ChevronDownIcon className={advanced ? 'rotate-180' : ''} />
            </Button>
            {advanced ? (
              <div className="grid gap-3 sm:grid-cols-2">
                <FormField label={t('catalog.promotions.priorityLabel')} htmlFor={`${id}-priority`}>
                  <Input id={`${id}-priority`} inputMode="numeric" value={form.priority} onChange={(e) => { set('priority', e.target.value); }} />
                </FormField>
                <FormField label={t('catalog.promotions.codeLabel')} htmlFor={`${id}-code`}>
                  <Input id={`${id}-code`} value={form.code} placeholder={t('catalog.promotions.codePlaceholder')} onChange={(e) => { set('code', e.target.value.toUpperCase()); }} />
                </FormField>
                <SwitchRow name="stackable" label={t('catalog.promotions.stackableLabel')} description={t('catalog.promotions.stackableHint')} checked={form.stackable} onChange={(on) => { set('stackable', on); }} />
                <SwitchRow name="active" label={t('catalog.promotions.activeLabel')} description={t('catalog.promotions.activeHint')} checked={form.active} onChange={(on) => { set('active', on); }} />
                <p className="text-xs text-muted-foreground sm:col-span-2">{t('catalog.promotions.slabHint')}</p>
              </div>
            ) : null}
          </section>

          {error ? <p role="alert" className="text-sm text-destructive" data-form-error>{t(error)}</p> : null}
          {failure ? <p role="alert" className="text-sm text-destructive" data-save-failure>{failure}</p> : null}
          <DialogFooter>
            <Button type="button" variant="outline" onClick={onClose} disabled={busy}>{t('common.cancel')}</Button>
            <Button type="submit" disabled={!!error || busy} data-save>{busy ? t('common.saving') : t('common.save')}</Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
