import { describe, expect, it } from 'vitest';
import { loadCatalogue } from '../i18n/catalogues';
import {
  addDaysToYmd,
  addSecondsUTC,
  daysBetweenYmd,
  dbNowUTC,
  dbTimeToLocalYmd,
  dbTimeToMs,
  formatDate,
  formatDisplayDate,
  formatDisplayDateLong,
  formatDisplayDateTime,
  formatDisplayDateTimeLong,
  formatDisplayMonthYear,
  formatDisplayTime,
  formatDisplayTimePrecise,
  elapsedSince,
  formatDurationSince,
  formatWeekdayShort,
  getCurrentDate,
  getCurrentDateTime,
  getCurrentDateTimeUTC,
  localDayEndUtc,
  localDayStartUtc,
  parseLocalDate,
  parseTimeValue,
  timeAgo,
} from './dates';

// Tests run in Asia/Karachi (UTC+5, no daylight saving).
const NOW = new Date('2024-03-10T12:00:00Z');

describe('reading time values', () => {
  it.each([
    ['a database time as UTC', '2024-03-01 21:30:00', Date.UTC(2024, 2, 1, 21, 30)],
    ['an ISO time with Z', '2024-03-01T21:30:00Z', Date.UTC(2024, 2, 1, 21, 30)],
    ['an ISO time with an offset', '2024-03-02T02:30:00+05:00', Date.UTC(2024, 2, 1, 21, 30)],
    ['a plain date as local midnight', '2024-03-01', Date.UTC(2024, 1, 29, 19, 0)],
    ['milliseconds', 1709328600000, 1709328600000],
  ])('%s', (_case, value, ms) => {
    expect(parseTimeValue(value)?.getTime()).toBe(ms);
  });

  it.each([[null], [undefined], [''], ['not a date'], [NaN], ['2024-02-31']])('gives no date for %s', (value) => {
    expect(parseTimeValue(value)).toBeNull();
  });
});

describe('display formats', () => {
  it('shows a late-evening UTC time on the next local day', () => {
    expect(formatDisplayDate('2024-03-01 21:30:00')).toBe('02/03/2024');
    expect(formatDisplayTime('2024-03-01 21:30:00')).toBe('02:30 AM');
    expect(formatDisplayTimePrecise('2024-03-01 21:30:05')).toBe('02:30:05');
    expect(formatDisplayDateTime('2024-03-01 21:30:00')).toBe('02/03/2024 02:30 AM');
  });

  it('shows a plain date as that date', () => {
    expect(formatDisplayDate('2024-03-01')).toBe('01/03/2024');
    expect(dbTimeToLocalYmd('2024-03-01')).toBe('2024-03-01');
  });

  it.each([
    ['en', 'March 2, 2024'],
    ['ur-Latn', '2 March 2024'],
  ])('writes the long date in the %s formatting locale', (locale, expected) => {
    expect(formatDisplayDateLong('2024-03-01 21:30:00', locale)).toBe(expected);
    expect(formatDisplayDateTimeLong('2024-03-01 21:30:00', locale)).toBe(`${expected}, 02:30 AM`);
  });

  // UTC times, shown in Asia/Karachi (UTC+5): a morning, noon, the afternoon and the minute before midnight.
  it.each([
    ['en', '2024-03-01 04:05:00', '09:05 AM'],
    ['en', '2024-03-01 07:05:00', '12:05 PM'],
    ['en', '2024-03-01 18:59:00', '11:59 PM'],
    ['ur-Latn', '2024-03-01 04:05:00', '09:05 AM'],
    ['ur-Latn', '2024-03-01 10:30:00', '03:30 PM'],
    ['ur', '2024-03-01 04:05:00', '09:05 قبل دوپہر'],
    ['ur', '2024-03-01 07:05:00', '12:05 بعد دوپہر'],
    ['ur', '2024-03-01 19:00:00', '12:00 قبل دوپہر'],
    ['ar', '2024-03-01 04:05:00', '09:05 ص'],
    ['ar', '2024-03-01 10:30:00', '03:30 م'],
  ])('writes the day period in %s: %s is %s', async (locale, value, time) => {
    await loadCatalogue(locale);
    expect(formatDisplayTime(value, locale)).toBe(time);
    expect(formatDisplayDateTime(value, locale)).toBe(`${formatDisplayDate(value)} ${time}`);
    expect(formatDisplayDateTimeLong(value, locale)).toBe(`${formatDisplayDateLong(value, locale)}, ${time}`);
  });

  it.each([
    ['2024-03-01 21:30:00', '03/24'],
    [' 2024-12-15 ', '12/24'],
  ])('month and year of %s', (value, expected) => {
    expect(formatDisplayMonthYear(value)).toBe(expected);
  });

  it('names the weekday in the formatting locale, and nothing for an invalid date', () => {
    expect(formatWeekdayShort('2024-03-01', 'en')).toBe('Fri');
    expect(formatWeekdayShort('2024-03-01', 'ar')).toBe(new Intl.DateTimeFormat('ar-AE', { weekday: 'short' }).format(new Date(2024, 2, 1)));
    expect(formatWeekdayShort('nope', 'en')).toBe('');
  });

  it.each([
    formatDisplayDate,
    formatDisplayTime,
    formatDisplayTimePrecise,
    formatDisplayDateTime,
    formatDisplayMonthYear,
    (v: string | null) => formatDisplayDateLong(v, 'en'),
  ])('shows "-" for an invalid value (%#)', (fn) => {
    expect(fn('garbage')).toBe('-');
    expect(fn(null)).toBe('-');
  });
});

describe('elapsed time', () => {
  it.each([
    [125 * 60_000, '2h 5m'],
    [45 * 60_000, '45m'],
    [-60_000, '0m'],
  ])('%d ms ago reads %s', (ago, text) => {
    expect(formatDurationSince(NOW.getTime() - ago, NOW)).toBe(text);
  });

  it.each([
    [125 * 60_000, { hours: 2, minutes: 5 }],
    [6 * 60_000, { hours: 0, minutes: 6 }],
    [-60_000, { hours: 0, minutes: 0 }],
  ])('%d ms ago is %j, for a screen to word', (ago, parts) => {
    expect(elapsedSince(NOW.getTime() - ago, NOW)).toEqual(parts);
  });

  it.each([
    [30_000, { n: 0, unit: 'now' }],
    [-5_000, { n: 0, unit: 'now' }],
    [5 * 60_000, { n: 5, unit: 'min' }],
    [90 * 60_000, { n: 1, unit: 'hour' }],
    [3 * 86_400_000, { n: 3, unit: 'day' }],
    [20 * 86_400_000, { n: 2, unit: 'week' }],
    [40 * 86_400_000, { n: 1, unit: 'month' }],
    [400 * 86_400_000, { n: 1, unit: 'year' }],
  ])('timeAgo of %d ms', (ago, expected) => {
    expect(timeAgo(NOW.getTime() - ago, NOW)).toEqual(expected);
  });

  it('answers null without a date', () => {
    expect(timeAgo(undefined, NOW)).toBeNull();
  });
});

describe('clock and arithmetic', () => {
  it('reads the injected clock', () => {
    const lateEvening = new Date('2024-03-01T21:30:00Z');
    expect(getCurrentDate(lateEvening)).toBe('2024-03-02');
    expect(getCurrentDateTime(lateEvening)).toBe('2024-03-01 21:30:00');
    expect(getCurrentDateTimeUTC(lateEvening)).toBe('2024-03-01 21:30:00');
    expect(dbNowUTC).toBe("strftime('%Y-%m-%d %H:%M:%S', 'now')");
  });

  it('maps a local day to its exact UTC interval', () => {
    expect(localDayStartUtc('2024-03-01')).toBe('2024-02-29 19:00:00');
    expect(localDayEndUtc('2024-03-01')).toBe('2024-03-01 19:00:00');
    expect(localDayStartUtc('bad')).toBe('');
  });

  it.each([
    ['2024-02-28', 2, '2024-03-01'],
    ['2024-03-01', -1, '2024-02-29'],
    ['2024-12-31', 1, '2025-01-01'],
  ])('%s plus %d days is %s', (ymd, n, expected) => {
    expect(addDaysToYmd(ymd, n)).toBe(expected);
  });

  it('counts calendar days between local dates', () => {
    expect(daysBetweenYmd('2024-02-28', '2024-03-01')).toBe(2);
    expect(daysBetweenYmd('2024-03-01', '2024-02-28')).toBe(-2);
    expect(daysBetweenYmd('x', '2024-03-01')).toBeNaN();
  });

  it('moves database times by seconds and converts them', () => {
    expect(addSecondsUTC('2024-03-01 23:59:30', 45)).toBe('2024-03-02 00:00:15');
    expect(addSecondsUTC('bad', 1)).toBe('');
    expect(dbTimeToMs('2024-03-01 00:00:00')).toBe(Date.UTC(2024, 2, 1));
    expect(dbTimeToMs('bad')).toBeNaN();
    expect(dbTimeToLocalYmd('bad')).toBe('');
    expect(formatDate(parseLocalDate('2024-03-01'))).toBe('2024-03-01');
    expect(formatDate(new Date(NaN))).toBe('');
  });
});
