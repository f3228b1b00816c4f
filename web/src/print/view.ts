/**
 * Hands the current page to the host: its print, or a PDF by the host's
 * means. The document title is the job name and the default file name, so
 * it is swapped for the print title while printing.
 */
import { invoke } from '../host';
import { isMobileUserAgent, isNativeHost } from '../diagnostics/platform';
import { containerPdf } from './browserPdf';
import { exportFile } from './exportFile';
import { mobileBridge, type WhatsAppTarget } from './mobile';
import { printTitleOf } from './title';

const TITLE_RESTORE_MS = 5_000;
const FOCUS_WAIT_MS = 60_000;

/** Swaps the document title; the returned function puts the old one back, once. */
function swapTitle(title: string): () => void {
  const saved = document.title;
  document.title = title;
  let done = false;
  return () => {
    if (done) return;
    done = true;
    document.title = saved;
  };
}

/** The system print dialog can leave the window without focus: take it back afterwards. */
function reclaimFocusAfterPrint(): void {
  try {
    const remembered = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const timer = setTimeout(() => { drop(); }, FOCUS_WAIT_MS);
    const drop = () => {
      window.removeEventListener('afterprint', reclaim);
      window.removeEventListener('focus', reclaim);
      clearTimeout(timer);
    };
    const reclaim = () => {
      drop();
      invoke('plugin:window|set_focus', {}).catch(() => undefined);
      try {
        const keep = remembered?.isConnected && !remembered.closest('[id$="-print-container"]') ? remembered : null;
        const dialogs = document.querySelectorAll<HTMLElement>('[role="dialog"]');
        (keep ?? dialogs[dialogs.length - 1])?.focus();
      } catch (err) {
        console.warn('[androidPrint] DOM focus restore failed:', err);
      }
    };
    window.addEventListener('afterprint', reclaim);
    window.addEventListener('focus', reclaim);
  } catch (err) {
    console.warn('[androidPrint] focus reclaim setup failed:', err);
  }
}

/** Prints the current page under the given title. */
export function printCurrentView(title: string): void {
  const restore = swapTitle(printTitleOf(title));
  const onAfterPrint = () => {
    window.removeEventListener('afterprint', onAfterPrint);
    clearTimeout(timer);
    restore();
  };
  window.addEventListener('afterprint', onAfterPrint);
  const timer = setTimeout(onAfterPrint, TITLE_RESTORE_MS);
  if (isNativeHost()) reclaimFocusAfterPrint();
  try {
    window.print();
  } catch (err) {
    console.error('[androidPrint] window.print failed:', err);
    onAfterPrint();
  }
}

const isCancel = (err: unknown) => typeof err === 'string' && err.includes('User cancelled');

/** Desktop host: the page as PDF, a save dialog, the file shown in its folder; the print dialog when that fails. */
export async function saveViewAsPdf(title: string): Promise<void> {
  let path: string;
  try {
    const bytes = await invoke<number[]>('render_pdf_to_bytes', {});
    // Back as bytes, which the socket sends as they are rather than as a list of numbers.
    path = await invoke<string>('save_file_dialog', { filename: `${title}.pdf`, bytes: Uint8Array.from(bytes) });
  } catch (err) {
    if (isCancel(err)) return;
    console.error('[androidPrint] desktop PDF share failed, falling back to print dialog:', err);
    printCurrentView(title);
    return;
  }
  await invoke('plugin:opener|reveal_item_in_dir', { path }).catch(() => undefined);
}

/**
 * A browser (the shop's network, no host of ours): the print container made
 * into a PDF in the page and handed over as a file (a share sheet where the
 * browser has one, else a download). False when no PDF could be made.
 */
export async function downloadViewAsPdf(title: string): Promise<boolean> {
  const container = document.querySelector<HTMLElement>('[id$="-print-container"]');
  if (!container) return false;
  let bytes: Uint8Array;
  try {
    bytes = await containerPdf(container);
  } catch (err) {
    console.error('[print] browser PDF failed, falling back to print dialog:', err);
    return false;
  }
  await exportFile(bytes, `${title}.pdf`, 'application/pdf');
  return true;
}

/** Shares the current page as a PDF: the mobile bridge, the desktop save path, else a PDF made in the browser; the print dialog when none can be. */
export async function shareCurrentView(title: string, target?: WhatsAppTarget | null): Promise<void> {
  const shareTitle = printTitleOf(title);
  const bridge = mobileBridge();
  if (bridge?.sharePdf) {
    const restore = swapTitle(shareTitle);
    try {
      if (target && bridge.sharePdfTo) bridge.sharePdfTo(shareTitle, target.pkg, target.phone);
      else bridge.sharePdf(shareTitle);
    } catch (err) {
      console.error('[androidPrint] bridge.sharePdf failed:', err);
    }
    setTimeout(restore, TITLE_RESTORE_MS);
    return;
  }
  if (isNativeHost() && !isMobileUserAgent()) {
    await saveViewAsPdf(shareTitle);
    return;
  }
  if (!isNativeHost() && (await downloadViewAsPdf(shareTitle))) return;
  printCurrentView(shareTitle);
}
