/**
 * The buyer sheet: who takes the goods of this bill. It offers people
 * served before while the cashier types a name, phone or identity number,
 * checks what the requirement asks for, and hands back the buyer (an area
 * typed by name is found or created on save).
 */
import { XIcon } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useBusinessSettingsStore } from '../../../access/businessSettingsStore';
import { catalogueToday } from '../../../catalogue/stockLevels';
import { useI18n, type Translator } from '../../../i18n';
import { mergeClassNames } from '../../../lib/classNames';
import { timeAgo } from '../../../lib/dates';
import { asciiDigits } from '../../../lib/digits';
import { RegionBox, regionNamed, type RegionChoice } from '../../../parties/screens/RegionBox';
import { useRegionStore } from '../../../parties/regionStore';
import { Button } from '../../../ui/Button';
import { DateField } from '../../../ui/DateField';
import { Sheet, SheetContent, SheetDescription, SheetFooter, SheetHeader, SheetTitle } from '../../../ui/dialog';
import { FieldError, Input, Label, Textarea } from '../../../ui/form';
import { PhoneInput } from '../../../ui/phone-input';
import { isNewItem } from '../../../ui/search-select';
import { buyerExtraField, formatCnic, idNumberLabel, type BuyerRecord, type SuggestedBuyer } from '../../../catalogue/buyer';
import {
  buyerFromForm,
  clearedForm,
  extendsDeadEnd,
  filterLatest,
  formFromBuyer,
  formFromSuggestion,
  formHasDetails,
  sameAsForm,
  SUGGESTION_DEBOUNCE_MS,
  SUGGESTION_ROWS,
  suggestionKey,
  validateBuyerForm,
  type BuyerForm,
  type BuyerFormField,
} from '../buyerForm';
import { findRecentBuyers, getLatestBuyers } from '../buyerQueries';
import type { BuyerRequirement } from '../buyerRequirement';

export interface BuyerSheetProps {
  open: boolean;
  buyer: Partial<BuyerRecord> | null;
  requirement: BuyerRequirement;
  title?: string;
  onSave: (buyer: BuyerRecord | null) => void;
  onClose: () => void;
}

type SuggestField = 'name' | 'phone' | 'cnic';

interface SuggestionList {
  field: SuggestField;
  heading: 'buyer.sheet.recentBuyers' | 'buyer.sheet.seenBefore';
  people: SuggestedBuyer[];
  query: string;
}

const LIST_MIN_WIDTH = 288;
const LIST_MAX_HEIGHT = 320;
const EDGE = 8;

/** The suggestion source of one opening of the sheet: latest buyers once, search answers cached by key. */
function useBuyerSuggestions() {
  const latest = useRef<Promise<SuggestedBuyer[]> | null>(null);
  const cache = useRef(new Map<string, SuggestedBuyer[]>());
  const deadEnds = useRef(new Set<string>());
  const asked = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const [list, setList] = useState<SuggestionList | null>(null);

  useEffect(
    () => () => {
      clearTimeout(timer.current);
    },
    [],
  );

  const latestBuyers = useCallback(() => {
    latest.current ??= getLatestBuyers(8).catch((err: unknown) => {
      console.warn('[buyer] latest buyers failed:', err);
      return [];
    });
    return latest.current;
  }, []);

  const close = useCallback(() => {
    clearTimeout(timer.current);
    asked.current += 1;
    setList(null);
  }, []);

  /** The field was focused or typed in: `query` is its text, `othersFilled` whether name, phone or identity number holds anything. */
  const ask = useCallback(
    (field: SuggestField, query: string, anyFilled: boolean) => {
      clearTimeout(timer.current);
      const n = ++asked.current;
      const q = query.trim();
      const show = (heading: SuggestionList['heading'], people: SuggestedBuyer[]) => {
        if (n === asked.current) setList({ field, heading, people, query: q });
      };
      if (q.length < 2) {
        if (!q && anyFilled) {
          setList(null);
          return;
        }
        void latestBuyers().then((people) => { show('buyer.sheet.recentBuyers', filterLatest(people, q)); });
        return;
      }
      const key = suggestionKey(q);
      const cached = cache.current.get(key);
      if (cached) {
        show('buyer.sheet.seenBefore', cached);
        return;
      }
      if (extendsDeadEnd(key, deadEnds.current)) {
        show('buyer.sheet.seenBefore', []);
        return;
      }
      timer.current = setTimeout(() => {
        void findRecentBuyers(q, 8)
          .catch((err: unknown) => {
            console.warn('[buyer] buyer search failed:', err);
            return null;
          })
          .then((people) => {
            if (people) {
              cache.current.set(key, people);
              if (!people.length) deadEnds.current.add(key);
            }
            show('buyer.sheet.seenBefore', people ?? []);
          });
      }, SUGGESTION_DEBOUNCE_MS);
    },
    [latestBuyers],
  );

  return { list, ask, close };
}

function agoText(at: string, t: Translator): string {
  const ago = timeAgo(at);
  if (!ago) return '';
  const suffix = {
    now: '',
    min: 'common.minsAgo',
    hour: 'common.hoursAgo',
    day: 'common.daysAgo',
    week: 'common.weeksAgo',
    month: 'common.monthsAgo',
    year: 'common.yearsAgo',
  } as const;
  return ago.unit === 'now' ? t('common.justNow') : `${String(ago.n)}${t(suffix[ago.unit])}`;
}

/** The text with the parts that match the query in bold. */
function Marked({ text, query }: { text: string; query: string }) {
  const parts = useMemo(() => {
    const q = query.trim().toLowerCase();
    if (!q) return [text];
    const lower = text.toLowerCase();
    const out: ReactNode[] = [];
    let from = 0;
    for (let at = lower.indexOf(q); at >= 0 && q; at = lower.indexOf(q, from)) {
      if (at > from) out.push(text.slice(from, at));
      out.push(<b key={at}>{text.slice(at, at + q.length)}</b>);
      from = at + q.length;
    }
    if (from < text.length) out.push(text.slice(from));
    return out;
  }, [text, query]);
  return <>{parts}</>;
}

function SuggestionRows({
  list,
  highlight,
  onPick,
  pk,
  regionNameOf,
  anchor,
}: {
  list: SuggestionList;
  highlight: number;
  onPick: (person: SuggestedBuyer) => void;
  pk: boolean;
  regionNameOf: (id: string) => string | undefined;
  anchor: () => HTMLElement | null | undefined;
}) {
  const { t } = useI18n();
  const listRef = useRef<HTMLDivElement>(null);
  // Under the field, or above it when there is more room there.
  useLayoutEffect(() => {
    const box = anchor()?.getBoundingClientRect();
    const el = listRef.current;
    if (!box || !el) return;
    const below = window.innerHeight - box.bottom - EDGE;
    el.dataset.above = String(below < LIST_MAX_HEIGHT && box.top - EDGE > below);
  }, [anchor, list]);
  const idText = (cnic: string | null | undefined) => (cnic ? (pk ? formatCnic(cnic) : cnic) : '');
  return (
    <div
      ref={listRef}
      role="listbox"
      data-buyer-suggestions={list.heading}
      className="absolute start-0 top-full z-50 mt-1 flex w-full flex-col overflow-y-auto rounded-xl border bg-popover p-1 text-popover-foreground shadow-lg data-[above=true]:top-auto data-[above=true]:bottom-full data-[above=true]:mt-0 data-[above=true]:mb-1"
      style={{ minWidth: LIST_MIN_WIDTH, maxHeight: LIST_MAX_HEIGHT, maxWidth: `calc(100vw - ${String(2 * EDGE)}px)` }}
      onMouseDown={(e) => {
        // Keeps the focus in the field while a row is clicked.
        e.preventDefault();
      }}
    >
      <div className="px-2 py-1 text-xs font-medium text-muted-foreground">{t(list.heading)}</div>
      {list.people.map((person, i) => {
        const title = [person.name, person.phone ?? '', idText(person.cnic)].find(Boolean) ?? '';
        const details = [person.name ? person.phone : '', idText(person.cnic), person.region_id ? regionNameOf(person.region_id) : '']
          .filter(Boolean)
          .join(' · ');
        return (
          <div
            key={`${person.order_no}-${String(i)}`}
            role="option"
            aria-selected={i === highlight}
            data-buyer-option={i}
            className={mergeClassNames('flex cursor-pointer items-center gap-2 rounded-lg px-2 py-1.5', i === highlight && 'bg-accent text-accent-foreground')}
            onClick={() => { onPick(person); }}
          >
            <span className="flex size-7 shrink-0 items-center justify-center rounded-full bg-muted text-xs font-semibold uppercase">
              {(title || '#').charAt(0)}
            </span>
            <span className="flex min-w-0 flex-1 flex-col">
              <span className="truncate text-sm" dir="auto">
                <Marked text={title} query={list.query} />
              </span>
              {details ? (
                <span className="truncate text-xs text-muted-foreground" dir="auto">
                  <Marked text={details} query={list.query} />
                </span>
              ) : null}
            </span>
            <span className="flex shrink-0 flex-col items-end text-xs text-muted-foreground">
              <span>{agoText(person.last_at, t)}</span>
              {person.times > 1 ? <span title={t('buyer.sheet.visits').replace('{n}', String(person.times))}>×{person.times}</span> : null}
            </span>
          </div>
        );
      })}
    </div>
  );
}

// Identity numbers are kept in ASCII digits, whatever keyboard typed them.
const digitsAndDash = (text: string) => asciiDigits(text).replace(/[^\d-]/g, '');
const lettersDigitsAndDash = (text: string) => asciiDigits(text).replace(/[^\p{L}\p{N}-]/gu, '');

export function BuyerSheet(props: BuyerSheetProps) {
  // Mounted only while open: each opening fills the form afresh and loads the latest buyers once.
  return props.open ? <BuyerSheetBody {...props} /> : null;
}

function BuyerSheetBody({ buyer, requirement, title, onSave, onClose }: BuyerSheetProps) {
  const { t } = useI18n();
  const country = useBusinessSettingsStore((s) => s.business?.country ?? null) ?? 'PK';
  const pk = country === 'PK';
  const regions = useRegionStore((s) => s.regions);
  const regionNameOf = useCallback((id: string) => regions.find((r) => r.id === id)?.name, [regions]);
  const [form, setForm] = useState<BuyerForm>(() => formFromBuyer(buyer, requirement, regionNameOf, catalogueToday()));
  // The area's name, once the regions are loaded.
  const regionName = form.regionId && !form.regionName ? (regionNameOf(form.regionId) ?? '') : form.regionName;
  const [errors, setErrors] = useState<Partial<Record<BuyerFormField, string>>>({});
  const [saving, setSaving] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const nameRef = useRef<HTMLInputElement>(null);
  const fieldBoxes = useRef<Partial<Record<SuggestField, HTMLDivElement | null>>>({});
  const { list, ask, close } = useBuyerSuggestions();

  useEffect(() => {
    void useRegionStore.getState().fetchRegions();
  }, []);

  const shown = useMemo(() => (list ? list.people.filter((p) => !sameAsForm(p, form)).slice(0, SUGGESTION_ROWS) : []), [list, form]);
  const listOpen = list !== null && shown.length > 0;
  const listKey = list ? `${list.field}|${list.query}|${String(shown.length)}` : '';
  const [lastListKey, setLastListKey] = useState(listKey);
  if (lastListKey !== listKey) {
    setLastListKey(listKey);
    setHighlight(0);
  }

  const anyFilled = (f: BuyerForm) => Boolean(f.name.trim() || f.phone.trim() || f.cnic.trim());

  const update = (change: Partial<BuyerForm>) => {
    setForm((f) => ({ ...f, ...change }));
    const touched = new Set(Object.keys(change).map((key) => (key === 'regionName' || key === 'regionId' ? 'region_id' : key)));
    setErrors((e) => Object.fromEntries(Object.entries(e).filter(([key]) => !touched.has(key))));
  };

  const typed = (field: SuggestField, value: string, query: string) => {
    const next = { ...form, [field]: value };
    update({ [field]: value });
    ask(field, query, anyFilled(next));
  };

  const focused = (field: SuggestField) => {
    if (!anyFilled(form)) ask(field, '', false);
  };

  const pick = (person: SuggestedBuyer) => {
    setForm((f) => formFromSuggestion(person, f, requirement, regionNameOf, catalogueToday()));
    setErrors({});
    close();
  };

  const onFieldKey = (event: KeyboardEvent<HTMLElement>) => {
    if (!listOpen) return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setHighlight((h) => (h + step + shown.length) % shown.length);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const person = shown[highlight];
      if (person) pick(person);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
    } else if (event.key === 'Tab') {
      close();
    }
  };

  // A press outside the field and its list closes the list.
  useEffect(() => {
    if (!listOpen) return;
    const onPress = (event: MouseEvent) => {
      const box = fieldBoxes.current[list.field];
      if (box && event.target instanceof Node && box.contains(event.target)) return;
      close();
    };
    document.addEventListener('mousedown', onPress, true);
    return () => {
      document.removeEventListener('mousedown', onPress, true);
    };
  }, [listOpen, list, close]);

  const save = async () => {
    const found = validateBuyerForm(form, requirement);
    setErrors(found);
    if (Object.keys(found).length) return;
    setSaving(true);
    let regionId = form.regionId;
    const newArea = form.regionName.trim();
    if (!regionId && newArea) {
      try {
        regionId = regionNamed(useRegionStore.getState().regions, newArea)?.id ?? (await useRegionStore.getState().findOrCreate(newArea));
      } catch (err) {
        console.warn('[buyer] area could not be saved:', err);
        setErrors({ region_id: 'buyer.required.region' });
        setSaving(false);
        return;
      }
    }
    setSaving(false);
    onSave(buyerFromForm(form, regionId));
    onClose();
  };

  const onSheetKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Enter' || event.defaultPrevented || event.shiftKey) return;
    if (event.target instanceof HTMLTextAreaElement || event.target instanceof HTMLButtonElement) return;
    event.preventDefault();
    void save();
  };

  const clear = () => {
    setForm(clearedForm(requirement, catalogueToday()));
    setErrors({});
    close();
    nameRef.current?.focus();
  };

  const fieldListed = (key: string) => requirement.required && requirement.fields.includes(key);
  const label = (text: string, required: boolean, htmlFor?: string) => (
    <Label htmlFor={htmlFor}>
      {text}
      {required ? <span className="text-destructive"> *</span> : null}
    </Label>
  );
  const errorOf = (key: BuyerFormField) => (errors[key] ? <FieldError>{t(errors[key])}</FieldError> : null);
  const suggestions = (field: SuggestField) =>
    listOpen && list.field === field ? (
      <SuggestionRows list={{ ...list, people: shown }} highlight={highlight} onPick={pick} pk={pk} regionNameOf={regionNameOf} anchor={() => fieldBoxes.current[field]} />
    ) : null;

  const heading = title ?? t(requirement.required ? 'buyer.sheet.titleRequired' : 'buyer.sheet.title');
  const subtitle = requirement.reasons.length
    ? requirement.reasons.map((r) => t(r.label)).join(', ')
    : t(requirement.fromSetting ? 'buyer.sheet.requiredBySetting' : 'buyer.sheet.subtitle');
  const regionChoice: RegionChoice = {
    item: form.regionId ? { id: form.regionId, name: regionName } : null,
    text: regionName,
  };
  const extras = [...requirement.extras, ...requirement.optionalExtras.filter((k) => !requirement.extras.includes(k))];
  const today = catalogueToday();

  return (
    <Sheet
      open
      onOpenChange={(next) => {
        if (!next && !saving) onClose();
      }}
    >
      <SheetContent
        side="right"
        className="w-full gap-0 sm:max-w-md"
        onKeyDown={onSheetKey}
        onOpenAutoFocus={(e) => {
          e.preventDefault();
          nameRef.current?.focus();
        }}
        data-buyer-sheet
      >
        <SheetHeader>
          <SheetTitle>{heading}</SheetTitle>
          <SheetDescription>{subtitle}</SheetDescription>
        </SheetHeader>
        <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-4 pb-4">
          <div className="flex flex-col gap-1.5">
            {label(t('buyer.fields.name'), true, 'buyer-name')}
            <div className="relative" ref={(el) => { fieldBoxes.current.name = el; }}>
              <Input
                id="buyer-name"
                ref={nameRef}
                dir="auto"
                value={form.name}
                placeholder={t('buyer.fields.namePlaceholder')}
                aria-invalid={errors.name ? true : undefined}
                onChange={(e) => { typed('name', e.target.value, e.target.value); }}
                onFocus={() => { focused('name'); }}
                onKeyDown={onFieldKey}
              />
              {suggestions('name')}
            </div>
            {errorOf('name')}
          </div>

          <div className="flex flex-col gap-1.5">
            {label(t('buyer.fields.phone'), fieldListed('phone'), 'buyer-phone')}
            <div className="relative" ref={(el) => { fieldBoxes.current.phone = el; }}>
              <PhoneInput
                id="buyer-phone"
                value={form.phone}
                quiet
                invalid={Boolean(errors.phone)}
                onChange={(e164, details) => { typed('phone', e164, details.national); }}
                onFocus={() => { focused('phone'); }}
                onKeyDown={onFieldKey}
              />
              {suggestions('phone')}
            </div>
            {errorOf('phone')}
          </div>

          <div className="flex flex-col gap-1.5">
            {label(t(idNumberLabel(country)), fieldListed('cnic'), 'buyer-cnic')}
            <div className="relative" ref={(el) => { fieldBoxes.current.cnic = el; }}>
              <Input
                id="buyer-cnic"
                dir="ltr"
                inputMode={pk ? 'numeric' : 'text'}
                placeholder={pk ? '35201-1234567-1' : undefined}
                value={form.cnic}
                aria-invalid={errors.cnic ? true : undefined}
                onChange={(e) => {
                  const value = pk ? digitsAndDash(e.target.value) : lettersDigitsAndDash(e.target.value);
                  typed('cnic', value, value);
                }}
                onFocus={() => { focused('cnic'); }}
                onBlur={() => {
                  if (pk && form.cnic) update({ cnic: formatCnic(form.cnic) });
                }}
                onKeyDown={onFieldKey}
              />
              {suggestions('cnic')}
            </div>
            {errorOf('cnic')}
          </div>

          <div className="flex flex-col gap-1.5">
            {label(t('buyer.fields.region'), fieldListed('region_id'))}
            <RegionBox
              regions={regions}
              value={regionChoice}
              onChange={(choice) => {
                const real = choice.item && !isNewItem(choice.item) ? choice.item.id : null;
                update({ regionId: real, regionName: choice.text });
              }}
            />
            {errorOf('region_id')}
          </div>

          <div className="flex flex-col gap-1.5">
            {label(t('buyer.fields.address'), fieldListed('address'), 'buyer-address')}
            <Textarea
              id="buyer-address"
              dir="auto"
              rows={2}
              value={form.address}
              aria-invalid={errors.address ? true : undefined}
              onChange={(e) => { update({ address: e.target.value }); }}
            />
            {errorOf('address')}
          </div>

          {extras.map((key) => {
            const def = buyerExtraField(key);
            const required = requirement.required && requirement.extras.includes(key);
            const id = `buyer-extra-${key}`;
            const value = form.extra[key] ?? '';
            const setExtra = (text: string) => {
              setForm((f) => ({ ...f, extra: { ...f.extra, [key]: text } }));
              setErrors((e) => {
                return Object.fromEntries(Object.entries(e).filter(([field]) => field !== `extra.${key}`));
              });
            };
            return (
              <div key={key} className="flex flex-col gap-1.5">
                {label(def ? t(def.label) : key, required, id)}
                {def?.kind === 'date' ? (
                  <div className="flex items-center gap-2">
                    <DateField id={id} max={today} value={value} onChange={setExtra} />
                    {!required && value ? (
                      <Button variant="ghost" size="icon-sm" aria-label={t('buyer.clearDate')} title={t('buyer.clearDate')} onClick={() => { setExtra(''); }}>
                        <XIcon />
                      </Button>
                    ) : null}
                  </div>
                ) : (
                  <Input id={id} dir="auto" value={value} onChange={(e) => { setExtra(e.target.value); }} />
                )}
                {errorOf(`extra.${key}`)}
              </div>
            );
          })}
        </div>
        <SheetFooter className="flex-row justify-end border-t">
          {formHasDetails(form) ? (
            <Button variant="ghost" onClick={clear}>
              {t('common.clear')}
            </Button>
          ) : null}
          <Button disabled={saving} onClick={() => void save()} data-buyer-save>
            {t('buyer.sheet.save')}
          </Button>
        </SheetFooter>
      </SheetContent>
    </Sheet>
  );
}

