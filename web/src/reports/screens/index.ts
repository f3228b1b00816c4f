export { ReportsIndexPage, ReportCard } from './ReportsIndexPage';
export { ReportShell, exportReportCsv } from './ReportShell';
export type { ReportShellProps } from './ReportShell';
export { ReportPrintDialog, ReportPrintDocument } from '../../print/report/ReportPrint';
export type { ReportPrintDialogProps, ReportPrintDocumentProps } from '../../print/report/ReportPrint';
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
} from '../../print/report/PrintableTable';
