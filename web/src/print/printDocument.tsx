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

function freshContainer(id: PrintContainerId): HTMLElement {
  printRoot?.unmount();
  printRoot = undefined;
  for (const old of PRINT_CONTAINER_IDS) document.getElementById(old)?.remove();
  const container = document.createElement('div');
  container.id = id;
  document.body.appendChild(container);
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

async function prepare(element: ReactNode, options: PrintOptions): Promise<void> {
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
  await documentReady(container);
  lightenForPrint();
}

/** Prints a document; completes once the print has been handed to the host. */
export async function printDocument(element: ReactNode, title: string, options: PrintOptions = {}): Promise<void> {
  await prepare(element, options);
  printCurrentView(title);
}

/** Shares a document as a PDF (mobile bridge, desktop save dialog), else prints it. */
export async function shareDocument(element: ReactNode, title: string, options: PrintOptions = {}): Promise<void> {
  await prepare(element, options);
  await shareCurrentView(title, options.whatsapp);
}
