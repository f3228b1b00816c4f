/**
 * A single date in a form: a field-like button showing the day as the
 * application writes it (dd/MM/yyyy) in every language, opening a month
 * calendar with month and year steps. The browser's own date box is not
 * used: it writes the date the way the browser's language does (mm/dd/yyyy
 * in an English browser) whatever the interface's language.
 * The value is "YYYY-MM-DD", or '' for no date (with `clearable`, a Clear
 * button offers it).
 */
import { CalendarDays } from 'lucide-react';
import { useState } from 'react';
import { useI18n } from '../i18n';
import { mergeClassNames as cn } from '../lib/classNames';
import { formatDisplayDate } from '../lib/dates';
import { Button } from './Button';
import { DayCalendar } from './Calendar';
import { Popover, PopoverContent, PopoverTrigger } from './Popover';

export interface DateFieldProps {
  value: string;
  onChange: (value: string) => void;
  min?: string;
  max?: string;
  id?: string;
  name?: string;
  disabled?: boolean;
  clearable?: boolean;
  className?: string;
  'aria-label'?: string;
  'aria-invalid'?: boolean;
}

export function DateField({ value, onChange, min, max, id, name, disabled, clearable, className, ...aria }: DateFieldProps) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const pick = (day: string) => {
    onChange(day);
    setOpen(false);
  };
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button
          id={id}
          name={name}
          type="button"
          variant="outline"
          disabled={disabled}
          aria-label={aria['aria-label']}
          aria-invalid={aria['aria-invalid']}
          data-date-field={value}
          className={cn('w-full justify-start gap-2 font-normal', !value && 'text-muted-foreground', className)}
        >
          <CalendarDays aria-hidden className="shrink-0 opacity-60" />
          {value ? (
            <span dir="ltr" className="tabular-nums">{formatDisplayDate(value)}</span>
          ) : (
            <span className="truncate">{t('common.dateRange.pickDay')}</span>
          )}
        </Button>
      </PopoverTrigger>
      <PopoverContent align="start" className="w-auto max-w-[calc(100vw-1rem)] p-3" data-date-field-panel>
        <DayCalendar value={value} min={min} max={max} onPick={pick} />
        {clearable && value ? (
          <div className="mt-2 flex justify-end">
            <Button variant="ghost" size="sm" onClick={() => { pick(''); }}>
              {t('common.clear')}
            </Button>
          </div>
        ) : null}
      </PopoverContent>
    </Popover>
  );
}
