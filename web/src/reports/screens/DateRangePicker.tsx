/** The shared date-range control bound to the report store's range. */
import { useCallback } from 'react';
import { DateRangePicker } from '../../ui/DateRangePicker';
import type { ReportDateRange } from '../query';
import { useReportStore } from '../store';

export { DateRangePicker as ReportDateRangePicker } from '../../ui/DateRangePicker';

/** The picker bound to the store's shared range. */
export function StoreDateRangePicker(props: { triggerProps?: Record<string, string> }) {
  const value = useReportStore((s) => s.dateRange);
  const onChange = useCallback((range: ReportDateRange) => { useReportStore.getState().setDateRange(range); }, []);
  return <DateRangePicker value={value} onChange={onChange} {...props} />;
}
