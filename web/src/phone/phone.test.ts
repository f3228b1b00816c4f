import { afterEach, describe, expect, it } from 'vitest';
import {
  countryByDialCode,
  countryByIso,
  countryPickerList,
  dialCodes,
  flagOf,
  formatPhone,
  getPhoneCountry,
  isValidPhone,
  nationalPart,
  parsePhone,
  phoneDigitsForStorage,
  phoneSearchVariants,
  readTypedPhone,
  setDefaultPhoneCountry,
  subscribeDefaultPhoneCountry,
  toE164,
} from '.';

afterEach(() => {
  setDefaultPhoneCountry(null);
});

describe('country table', () => {
  it('holds 237 countries sorted by name, each with its flag', () => {
    expect(dialCodes()).toHaveLength(237);
    const names = dialCodes().map((c) => c.name);
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b, 'en')));
    const pk = dialCodes().find((c) => c.iso2 === 'PK');
    expect(pk).toMatchObject({ dial: '92', name: 'Pakistan', flag: '\u{1F1F5}\u{1F1F0}' });
    expect(flagOf('ae')).toBe('\u{1F1E6}\u{1F1EA}');
  });

  it.each([
    ['PK', '92', 'Pakistan'],
    ['AE', '971', 'United Arab Emirates'],
    ['GB', '44', 'United Kingdom'],
    ['US', '1', 'United States'],
    ['IT', '39', 'Italy'],
    ['VA', '39', 'Vatican City'],
    ['XK', '383', 'Kosovo'],
  ])('%s has dial code %s and the name %s', (iso2, dial, name) => {
    expect(getPhoneCountry(iso2)).toMatchObject({ iso2, dial, name });
  });

  it('shares calling codes as the ITU list does', () => {
    const counts = new Map<string, number>();
    for (const c of dialCodes()) counts.set(c.dial, (counts.get(c.dial) ?? 0) + 1);
    const shared = Object.fromEntries([...counts].filter(([, n]) => n > 1));
    expect(shared).toEqual({ '1': 24, '44': 4, '590': 3, '7': 2, '39': 2, '212': 2, '262': 2 });
  });

  it.each([
    ['1', 'US'], ['7', 'RU'], ['39', 'IT'], ['44', 'GB'], ['212', 'MA'], ['262', 'RE'], ['590', 'GP'],
  ])('a number with code %s belongs to %s', (dial, iso2) => {
    expect(countryByDialCode(dial)?.iso2).toBe(iso2);
  });
});

describe('default country', () => {
  it.each(['pk', ' PK ', 'us', 'Gb', 'XX', 'EU', '', null, undefined])('takes %j as the table has it', (code) => {
    setDefaultPhoneCountry(code);
    expect(getPhoneCountry()).toBe(countryByIso(code) ?? countryByIso('PK'));
  });

  it('is Pakistan until set; an unknown code puts the fallback back', () => {
    expect(getPhoneCountry().iso2).toBe('PK');
    setDefaultPhoneCountry('ae');
    expect(getPhoneCountry().iso2).toBe('AE');
    expect(getPhoneCountry('gb').iso2).toBe('GB');
    expect(getPhoneCountry('ZZ').iso2).toBe('AE');
    setDefaultPhoneCountry('ZZ');
    expect(getPhoneCountry().iso2).toBe('PK');
  });

  it('tells subscribers only when it changes', () => {
    let calls = 0;
    const stop = subscribeDefaultPhoneCountry(() => {
      calls++;
    });
    setDefaultPhoneCountry('AE');
    setDefaultPhoneCountry('AE');
    setDefaultPhoneCountry('GB');
    stop();
    setDefaultPhoneCountry('PK');
    expect(calls).toBe(2);
  });
});

describe('parsePhone', () => {
  it.each([
    // text, country, iso2 of the result, national, e164, detected
    ['03001234567', 'PK', 'PK', '3001234567', '+923001234567', false],
    ['923001234567', 'PK', 'PK', '3001234567', '+923001234567', false],
    ['9230012345', 'PK', 'PK', '9230012345', '+929230012345', false],
    ['+44 20 7946 0000', 'PK', 'GB', '2079460000', '+442079460000', true],
    ['0044 20 7946 0000', 'PK', 'GB', '2079460000', '+442079460000', true],
    ['+44 020 7946 0000', 'PK', 'GB', '2079460000', '+442079460000', true],
    ['+1 242 555 0100', 'PK', 'US', '2425550100', '+12425550100', true],
    ['+39 06 1234 5678', 'PK', 'IT', '0612345678', '+390612345678', true],
    ['06 1234 5678', 'IT', 'IT', '0612345678', '+390612345678', false],
    ['06 1234 5678', 'VA', 'VA', '0612345678', '+390612345678', false],
    ['06 1234 5678', 'FR', 'FR', '612345678', '+33612345678', false],
    ['+999 123', 'AE', 'AE', '999123', '+971999123', false],
    ['  ', 'GB', 'GB', '', '', false],
    // Typed on an Urdu or Arabic keyboard.
    ['۰۳۰۰۱۲۳۴۵۶۷', 'PK', 'PK', '3001234567', '+923001234567', false],
    ['+٤٤ ٢٠ ٧٩٤٦ ٠٠٠٠', 'PK', 'GB', '2079460000', '+442079460000', true],
  ])('%s with %s', (text, iso2, country, national, e164, detected) => {
    expect(parsePhone(text, iso2)).toMatchObject({ country: { iso2: country }, national, e164, detected });
  });

  it('uses the default country when none is given', () => {
    setDefaultPhoneCountry('AE');
    expect(parsePhone('050 123 4567')).toMatchObject({ country: { iso2: 'AE' }, e164: '+971501234567' });
    expect(nationalPart('+92 300 1234567')).toBe('3001234567');
  });
});

describe('validity and storage form', () => {
  it.each([
    ['03001234567', 'PK', true, '923001234567'],
    ['123', 'PK', false, ''],
    ['1234', 'PK', true, '921234'],
    ['', 'PK', false, ''],
    // 2 + 13 = 15 digits: the ITU limit; one more is too long.
    ['+92 3001234567890', 'PK', true, '923001234567890'],
    ['+92 30012345678901', 'PK', false, ''],
  ])('%s with %s is valid: %s', (text, iso2, valid, stored) => {
    expect(isValidPhone(text, iso2)).toBe(valid);
    expect(phoneDigitsForStorage(text, iso2)).toBe(stored);
  });

  it('toE164 takes the digits of the chosen country', () => {
    expect(toE164('PK', '0300-1234567')).toBe('+923001234567');
    expect(toE164('IT', '06 1234')).toBe('+39061234');
    expect(toE164('PK', '000')).toBe('');
  });
});

describe('formatPhone', () => {
  it.each([
    ['03001234567', 'PK', '+92 300 1234567'],
    ['+44 20 7946 0000', 'PK', '+44 207 9460000'],
    ['+971 123456', 'PK', '+971 123456'],
    ['123', 'PK', '123'],
    ['+44 12', 'PK', '+44 12'],
    ['call me', 'PK', 'call me'],
    ['', 'PK', ''],
  ])('%s reads %s', (text, iso2, shown) => {
    expect(formatPhone(text, iso2)).toBe(shown);
  });
});

describe('phoneSearchVariants', () => {
  it('lists the typed digits, the international digits and the local form', () => {
    expect(phoneSearchVariants('0300 1234567')).toEqual(['03001234567', '923001234567']);
    expect(phoneSearchVariants('+92 300 1234567')).toEqual(['923001234567', '03001234567']);
    expect(phoneSearchVariants('+39 06 1234 5678')).toEqual(['390612345678', '0612345678']);
    expect(phoneSearchVariants('12')).toEqual(['12']);
    expect(phoneSearchVariants('none')).toEqual([]);
  });
});

describe('phone field typing', () => {
  it('switches the country for an international form and keeps it otherwise', () => {
    expect(readTypedPhone('+44 7911 123456', 'PK')).toMatchObject({ country: { iso2: 'GB' }, e164: '+447911123456' });
    expect(readTypedPhone('0300-1234567', 'PK')).toMatchObject({ country: { iso2: 'PK' }, e164: '+923001234567' });
    expect(readTypedPhone('', 'GB')).toMatchObject({ country: { iso2: 'GB' }, e164: '' });
  });

  it('orders the picker: home, current, then the rest by name', () => {
    const list = countryPickerList('PK', 'GB');
    expect(list.slice(0, 3).map((c) => c.iso2)).toEqual(['PK', 'GB', 'AF']);
    expect(list).toHaveLength(237);
    expect(countryPickerList('PK', 'pk').slice(0, 2).map((c) => c.iso2)).toEqual(['PK', 'AF']);
  });
});
