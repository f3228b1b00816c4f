/**
 * Month grids for the date controls: weekday and month names in the
 * interface's language, days as dates "YYYY-MM-DD". Days outside `min` …
 * `max` (both inclusive, either may be left open) cannot be picked.
 */
import { addMonths, eachDayOfInterval, endOfMonth, endOfWeek, format, isSameMonth, startOfMonth, startOfWeek } from 'date-fns';
import { ChevronLeft, ChevronRight, ChevronsLeft, ChevronsRight } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useI18n } from '../i18n';
import { intlLocale } from '../i18n/document';
import { mergeClassNames as cn } from '../lib/classNames';
import { getCurrentDate, parseLocalDate } from '../lib/dates';
import { Button } from './Button';

export const ymd = (d: Date) => format(d, 'yyyy-MM-dd');

export interface MonthGridProps {
  month: Date;
  /** The marked days: one day, or a range from `lo` to `hi`. */
  lo?: string;
  hi?: string;
  min?: string;
  max?: string;
  onPick: (day: string) => void;
  onHover?: (day: string | null) => void;
}

export function MonthGrid({ month, lo, hi, min, max, onPick, onHover }: MonthGridProps) {
  const { locale } = useI18n();
  const days = eachDayOfInterval({ start: startOfWeek(startOfMonth(month)), end: endOfWeek(endOfMonth(month)) });
  const weekdays = days.slice(0, 7).map((d) => new Intl.DateTimeFormat(intlLocale(locale), { weekday: 'narrow' }).format(d));
  return (
    <div className="w-64" data-month={format(month, 'yyyy-MM')}>
      <div className="mb-2 text-center text-sm font-medium">{new Intl.DateTimeFormat(intlLocale(locale), { month: 'long', year: 'numeric' }).format(month)}</div>
      <div className="grid grid-cols-7 gap-0.5 text-center text-xs">
        {weekdays.map((w, i) => (
          <div key={i} className="py-1 text-muted-foreground">{w}</div>
        ))}
        {days.map((d) => {
          const day = ymd(d);
          if (!isSameMonth(d, month)) return <div key={day} />;
          const out = (max !== undefined && max !== '' && day > max) || (min !== undefined && min !== '' && day < min);
          const inRange = lo !== undefined && hi !== undefined && day >= lo && day <= hi;
          const edge = day === lo || day === hi;
          return (
            <button
              key={day}
              type="button"
              disabled={out}
              data-day={day}
              aria-pressed={edge}
              className={cn(
                'rounded py-1.5 tabular-nums disabled:opacity-30',
                inRange && 'bg-sky-100 dark:bg-sky-900',
                edge && 'bg-sky-600 text-white dark:bg-sky-500',
                !inRange && !out && 'hover:bg-accent',
              )}
              onClick={() => { onPick(day); }}
              onMouseEnter={() => { onHover?.(day); }}
              onMouseLeave={() => { onHover?.(null); }}
            >
              {d.getDate()}
            </button>
          );
        })}
      </div>
    </div>
  );
}

/** Previous and next buttons that point the way the page reads; `years` adds a step of twelve months on each side. */
export function MonthSteps({ onStep, years = false, middle }: { onStep: (months: number) => void; years?: boolean; middle?: ReactNode }) {
  const { t, dir } = useI18n();
  const [Prev, Next, PrevYear, NextYear] = dir === 'rtl' ? [ChevronRight, ChevronLeft, ChevronsRight, ChevronsLeft] : [ChevronLeft, ChevronRight, ChevronsLeft, ChevronsRight];
  return (
    <div className="mb-1 flex items-center justify-between">
      <div className="flex">
        {years ? (
          <Button variant="ghost" size="icon-sm" aria-label={t('common.dateRange.previousYear')} onClick={() => { onStep(-12); }}>
            <PrevYear aria-hidden />
          </Button>
        ) : null}
        <Button variant="ghost" size="icon-sm" aria-label={t('common.previous')} onClick={() => { onStep(-1); }}>
          <Prev aria-hidden />
        </Button>
      </div>
      {middle}
      <div className="flex">
        <Button variant="ghost" size="icon-sm" aria-label={t('common.next')} onClick={() => { onStep(1); }}>
          <Next aria-hidden />
        </Button>
        {years ? (
          <Button variant="ghost" size="icon-sm" aria-label={t('common.dateRange.nextYear')} onClick={() => { onStep(12); }}>
            <NextYear aria-hidden />
          </Button>
        ) : null}
      </div>
    </div>
  );
}

export interface DayCalendarProps {
  /** The picked day, "YYYY-MM-DD", or '' for none. */
  value: string;
  min?: string;
  max?: string;
  onPick: (day: string) => void;
}

/** One month with its steps (months and years), opening on the picked day's month, else on today's or the nearest allowed. */
export function DayCalendar({ value, min, max, onPick }: DayCalendarProps) {
  const [shown, setShown] = useState(() => {
    const today = getCurrentDate();
    const start = value || (max && today > max ? max : min && today < min ? min : today);
    return startOfMonth(parseLocalDate(start));
  });
  return (
    <div data-day-calendar>
      <MonthSteps years onStep={(n) => { setShown((m) => addMonths(m, n)); }} />
      <MonthGrid month={shown} lo={value || undefined} hi={value || undefined} min={min} max={max} onPick={onPick} />
    </div>
  );
}
