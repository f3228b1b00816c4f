/**
 * Every printed document goes through here: rendered into its own print
 * container (the only thing the print stylesheet shows on paper), the page
 * prepared, then handed to the host to print or to share as a PDF.
 */
import type { ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router';
import { useBusinessSettingsStore } from '../access/businessSettingsStore';
import type { WhatsAppTarget } from './mobile';
import { printCurrentView, shareCurrentView } from './view';
import './print.css';

export const PRINT_CONTAINER_IDS = ['invoice-print-container', 'receipt-print-container', 'report-print-container'] as const;
export type PrintContainerId = (typeof PRINT_CONTAINER_IDS)[number];

export interface PrintOptions {
  containerId?: PrintContainerId;
  pageNumbers?: boolean;
  paperMargin?: boolean;
  brandBanner?: boolean;
  whatsapp?: WhatsAppTarget | null;
}

const PRODUCT_SITE = 'https://quillmer.app';
const MAKER_SITE = 'https://lorvinhaus.co';
const DARK_RESTORE_MS = 60_000;

let printRoot: Root | undefined;

interface Staged {
  element: ReactNode;
  options: PrintOptions;
}

/** The document the open view shows, which the browser's own print puts on paper; whether its container holds it. */
let staged: Staged | undefined;
let stagedShown = false;

export function BrandBanner() {
  return (
    <div className="print-brand-banner" data-print-banner dir="ltr">
      <a href={PRODUCT_SITE} target="_blank" rel="noreferrer">Quillmer</a>
      <span className="print-brand-banner__slash">/</span>
      <span>developed by</span>
      <a href={MAKER_SITE} target="_blank" rel="noreferrer">Lorvinhaus</a>
    </div>
  );
}

/** The container a document was last rendered into here. */
let filled: HTMLElement | undefined;

/** That container gone from the page, with its document; one made elsewhere stays. */
function dropFilled(): void {
  stagedShown = false;
  printRoot?.unmount();
  printRoot = undefined;
  filled?.remove();
  filled = undefined;
}

function freshContainer(id: PrintContainerId): HTMLElement {
  dropFilled();
  for (const old of PRINT_CONTAINER_IDS) document.getElementById(old)?.remove();
  const container = document.createElement('div');
  container.id = id;
  document.body.appendChild(container);
  filled = container;
  return container;
}

function setPageVariables(options: PrintOptions): void {
  const pageNumbers = options.pageNumbers ?? true;
  const paperMargin = options.paperMargin ?? pageNumbers;
  const root = document.documentElement.style;
  if (pageNumbers) root.removeProperty('--print-page-number');
  else root.setProperty('--print-page-number', 'none');
  if (paperMargin) root.removeProperty('--print-page-margin');
  else root.setProperty('--print-page-margin', '1mm');
}

function setPrintInk(): void {
  const ink = useBusinessSettingsStore.getState().printInk;
  if (ink === 'normal') document.documentElement.removeAttribute('data-print-ink');
  else document.documentElement.setAttribute('data-print-ink', ink);
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => { resolve(); });
    else setTimeout(resolve, 16);
  });
}

function settled(img: HTMLImageElement): Promise<void> {
  if (img.complete) return Promise.resolve();
  return new Promise((resolve) => {
    img.addEventListener('load', () => { resolve(); }, { once: true });
    img.addEventListener('error', () => { resolve(); }, { once: true });
  });
}

/** Two frames, the fonts, every image loaded or failed, one more frame: so a logo is never missing on paper. */
async function documentReady(container: HTMLElement): Promise<void> {
  await nextFrame();
  await nextFrame();
  try {
    await document.fonts.ready;
  } catch {
    // Printing without a font beats not printing.
  }
  await Promise.all(Array.from(container.querySelectorAll('img'), settled));
  await nextFrame();
}

/** Paper is always light: drop the dark theme until the print is over. */
function lightenForPrint(): void {
  const root = document.documentElement;
  if (!root.classList.contains('dark')) return;
  root.classList.remove('dark');
  let hidden = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const restore = () => {
    window.removeEventListener('afterprint', restore);
    document.removeEventListener('visibilitychange', onVisibility);
    if (timer !== undefined) clearTimeout(timer);
    root.classList.add('dark');
  };
  // Some hosts hide the page while their print runs and never send "afterprint".
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') hidden = true;
    else if (hidden) restore();
  };
  const onTimeout = () => {
    if (document.visibilityState === 'visible') restore();
    else timer = setTimeout(onTimeout, 1_000);
  };
  window.addEventListener('afterprint', restore);
  document.addEventListener('visibilitychange', onVisibility);
  timer = setTimeout(onTimeout, DARK_RESTORE_MS);
}

/** The document rendered into its container now, with its page options and ink. */
function renderDocument(element: ReactNode, options: PrintOptions): HTMLElement {
  const container = freshContainer(options.containerId ?? 'invoice-print-container');
  setPageVariables(options);
  setPrintInk();
  const root = createRoot(container);
  printRoot = root;
  flushSync(() => {
    root.render(
      <MemoryRouter>
        {options.brandBanner !== false && <BrandBanner />}
        {element}
      </MemoryRouter>,
    );
  });
  return container;
}

async function prepare(element: ReactNode, options: PrintOptions): Promise<void> {
  const container = renderDocument(element, options);
  await documentReady(container);
  lightenForPrint();
}

/**
 * Our own prints and shares: from the start of a document's preparation
 * until the host reports the print over, or the person next presses a key
 * or the pointer (Ctrl+P is such a key). A host may print after
 * `window.print()` returns, so its "beforeprint" can come late.
 */
let ownJobs = 0;
let ownPrintOpen = false;
const ownPrint = () => ownJobs > 0 || ownPrintOpen;

async function asOwnJob(job: () => Promise<void>): Promise<void> {
  ownJobs += 1;
  try {
    await job();
  } finally {
    ownJobs -= 1;
    ownPrintOpen = true;
  }
}

function showStaged(): void {
  if (!staged || stagedShown) return;
  renderDocument(staged.element, staged.options);
  stagedShown = true;
}

/**
 * A view showing a document (an invoice open on screen) hands it here, so
 * the browser's own print (Ctrl+P, its menu) prints that document and not
 * the last one printed. Rendered into the print container now; the
 * returned function, called when the view closes, takes it away.
 */
export function stagePrint(element: ReactNode, options: PrintOptions = {}): () => void {
  const mine: Staged = { element, options };
  staged = mine;
  stagedShown = false;
  if (!ownPrint()) showStaged();
  return () => {
    if (staged !== mine) return;
    staged = undefined;
    if (!ownPrint()) dropFilled();
  };
}

/** A print we did not start: the open view's document, else the page as it stands (no copy left from an earlier print). */
function onBrowserPrint(): void {
  if (ownPrint()) return;
  if (staged) {
    showStaged();
    lightenForPrint();
  } else {
    dropFilled();
  }
}

if (typeof window !== 'undefined') {
  const ownPrintOver = () => { ownPrintOpen = false; };
  window.addEventListener('beforeprint', onBrowserPrint);
  window.addEventListener('afterprint', ownPrintOver);
  window.addEventListener('keydown', ownPrintOver, true);
  window.addEventListener('pointerdown', ownPrintOver, true);
}

/** Prints a document; completes once the print has been handed to the host. */
export function printDocument(element: ReactNode, title: string, options: PrintOptions = {}): Promise<void> {
  return asOwnJob(async () => {
    await prepare(element, options);
    printCurrentView(title);
  });
}

/** Shares a document as a PDF (mobile bridge, desktop save dialog), else prints it. */
export function shareDocument(element: ReactNode, title: string, options: PrintOptions = {}): Promise<void> {
  return asOwnJob(async () => {
    await prepare(element, options);
    await shareCurrentView(title, options.whatsapp);
  });
}
