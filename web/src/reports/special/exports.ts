/**
 * The export actions of the special reports page, each taking the data set
 * and the settings and saving its file through the file export. The page
 * loads this module (and with it the text builders, the ZIP writer and the
 * workbooks) on first use. A failed build or save propagates to the page;
 * a save the user cancelled is not a failure.
 */
import { exportFile } from '../../print/exportFile';
import { specialExportFileName, type SpecialReportSettings } from './codes';
import type { SpecialReportData } from './data';
import { buildCustTxt, buildInvTxt, buildSpecialBundleFiles, buildStockTxt } from './text';
import { buildZip } from './zip';

export { downloadSsr } from './ssrWorkbook';
export { downloadTraceability } from './traceWorkbook';

const TEXT_MIME = 'text/plain';

export async function downloadCustTxt(data: SpecialReportData, settings: SpecialReportSettings): Promise<void> {
  await exportFile(buildCustTxt(data, settings), specialExportFileName(settings, 'CUST.txt'), TEXT_MIME);
}

export async function downloadInvTxt(data: SpecialReportData, settings: SpecialReportSettings): Promise<void> {
  await exportFile(buildInvTxt(data, settings), specialExportFileName(settings, 'INV.txt'), TEXT_MIME);
}

export async function downloadStockTxt(data: SpecialReportData, settings: SpecialReportSettings): Promise<void> {
  await exportFile(buildStockTxt(data, settings), specialExportFileName(settings, 'STOCK.txt'), TEXT_MIME);
}

/** The three text files zipped as the prefixed SAS.zip. */
export async function downloadSpecialBundle(data: SpecialReportData, settings: SpecialReportSettings): Promise<void> {
  const archive = await buildZip(buildSpecialBundleFiles(data, settings));
  await exportFile(archive.bytes, specialExportFileName(settings, 'SAS.zip'), archive.type);
}
