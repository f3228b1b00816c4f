/**
 * The special reports page's list of exports and when each may run: the
 * user holds `export_data`, the data set is loaded and not loading, the
 * entry finds what it needs in the data set, and no other export runs.
 * The actions live in `exports.ts`, loaded on first use.
 */
import type { MessageKey } from '../../messages/types';
import { specialExportFileName, type SpecialReportSettings } from './codes';
import type { SpecialReportData } from './data';

export type SpecialReportKey = 'bundle' | 'cust' | 'inv' | 'stock' | 'ssr' | 'trace';

export type SpecialAction = 'downloadSpecialBundle' | 'downloadCustTxt' | 'downloadInvTxt' | 'downloadStockTxt' | 'downloadSsr' | 'downloadTraceability';

export interface SpecialReportEntry {
  key: SpecialReportKey;
  /** A file name passed through the DSTBID prefix, or a catalogue title. */
  title: { file: string } | { key: MessageKey };
  subtitle: MessageKey;
  action: SpecialAction;
  needs: (data: SpecialReportData) => boolean;
  primary?: boolean;
}

const hasCustomers = (d: SpecialReportData) => d.customers.length > 0;
const hasLines = (d: SpecialReportData) => d.salesLines.length > 0;
const hasStock = (d: SpecialReportData) => d.stock.length > 0;

export const SPECIAL_REPORTS: readonly SpecialReportEntry[] = Object.freeze([
  {
    key: 'bundle',
    title: { file: 'SAS.zip' },
    subtitle: 'reports.specialReports.subtitleBundle',
    action: 'downloadSpecialBundle',
    needs: (d) => hasCustomers(d) || hasLines(d) || hasStock(d),
    primary: true,
  },
  { key: 'cust', title: { file: 'CUST.txt' }, subtitle: 'reports.specialReports.subtitleCustomerMaster', action: 'downloadCustTxt', needs: hasCustomers },
  { key: 'inv', title: { file: 'INV.txt' }, subtitle: 'reports.specialReports.subtitleSalesDetail', action: 'downloadInvTxt', needs: hasLines },
  { key: 'stock', title: { file: 'STOCK.txt' }, subtitle: 'reports.specialReports.subtitleStockAvailability', action: 'downloadStockTxt', needs: hasStock },
  { key: 'ssr', title: { key: 'reports.specialReports.titleSsr' }, subtitle: 'reports.specialReports.subtitleSsrWorkbook', action: 'downloadSsr', needs: hasStock },
  { key: 'trace', title: { key: 'reports.specialReports.titleTraceability' }, subtitle: 'reports.specialReports.subtitleRecord', action: 'downloadTraceability', needs: hasLines },
] satisfies SpecialReportEntry[]);

export interface ExportGate {
  canExport: boolean;
  data: SpecialReportData | null;
  loading: boolean;
  running: SpecialReportKey | null;
}

export function isExportEnabled(entry: SpecialReportEntry, gate: ExportGate): boolean {
  return gate.canExport && gate.data !== null && !gate.loading && gate.running === null && entry.needs(gate.data);
}

/** The title a button shows: the file name as it will be saved, or the translated title. */
export function exportTitle(entry: SpecialReportEntry, settings: Pick<SpecialReportSettings, 'dstbid'>, t: (key: MessageKey) => string): string {
  return 'file' in entry.title ? specialExportFileName(settings, entry.title.file) : t(entry.title.key);
}

/** The distributor codes the files need before they are worth sending. */
export const needsConfiguration = (settings: Pick<SpecialReportSettings, 'dstbid' | 'codePrefix'>): boolean =>
  !settings.dstbid.trim() || !settings.codePrefix.trim();
