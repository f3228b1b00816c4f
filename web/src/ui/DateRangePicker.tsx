/**
 * The date-range control of reports and document lists: a button showing the range as dd/MM/yyyy that
 * opens quick ranges and a two-month calendar (one month on a phone).
 * Days after today cannot be picked; the first click starts a range, the
 * second ends it (the two put in order). Opening or closing drops a start
 * not yet ended.
 */
import { addMonths, startOfMonth } from 'date-fns';
import { CalendarDays } from 'lucide-react';
import { useState } from 'react';
import { useI18n } from '../i18n';
import { formatDisplayDate, getCurrentDate, parseLocalDate } from '../lib/dates';
import { useIsMobile } from '../lib/useIsMobile';
import { Button } from './Button';
import { MonthGrid, MonthSteps, ymd } from './Calendar';
import { Popover, PopoverContent, PopoverTrigger } from './Popover';
import { dateRangePresets, type DateRange } from './dateRangePresets';

export interface DateRangePickerProps {
  value: DateRange;
  onChange: (range: DateRange) => void;
  /** Marks the trigger, so the shell can focus it. */
  triggerProps?: Record<string, string>;
}

function rangeLabel({ from, to }: DateRange): string {
  return from === to ? formatDisplayDate(from) : `${formatDisplayDate(from)} → ${formatDisplayDate(to)}`;
}

export function DateRangePicker({ value, onChange, triggerProps }: DateRangePickerProps) {
  const { t } = useI18n();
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
  const [lo, hi] = start ? [start, hover ?? start].sort() : [value.from, value.to];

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
            <MonthSteps
              onStep={(n) => { setShown((m) => addMonths(m, n)); }}
              middle={
                <span className="text-xs text-muted-foreground" aria-live="polite">
                  {start ? `${t('common.dateRange.pickEnd')} · ${formatDisplayDate(start)}` : ''}
                </span>
              }
            />
            <div className="flex gap-4">
              {months.map((m) => (
                <MonthGrid key={ymd(m)} month={m} lo={lo} hi={hi} max={today} onPick={pick} onHover={setHover} />
              ))}
            </div>
          </div>
        </div>
      </PopoverContent>
    </Popover>
  );
}
