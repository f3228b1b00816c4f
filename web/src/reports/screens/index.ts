export { ReportsIndexPage, ReportCard } from './ReportsIndexPage';
export { ReportShell, exportReportCsv } from './ReportShell';
export type { ReportShellProps } from './ReportShell';
export { ReportPrintDialog, ReportPrintDocument } from './ReportPrint';
export type { ReportPrintDialogProps, ReportPrintDocumentProps } from './ReportPrint';
export { ReportDateRangePicker, StoreDateRangePicker } from './DateRangePicker';
export {
  InteractiveTableContext,
  PRINT_PREVIEW_ROW_LIMIT,
  PreviewLimitContext,
  PrintModeContext,
  PrintableBody,
  PrintableCell,
  PrintableHead,
  PrintableHeader,
  PrintableRow,
  PrintableTable,
  RowNumberCell,
  VirtualPrintableTable,
  plainText,
} from './PrintableTable';
