/**
 * The date-range control of reports and document lists: a button showing the range as dd/MM/yyyy that
 * opens quick ranges and a two-month calendar (one month on a phone).
 * Days after today cannot be picked; the first click starts a range, the
 * second ends it (the two put in order). Opening or closing drops a start
 * not yet ended.
 */
import { addMonths, eachDayOfInterval, endOfMonth, endOfWeek, format, isSameMonth, startOfMonth, startOfWeek } from 'date-fns';
import { CalendarDays, ChevronLeft, ChevronRight } from 'lucide-react';
import { useState } from 'react';
import { useI18n } from '../i18n';
import { intlLocale } from '../i18n/document';
import { formatDisplayDate, getCurrentDate, parseLocalDate } from '../lib/dates';
import { mergeClassNames as cn } from '../lib/classNames';
import { useIsMobile } from '../lib/useIsMobile';
import { Button } from './Button';
import { Popover, PopoverContent, PopoverTrigger } from './Popover';
import { dateRangePresets, type DateRange } from './dateRangePresets';

export interface DateRangePickerProps {
  value: DateRange;
  onChange: (range: DateRange) => void;
  /** Marks the trigger, so the shell can focus it. */
  triggerProps?: Record<string, string>;
}

const ymd = (d: Date) => format(d, 'yyyy-MM-dd');

function rangeLabel({ from, to }: DateRange): string {
  return from === to ? formatDisplayDate(from) : `${formatDisplayDate(from)} → ${formatDisplayDate(to)}`;
}

function Month({
  month,
  today,
  value,
  start,
  hover,
  onPick,
  onHover,
}: {
  month: Date;
  today: string;
  value: DateRange;
  start: string | null;
  hover: string | null;
  onPick: (day: string) => void;
  onHover: (day: string | null) => void;
}) {
  const { locale } = useI18n();
  const days = eachDayOfInterval({ start: startOfWeek(startOfMonth(month)), end: endOfWeek(endOfMonth(month)) });
  const weekdays = days.slice(0, 7).map((d) => new Intl.DateTimeFormat(intlLocale(locale), { weekday: 'narrow' }).format(d));
  const [lo, hi] = start ? [start, hover ?? start].sort() : [value.from, value.to];
  return (
    <div className="w-64">
      <div className="mb-2 text-center text-sm font-medium">{new Intl.DateTimeFormat(intlLocale(locale), { month: 'long', year: 'numeric' }).format(month)}</div>
      <div className="grid grid-cols-7 gap-0.5 text-center text-xs">
        {weekdays.map((w, i) => (
          <div key={i} className="py-1 text-slate-400">{w}</div>
        ))}
        {days.map((d) => {
          const day = ymd(d);
          if (!isSameMonth(d, month)) return <div key={day} />;
          const future = day > today;
          const inRange = lo !== undefined && hi !== undefined && day >= lo && day <= hi;
          const edge = day === lo || day === hi;
          return (
            <button
              key={day}
              type="button"
              disabled={future}
              data-day={day}
              className={cn(
                'rounded py-1.5 tabular-nums disabled:opacity-30',
                inRange && 'bg-sky-100 dark:bg-sky-900',
                edge && 'bg-sky-600 text-white dark:bg-sky-500',
                !inRange && !future && 'hover:bg-slate-100 dark:hover:bg-slate-800',
              )}
              onClick={() => { onPick(day); }}
              onMouseEnter={() => { onHover(day); }}
              onMouseLeave={() => { onHover(null); }}
            >
              {d.getDate()}
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function DateRangePicker({ value, onChange, triggerProps }: DateRangePickerProps) {
  const { t, dir } = useI18n();
  const mobile = useIsMobile();
  const today = getCurrentDate();
  const [open, setOpen] = useState(false);
  const [start, setStart] = useState<string | null>(null);
  const [hover, setHover] = useState<string | null>(null);
  const [shown, setShown] = useState(() => startOfMonth(addMonths(parseLocalDate(value.to), mobile ? 0 : -1)));

  const toggle = (next: boolean) => {
    setOpen(next);
    setStart(null);
    setHover(null);
    if (next) setShown(startOfMonth(addMonths(parseLocalDate(value.to), mobile ? 0 : -1)));
  };
  const apply = (range: DateRange) => {
    onChange(range);
    toggle(false);
  };
  const pick = (day: string) => {
    if (start === null) {
      setStart(day);
      return;
    }
    const [from = day, to = day] = [start, day].sort();
    apply({ from, to });
  };
  const months = mobile ? [shown] : [shown, addMonths(shown, 1)];
  const Prev = dir === 'rtl' ? ChevronRight : ChevronLeft;
  const Next = dir === 'rtl' ? ChevronLeft : ChevronRight;

  return (
    <Popover open={open} onOpenChange={toggle}>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm" data-date-range-trigger {...triggerProps}>
          <CalendarDays aria-hidden />
          <span dir="ltr" className="tabular-nums">{rangeLabel(value)}</span>
        </Button>
      </PopoverTrigger>
      <PopoverContent
        align="start"
        className="w-auto max-w-[calc(100vw-1rem)] p-3"
        style={{ marginTop: 'var(--android-safe-top, 0px)' }}
        data-date-range-panel
      >
        <div className="flex flex-col gap-3 sm:flex-row">
          <div className="flex flex-wrap gap-1 sm:w-36 sm:flex-col">
            {dateRangePresets(today).map((p) => (
              <Button key={p.label} variant="ghost" size="sm" className="justify-start" onClick={() => { apply(p.range); }}>
                {t(p.label)}
              </Button>
            ))}
          </div>
          <div>
            <div className="mb-1 flex items-center justify-between">
              <Button variant="ghost" size="icon-sm" aria-label={t('common.previous')} onClick={() => { setShown((m) => addMonths(m, -1)); }}>
                <Prev aria-hidden />
              </Button>
              <span className="text-xs text-slate-500" aria-live="polite">
                {start ? `${t('common.dateRange.pickEnd')} · ${formatDisplayDate(start)}` : ''}
              </span>
              <Button variant="ghost" size="icon-sm" aria-label={t('common.next')} onClick={() => { setShown((m) => addMonths(m, 1)); }}>
                <Next aria-hidden />
              </Button>
            </div>
            <div className="flex gap-4">
              {months.map((m) => (
                <Month key={ymd(m)} month={m} today={today} value={value} start={start} hover={hover} onPick={pick} onHover={setHover} />
              ))}
            </div>
          </div>
        </div>
      </PopoverContent>
    </Popover>
  );
}
