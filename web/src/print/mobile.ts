/**
 * The Android build's script bridge. Every method is optional: a missing
 * one means that path is simply not taken.
 */
import { isMobileUserAgent, isNativeHost } from '../diagnostics/platform';
import { FALLBACK_DOCUMENT_TITLE } from './title';

export interface AndroidBridge {
  printPage?: (title: string) => void;
  sharePdf?: (title: string) => void;
  sharePdfTo?: (title: string, pkg: string, phone: string) => void;
  whatsappApps?: () => string;
  /** Saves a file through the shell; it answers later through `__quillmerSaveFileDone`. */
  saveFile?: (filename: string, mimeType: string, base64: string) => void;
}

declare global {
  interface Window {
    AndroidBridge?: AndroidBridge;
  }
}

export type WhatsAppFlavour = 'personal' | 'business';

export const WHATSAPP_PACKAGES: readonly { flavour: WhatsAppFlavour; pkg: string }[] = [
  { flavour: 'personal', pkg: 'com.whatsapp' },
  { flavour: 'business', pkg: 'com.whatsapp.w4b' },
];

export interface WhatsAppTarget {
  pkg: string;
  /** International digits without "+". */
  phone: string;
}

/** The bridge of the mobile host; undefined anywhere else. */
export function mobileBridge(): AndroidBridge | undefined {
  if (typeof window === 'undefined' || !isNativeHost() || !isMobileUserAgent()) return undefined;
  return window.AndroidBridge;
}

let installed = false;

/** Sends every print of the mobile host through the bridge (the web view there has no print of its own). */
export function installMobilePrint(): void {
  const bridge = mobileBridge();
  if (installed || !bridge?.printPage) return;
  installed = true;
  window.print = () => {
    try {
      bridge.printPage?.(document.title || FALLBACK_DOCUMENT_TITLE);
    } catch (err) {
      console.error('[androidPrint] bridge.printPage failed:', err);
    }
  };
}

export function installedWhatsAppApps(): { flavour: WhatsAppFlavour; pkg: string }[] {
  const bridge = mobileBridge();
  if (!bridge?.whatsappApps || !bridge.sharePdfTo) return [];
  let names: unknown;
  try {
    const text = bridge.whatsappApps();
    names = text ? JSON.parse(text) : [];
  } catch (err) {
    console.warn('[whatsapp] Could not read installed apps:', err);
    return [];
  }
  const list = Array.isArray(names) ? names : [];
  return WHATSAPP_PACKAGES.filter((app) => list.includes(app.pkg));
}
