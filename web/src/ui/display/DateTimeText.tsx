import { formatDisplayDateTime, type TimeValue } from '../../lib/dates';

/**
 * A date and time in a list cell: isolated from the text around it but laid
 * out in the page's direction, so in Urdu and Arabic the afternoon mark reads
 * after the time, and kept on one line.
 */
export function DateTimeText({ value }: { value: TimeValue }) {
  return <bdi className="whitespace-nowrap" data-date-time>{formatDisplayDateTime(value)}</bdi>;
}
