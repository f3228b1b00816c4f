/** The quick ranges of the date-range control, each ending today (or last month's last day). */
import { endOfMonth, format, startOfMonth, startOfYear, subMonths } from 'date-fns';
import type { MessageKey } from '../messages/types';
import { addDaysToYmd, parseLocalDate } from '../lib/dates';

/** Local calendar dates "YYYY-MM-DD", both inclusive. */
export interface DateRange {
  from: string;
  to: string;
}

export interface RangePreset {
  label: MessageKey;
  range: DateRange;
}

const ymd = (d: Date) => format(d, 'yyyy-MM-dd');

export function dateRangePresets(today: string): RangePreset[] {
  const now = parseLocalDate(today);
  const lastMonth = subMonths(startOfMonth(now), 1);
  return [
    { label: 'common.dateRange.today', range: { from: today, to: today } },
    { label: 'common.dateRange.yesterday', range: { from: addDaysToYmd(today, -1), to: addDaysToYmd(today, -1) } },
    { label: 'common.dateRange.last7', range: { from: addDaysToYmd(today, -6), to: today } },
    { label: 'common.dateRange.last30', range: { from: addDaysToYmd(today, -29), to: today } },
    { label: 'common.dateRange.last3Months', range: { from: ymd(subMonths(startOfMonth(now), 2)), to: today } },
    { label: 'common.dateRange.thisMonth', range: { from: ymd(startOfMonth(now)), to: today } },
    { label: 'common.dateRange.lastMonth', range: { from: ymd(lastMonth), to: ymd(endOfMonth(lastMonth)) } },
    { label: 'common.dateRange.thisYear', range: { from: ymd(startOfYear(now)), to: today } },
  ];
}
