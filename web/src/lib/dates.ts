/**
 * How the system stores, parses and shows times. The database holds UTC
 * texts ("yyyy-MM-dd HH:mm:ss" without a zone mark); a user's date is a
 * local "yyyy-MM-dd" text; displays are "dd/MM/yyyy". Formatters never
 * throw: an invalid value gives "-", an empty text or null as documented.
 * Functions that read the clock take an optional `now` for tests.
 */
import { addDays, addSeconds, differenceInCalendarDays, format, isValid, subDays } from 'date-fns';
import { intlLocale } from '../i18n/document';
import { getCurrentLocale } from '../i18n/locale';
import { lookupMessage } from '../i18n/lookup';

export { addDays, subDays };

export type TimeValue = Date | number | string | null | undefined;
export type Clock = Date | number;

const YMD = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The SQL expression that stamps a row with the database's own UTC time. */
export const dbNowUTC = "strftime('%Y-%m-%d %H:%M:%S', 'now')";

function clockDate(now?: Clock): Date {
  return now === undefined ? new Date() : new Date(now);
}

function valid(d: Date): Date | null {
  return isValid(d) ? d : null;
}

/** A local date text to local midnight; an Invalid Date for anything else. */
export function parseLocalDate(ymd: string): Date {
  const m = YMD.exec(ymd.trim());
  if (!m) return new Date(NaN);
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(y, mo - 1, d);
  // Reject rolled-over dates such as 2024-02-31.
  return date.getFullYear() === y && date.getMonth() === mo - 1 && date.getDate() === d ? date : new Date(NaN);
}

/** The shared reading of a time value; null when there is no valid time. */
export function parseTimeValue(value: TimeValue): Date | null {
  if (value === null || value === undefined || value === '') return null;
  if (value instanceof Date) return valid(value);
  if (typeof value === 'number') return valid(new Date(value));
  const text = value.trim();
  if (!text) return null;
  if (text.endsWith('Z') || text.includes('+')) return valid(new Date(text));
  if (YMD.test(text)) return valid(parseLocalDate(text));
  return valid(new Date(`${text.replace(' ', 'T')}Z`));
}

/** A date as database time text (UTC). */
export function toDbTime(date: Date): string {
  return date.toISOString().slice(0, 19).replace('T', ' ');
}

export function getCurrentDate(now?: Clock): string {
  return format(clockDate(now), 'yyyy-MM-dd');
}

export function getCurrentDateTime(now?: Clock): string {
  return toDbTime(clockDate(now));
}

export function getCurrentDateTimeUTC(now?: Clock): string {
  return toDbTime(clockDate(now));
}

/** A database time moved by some seconds; an empty text when the time is invalid. */
export function addSecondsUTC(dbTime: string, seconds: number): string {
  const d = parseTimeValue(dbTime);
  return d && Number.isFinite(seconds) ? toDbTime(addSeconds(d, seconds)) : '';
}

export function dbTimeToMs(value: TimeValue): number {
  return parseTimeValue(value)?.getTime() ?? NaN;
}

export function dbTimeToLocalYmd(value: TimeValue): string {
  const d = parseTimeValue(value);
  return d ? format(d, 'yyyy-MM-dd') : '';
}

/** A date's local date text; an empty text when invalid. */
export function formatDate(date: Date): string {
  return isValid(date) ? format(date, 'yyyy-MM-dd') : '';
}

/** Local midnight of the day, as database time: the inclusive start of a date filter. */
export function localDayStartUtc(ymd: string): string {
  const d = parseLocalDate(ymd);
  return isValid(d) ? toDbTime(d) : '';
}

/** Local midnight of the next day, as database time: the exclusive end of a date filter. */
export function localDayEndUtc(ymd: string): string {
  const d = parseLocalDate(ymd);
  return isValid(d) ? toDbTime(addDays(d, 1)) : '';
}

export function addDaysToYmd(ymd: string, n: number): string {
  const d = parseLocalDate(ymd);
  return isValid(d) ? format(addDays(d, n), 'yyyy-MM-dd') : '';
}

/** Calendar days from a to b, negative when b is earlier; NaN when either is invalid. */
export function daysBetweenYmd(a: string, b: string): number {
  const da = parseLocalDate(a);
  const db = parseLocalDate(b);
  return isValid(da) && isValid(db) ? differenceInCalendarDays(db, da) : NaN;
}

export function formatDisplayDate(value: TimeValue): string {
  const d = parseTimeValue(value);
  return d ? format(d, 'dd/MM/yyyy') : '-';
}

const TIME_12H_FORMAT = new Intl.DateTimeFormat('en-US', { hour: '2-digit', minute: '2-digit', hour12: true });

/**
 * 12-hour time: the hour and minute in the en-US form ("02:30"), then the
 * day period in the language's own word from the catalogue ("AM", "قبل
 * دوپہر", "ص"), after a plain blank (newer ICU versions put a narrow
 * no-break space there; receipts and exports want a plain one).
 */
const TIME_12H = {
  format(d: Date, locale: string = getCurrentLocale()): string {
    const parts = TIME_12H_FORMAT.formatToParts(d);
    const part = (type: Intl.DateTimeFormatPartTypes) => parts.find((p) => p.type === type)?.value ?? '';
    return `${part('hour')}:${part('minute')} ${lookupMessage(d.getHours() < 12 ? 'common.time.am' : 'common.time.pm', locale)}`;
  },
};

/**
 * 12-hour time ("02:30 AM"), its day period in the interface's language.
 * Screens show it (and the date-times below) isolated in a `<bdi>`, never in a
 * left-to-right box: in Urdu and Arabic the day period is a right-to-left
 * word, and only in the text's own direction does it read after the time.
 */
export function formatDisplayTime(value: TimeValue, locale: string = getCurrentLocale()): string {
  const d = parseTimeValue(value);
  return d ? TIME_12H.format(d, locale) : '-';
}

export function formatDisplayTimePrecise(value: TimeValue): string {
  const d = parseTimeValue(value);
  return d ? format(d, 'HH:mm:ss') : '-';
}

export function formatDisplayDateTime(value: TimeValue, locale: string = getCurrentLocale()): string {
  const d = parseTimeValue(value);
  return d ? `${format(d, 'dd/MM/yyyy')} ${TIME_12H.format(d, locale)}` : '-';
}

/** Day, full month name and year in the interface's formatting locale. */
export function formatDisplayDateLong(value: TimeValue, locale: string = getCurrentLocale()): string {
  const d = parseTimeValue(value);
  if (!d) return '-';
  try {
    return new Intl.DateTimeFormat(intlLocale(locale), { day: 'numeric', month: 'long', year: 'numeric' }).format(d);
  } catch {
    return format(d, 'dd/MM/yyyy');
  }
}

export function formatDisplayDateTimeLong(value: TimeValue, locale: string = getCurrentLocale()): string {
  const d = parseTimeValue(value);
  return d ? `${formatDisplayDateLong(d, locale)}, ${TIME_12H.format(d, locale)}` : '-';
}

export function formatDisplayMonthYear(value: TimeValue): string {
  const d = parseTimeValue(typeof value === 'string' ? value.trim() : value);
  return d ? format(d, 'MM/yy') : '-';
}

/** The short weekday name of a local date text; an empty text when invalid. */
export function formatWeekdayShort(ymd: string, locale: string = getCurrentLocale()): string {
  const d = parseLocalDate(ymd);
  if (!isValid(d)) return '';
  try {
    return new Intl.DateTimeFormat(intlLocale(locale), { weekday: 'short' }).format(d);
  } catch {
    return '';
  }
}

/**
 * Elapsed time until now in whole hours and the minutes left over; 0 and 0 for
 * a time in the future, null for a value that is no time. Screens word it in
 * the reader's language.
 */
export function elapsedSince(value: TimeValue, now?: Clock): { hours: number; minutes: number } | null {
  const d = parseTimeValue(value);
  if (!d) return null;
  const total = Math.max(0, Math.floor((clockDate(now).getTime() - d.getTime()) / 60_000));
  return { hours: Math.floor(total / 60), minutes: total % 60 };
}

/** Elapsed time until now: "2h 5m", "45m"; "0m" for a time in the future. */
export function formatDurationSince(value: TimeValue, now?: Clock): string {
  const e = elapsedSince(value, now);
  if (!e) return '-';
  return e.hours >= 1 ? `${e.hours}h ${e.minutes}m` : `${e.minutes}m`;
}

export type TimeAgoUnit = 'now' | 'min' | 'hour' | 'day' | 'week' | 'month' | 'year';

/** How long ago, as a number and a unit; the caller words it. */
export function timeAgo(value: TimeValue, now?: Clock): { n: number; unit: TimeAgoUnit } | null {
  const d = parseTimeValue(value);
  if (!d) return null;
  const current = clockDate(now);
  const ms = current.getTime() - d.getTime();
  if (ms < 45_000) return { n: 0, unit: 'now' };
  const minutes = Math.floor(ms / 60_000);
  if (minutes < 60) return { n: minutes, unit: 'min' };
  const hours = Math.floor(ms / 3_600_000);
  if (hours < 24) return { n: hours, unit: 'hour' };
  const days = differenceInCalendarDays(current, d);
  if (days < 7) return { n: Math.max(1, days), unit: 'day' };
  if (days < 35) return { n: Math.floor(days / 7), unit: 'week' };
  if (days < 365) return { n: Math.max(1, Math.floor(days / 30)), unit: 'month' };
  return { n: Math.floor(days / 365), unit: 'year' };
}
