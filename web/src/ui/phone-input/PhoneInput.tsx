import { ChevronDownIcon, ContactIcon } from 'lucide-react';
import { useId, useMemo, useRef, useState, type FocusEvent, type KeyboardEvent, type ReactNode } from 'react';
import { useI18n } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { asciiDigits } from '../../lib/digits';
import {
  countryPickerList,
  countrySearchFields,
  getPhoneCountry,
  isValidPhone,
  parsePhone,
  readTypedPhone,
  toE164,
  useDefaultPhoneCountry,
  type DialCountry,
  type ParsedPhone,
} from '../../phone';
import { Popover, PopoverContent, PopoverTrigger } from '../Popover';
import { MATCH_FLOOR, prepareQuery, scoreFields } from '../match/textMatch';

export interface PhoneDetails {
  country: string;
  national: string;
  e164: string;
  detected: boolean;
}

export interface PhoneInputProps {
  /** A number in international form, or a text as typed. */
  value: string | null | undefined;
  onChange: (e164: string, details: PhoneDetails) => void;
  placeholder?: string;
  /** A message of the caller's, shown instead of the field's own. */
  error?: ReactNode;
  /** The caller marks the number as invalid. */
  invalid?: boolean;
  /** No error line. */
  quiet?: boolean;
  disabled?: boolean;
  autoFocus?: boolean;
  onFocus?: (event: FocusEvent<HTMLInputElement>) => void;
  onBlur?: (event: FocusEvent<HTMLInputElement>) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLInputElement>) => void;
  /** The host's contact picker (mobile build): answers a phone number, or null. */
  pickContact?: () => Promise<string | null>;
  id?: string;
  className?: string;
  'aria-label'?: string;
}

// The flags are emoji, drawn in the bundled flag font (installed with the page's fonts), whatever the system has.
const FLAG_FONT = "font-['Twemoji_Country_Flags',ui-sans-serif,system-ui]";

function details(p: ParsedPhone): PhoneDetails {
  return { country: p.country.iso2, national: p.national, e164: p.e164, detected: p.detected };
}

function isInternationalStart(text: string): boolean {
  return text.startsWith('+') || text.startsWith('00');
}

interface Shown {
  iso2: string;
  /** What the field shows: the digits as typed, or an international start not yet complete. */
  text: string;
  /** The value this state reported or was built from. */
  from: string;
  /** The home country it was built with. */
  home: string;
}

function fromValue(value: string, home: DialCountry): Shown {
  const p = parsePhone(value, home.iso2);
  return { iso2: p.country.iso2, text: p.national, from: value, home: home.iso2 };
}

/** The telephone field: a country picker and the number, kept in international form. */
export function PhoneInput({
  value,
  onChange,
  placeholder,
  error,
  invalid = false,
  quiet = false,
  disabled = false,
  autoFocus,
  onFocus,
  onBlur,
  onKeyDown,
  pickContact,
  id,
  className,
  'aria-label': ariaLabel,
}: PhoneInputProps) {
  const { t } = useI18n();
  const home = useDefaultPhoneCountry();
  const errorId = useId();
  const inputRef = useRef<HTMLInputElement>(null);
  const current = value ?? '';
  const [shown, setShown] = useState<Shown>(() => fromValue(current, home));
  // A value set from outside (not the one this field reported) is read again;
  // so is an empty field when the home country arrives (the business loaded).
  if (shown.from !== current || (shown.home !== home.iso2 && shown.text === '')) setShown(fromValue(current, home));

  const country = getPhoneCountry(shown.iso2);

  const report = (next: Shown, parsed: ParsedPhone) => {
    setShown(next);
    onChange(parsed.e164, details(parsed));
  };

  const onType = (text: string) => {
    const trimmed = asciiDigits(text).trim();
    const parsed = readTypedPhone(trimmed, country.iso2);
    if (isInternationalStart(trimmed) && !parsed.detected) {
      // "+9" is on its way to a calling code: keep it as typed, nothing to report yet.
      const pending: ParsedPhone = { country, national: '', e164: '', detected: false };
      report({ iso2: country.iso2, text: trimmed, from: '', home: shown.home }, pending);
      return;
    }
    const digits = parsed.detected ? parsed.national : trimmed.replace(/\D/g, '');
    report({ iso2: parsed.country.iso2, text: digits, from: parsed.e164, home: shown.home }, parsed);
  };

  const chooseCountry = (next: DialCountry) => {
    const digits = isInternationalStart(shown.text) ? '' : shown.text;
    const e164 = toE164(next.iso2, digits);
    report({ iso2: next.iso2, text: digits, from: e164, home: shown.home }, { ...parsePhone(e164, next.iso2), country: next });
    inputRef.current?.focus();
  };

  const fromContacts = async () => {
    if (!pickContact) return;
    let picked: string | null = null;
    try {
      picked = await pickContact();
    } catch (err) {
      console.warn('[phone] contact picker failed:', err);
    }
    if (!picked) return;
    const parsed = parsePhone(picked, country.iso2);
    report({ iso2: parsed.country.iso2, text: parsed.national, from: parsed.e164, home: shown.home }, parsed);
  };

  const hasDigits = /\d/.test(shown.text) && !isInternationalStart(shown.text);
  const ownInvalid = hasDigits && !isValidPhone(toE164(country.iso2, shown.text), country.iso2);
  const message = quiet ? null : (error ?? (ownInvalid ? t('phone.invalid') : null));
  const marked = invalid || Boolean(error) || ownInvalid;

  return (
    <div data-slot="phone-input" className={mergeClassNames('flex flex-col gap-1.5', className)}>
      <div
        role="group"
        // A phone number reads left to right in every language, calling code first.
        dir="ltr"
        className={mergeClassNames(
          'flex h-9 w-full min-w-0 items-center rounded-md border border-input shadow-xs transition-[color,box-shadow]',
          'has-[input:focus-visible]:border-ring has-[input:focus-visible]:ring-[3px] has-[input:focus-visible]:ring-ring/50',
          marked && 'border-destructive',
          disabled && 'pointer-events-none opacity-50',
        )}
      >
        <CountryPicker home={home} current={country} disabled={disabled} onChoose={chooseCountry} />
        <input
          ref={inputRef}
          id={id}
          type="tel"
          inputMode="tel"
          autoComplete="off"
          autoFocus={autoFocus}
          disabled={disabled}
          aria-label={ariaLabel ?? placeholder ?? t('phone.numberPlaceholder')}
          aria-invalid={marked || undefined}
          aria-describedby={message ? errorId : undefined}
          placeholder={placeholder ?? t('phone.numberPlaceholder')}
          value={shown.text}
          className="h-full min-w-0 flex-1 bg-transparent px-2 text-base outline-none placeholder:text-muted-foreground md:text-sm"
          onChange={(event) => {
            onType(event.target.value);
          }}
          onFocus={onFocus}
          onBlur={onBlur}
          onKeyDown={onKeyDown}
        />
        {pickContact ? (
          <button
            type="button"
            className="me-1 inline-flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground"
            aria-label={t('phone.fromContacts')}
            title={t('phone.fromContacts')}
            onClick={() => {
              void fromContacts();
            }}
          >
            <ContactIcon className="size-4" />
          </button>
        ) : null}
      </div>
      {message ? (
        <p id={errorId} role="alert" className="text-xs text-destructive">
          {message}
        </p>
      ) : null}
    </div>
  );
}

function CountryPicker({
  home,
  current,
  disabled,
  onChoose,
}: {
  home: DialCountry;
  current: DialCountry;
  disabled: boolean;
  onChoose: (country: DialCountry) => void;
}) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');

  const countries = useMemo(() => {
    const q = prepareQuery(query);
    const ordered = countryPickerList(home.iso2, current.iso2);
    if (q.empty) return ordered;
    return ordered
      .map((country) => ({ country, score: scoreFields(countrySearchFields(country).map((value) => ({ value })), q) }))
      .filter((s) => s.score >= MATCH_FLOOR)
      .sort((a, b) => b.score - a.score)
      .map((s) => s.country);
  }, [query, home.iso2, current.iso2]);

  return (
    <Popover
      open={open}
      onOpenChange={(next) => {
        setOpen(next);
        if (!next) setQuery('');
      }}
    >
      <PopoverTrigger asChild>
        <button
          type="button"
          disabled={disabled}
          aria-label={`${t('phone.countryLabel')}: ${current.name}`}
          title={t('phone.countryLabel')}
          data-slot="phone-country"
          className="inline-flex h-full shrink-0 items-center gap-1 rounded-s-md border-e px-2 text-sm hover:bg-muted"
        >
          <span className={FLAG_FONT} aria-hidden>
            {current.flag}
          </span>
          <span className="font-mono text-xs tabular-nums" dir="ltr">
            +{current.dial}
          </span>
          <ChevronDownIcon className="size-3.5 opacity-50" />
        </button>
      </PopoverTrigger>
      <PopoverContent align="start" className="w-72 p-1">
        <input
          autoFocus
          value={query}
          placeholder={t('phone.searchCountry')}
          aria-label={t('phone.searchCountry')}
          autoComplete="off"
          className="h-8 w-full rounded-md border border-input bg-transparent px-2 text-sm outline-none"
          onChange={(event) => {
            setQuery(event.target.value);
          }}
        />
        <div role="listbox" aria-label={t('phone.countryLabel')} className="mt-1 flex max-h-64 flex-col overflow-y-auto">
          {countries.length === 0 ? (
            <div className="px-2 py-3 text-center text-sm text-muted-foreground">{t('common.noResults')}</div>
          ) : (
            countries.map((country) => (
              <button
                key={country.iso2}
                type="button"
                role="option"
                aria-selected={country.iso2 === current.iso2}
                className="flex items-center gap-2 rounded-sm px-2 py-1.5 text-start text-sm outline-none hover:bg-accent focus-visible:bg-accent aria-selected:font-semibold"
                onClick={() => {
                  setOpen(false);
                  setQuery('');
                  onChoose(country);
                }}
              >
                <span className={FLAG_FONT} aria-hidden>
                  {country.flag}
                </span>
                <span className="min-w-0 flex-1 truncate">{country.name}</span>
                <span className="font-mono text-xs text-muted-foreground tabular-nums" dir="ltr">
                  +{country.dial}
                </span>
              </button>
            ))
          )}
        </div>
      </PopoverContent>
    </Popover>
  );
}
