/** The report picker's quick ranges are the shared date-range control's. */
export { dateRangePresets, type RangePreset } from '../ui/dateRangePresets';
