/** How long a shift has run, worded in the reader's language ("2h 5m" in English). */
import { substitute, type Translator } from '../../../i18n';
import { elapsedSince, type Clock, type TimeValue } from '../../../lib/dates';

export function elapsedText(t: Translator, start: TimeValue, now?: Clock): string {
  const e = elapsedSince(start, now);
  if (!e) return '-';
  return e.hours >= 1 ? substitute(t('settings.shift.elapsedHours'), e) : substitute(t('settings.shift.elapsedMinutes'), e);
}
