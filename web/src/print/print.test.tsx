// @vitest-environment jsdom
/**
 * The print helper in a page: container, page options, ink, dark theme,
 * titles, and the share paths of the three hosts. Native calls go to the
 * real binary; a test may answer one command itself where the loopback
 * server cannot (a cancelled save dialog).
 */
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { startFileNativeServer } from '../../test/database';
import { useBusinessSettingsStore } from '../access/businessSettingsStore';
import type { CommandArgs } from '../host';
import { useSettingsStore } from '../settings/store';
import { installMobilePrint, installedWhatsAppApps, printDocument, safeDocumentTitle, shareDocument, ShareButton, stagePrint, type AndroidBridge } from '.';

const host = vi.hoisted(() => ({
  calls: [] as string[],
  answer: undefined as undefined | ((command: string) => Promise<unknown> | undefined),
}));

vi.mock('../host', async (importOriginal) => {
  const real = await importOriginal<typeof import('../host')>();
  return {
    ...real,
    invoke: (command: string, args?: CommandArgs) => {
      host.calls.push(command);
      return host.answer?.(command) ?? real.invoke(command, args);
    },
  };
});

startFileNativeServer();

const DESKTOP_AGENT = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';
const PHONE_AGENT = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Mobile';

/** The window as a host sees it: its bridge object and user agent. */
function asHost(kind: 'browser' | 'desktop' | 'phone', android?: AndroidBridge) {
  Object.defineProperty(window.navigator, 'userAgent', { value: kind === 'phone' ? PHONE_AGENT : DESKTOP_AGENT, configurable: true });
  // Calls still travel over the loopback server the test configured; the bridge only marks the native host.
  window.webkit = kind === 'browser' ? undefined : { messageHandlers: { quillmer: { postMessage: () => Promise.reject(new Error('unused')) } } };
  window.AndroidBridge = android;
}

let print: MockInstance<() => void>;

beforeEach(() => {
  host.calls = [];
  host.answer = undefined;
  asHost('browser');
  document.title = 'Quillmer — Sales';
  print = vi.spyOn(window, 'print').mockImplementation(() => undefined);
  useBusinessSettingsStore.setState({ printInk: 'normal' });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  document.documentElement.className = '';
  document.documentElement.removeAttribute('style');
  document.documentElement.removeAttribute('data-print-ink');
  asHost('browser');
});

describe('safeDocumentTitle', () => {
  it.each([
    ['Invoice 12/2026: "Ali"', 'Invoice 12 2026 Ali'],
    ['  a\\b*c?d<e>f|g  ', 'a b c d e f g'],
    ['x'.repeat(200), 'x'.repeat(120)],
    ['/:*?', ''],
  ])('%s → %s', (input, expected) => {
    expect(safeDocumentTitle(input)).toBe(expected);
  });

  it('prints under the fallback title when nothing printable is left, then restores the page title', async () => {
    let during = '';
    print.mockImplementation(() => { during = document.title; });
    await printDocument(<p>x</p>, '???');
    expect(during).toBe('Quillmer');
    // The host names the job and the file after the title until it reports the end of printing.
    expect(document.title).toBe('Quillmer');
    window.dispatchEvent(new Event('afterprint'));
    expect(document.title).toBe('Quillmer — Sales');
  });
});

describe('printDocument', () => {
  it('keeps exactly one print container and unmounts the previous document', async () => {
    await printDocument(<p data-doc>first</p>, 'Invoice 1');
    await printDocument(<p data-doc>second</p>, 'Receipt 1', { containerId: 'receipt-print-container' });
    const containers = document.querySelectorAll('#invoice-print-container, #receipt-print-container, #report-print-container');
    expect([...containers].map((c) => c.id)).toEqual(['receipt-print-container']);
    expect([...document.querySelectorAll('[data-doc]')].map((p) => p.textContent)).toEqual(['second']);
    expect(print).toHaveBeenCalledTimes(2);
  });

  it.each([
    [{}, '', '', true],
    [{ pageNumbers: false }, 'none', '1mm', true],
    [{ pageNumbers: false, paperMargin: true }, 'none', '', true],
    [{ brandBanner: false }, '', '', false],
  ])('options %j: page number %s, margin %s, banner %s', async (options, number, margin, banner) => {
    document.documentElement.style.setProperty('--print-page-number', 'none');
    await printDocument(<p>report</p>, 'Report', { containerId: 'report-print-container', ...options });
    const style = document.documentElement.style;
    expect(style.getPropertyValue('--print-page-number')).toBe(number);
    expect(style.getPropertyValue('--print-page-margin')).toBe(margin);
    expect(document.querySelector('#report-print-container [data-print-banner]') !== null).toBe(banner);
  });

  it.each([
    ['bold', 'bold'],
    ['dark', 'dark'],
    ['normal', null],
  ] as const)('carries print ink %s to the root element', async (ink, attribute) => {
    document.documentElement.setAttribute('data-print-ink', 'bold');
    useBusinessSettingsStore.setState({ printInk: ink });
    await printDocument(<p>x</p>, 'x');
    expect(document.documentElement.getAttribute('data-print-ink')).toBe(attribute);
  });

  it('prints with the light theme and puts the dark theme back after printing', async () => {
    document.documentElement.classList.add('dark');
    let darkWhilePrinting: boolean | undefined;
    print.mockImplementation(() => { darkWhilePrinting = document.documentElement.classList.contains('dark'); });
    await printDocument(<p>x</p>, 'x');
    expect(darkWhilePrinting).toBe(false);
    window.dispatchEvent(new Event('afterprint'));
    expect(document.documentElement.classList.contains('dark')).toBe(true);
  });

  it('puts the dark theme back after 60 s when the host never reports the end of printing', async () => {
    vi.useFakeTimers();
    document.documentElement.classList.add('dark');
    const printing = printDocument(<p>y</p>, 'y');
    await vi.advanceTimersByTimeAsync(100);
    await printing;
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
  });

  it('waits for the images of the document before printing', async () => {
    let release: () => void = () => undefined;
    const settled = new Promise<void>((resolve) => { release = resolve; });
    const pending = vi.spyOn(HTMLImageElement.prototype, 'complete', 'get').mockReturnValue(false);
    const printing = printDocument(<img src="data:image/png;base64,AA==" alt="" />, 'logo');
    void settled.then(() => { document.querySelector('#invoice-print-container img')?.dispatchEvent(new Event('load')); });
    await new Promise((r) => setTimeout(r, 100));
    expect(print).not.toHaveBeenCalled();
    release();
    await printing;
    expect(print).toHaveBeenCalledOnce();
    pending.mockRestore();
  });

  it('restores the title at once and logs when the platform print throws', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    print.mockImplementation(() => { throw new Error('blocked'); });
    await printDocument(<p>x</p>, 'Sale 7');
    expect(document.title).toBe('Quillmer — Sales');
    expect(logged.mock.calls[0]?.[0]).toBe('[androidPrint] window.print failed:');
  });
});

describe('the browser\'s own print (Ctrl+P)', () => {
  const shown = () => [...document.querySelectorAll('[id$="-print-container"] [data-doc]')].map((p) => p.textContent);
  /** What the browser does on Ctrl+P: the page hears the key, then the print event. */
  const browserPrint = () => {
    fireEvent.keyDown(window, { key: 'p', ctrlKey: true });
    window.dispatchEvent(new Event('beforeprint'));
  };

  it('prints the document open on screen, not the one printed before it; closed, it leaves no copy behind', async () => {
    await printDocument(<p data-doc>INV-1</p>, 'INV-1');
    // A click opens the next one.
    fireEvent.pointerDown(window);
    const release = stagePrint(<p data-doc>INV-2</p>);
    expect(shown()).toEqual(['INV-2']);
    // Printed again through its own button (a receipt, say), then Ctrl+P: the open one again.
    await printDocument(<p data-doc>REC-9</p>, 'REC-9', { containerId: 'receipt-print-container' });
    expect(shown()).toEqual(['REC-9']);
    browserPrint();
    expect(shown()).toEqual(['INV-2']);
    fireEvent.keyDown(window, { key: 'Escape' });
    release();
    expect(document.querySelectorAll('[id$="-print-container"]')).toHaveLength(0);
    await printDocument(<p data-doc>INV-3</p>, 'INV-3');
    browserPrint();
    expect(document.querySelectorAll('[id$="-print-container"]')).toHaveLength(0);
  });

  it('leaves our own print alone: its print event, and the host printing after the call returned', async () => {
    fireEvent.pointerDown(window);
    const release = stagePrint(<p data-doc>INV-2</p>);
    const during: (string | null)[][] = [];
    print.mockImplementation(() => {
      window.dispatchEvent(new Event('beforeprint'));
      during.push(shown());
    });
    await printDocument(<p data-doc>INV-7</p>, 'INV-7');
    // No key or pointer since: the host's late print event still finds the document it was given.
    window.dispatchEvent(new Event('beforeprint'));
    expect([...during, shown()]).toEqual([['INV-7'], ['INV-7']]);
    release();
    // A container the page made itself is not ours to take away.
    const own = document.createElement('div');
    own.id = 'report-print-container';
    document.body.appendChild(own);
    browserPrint();
    expect(document.getElementById('report-print-container')).toBe(own);
    own.remove();
  });
});

describe('in the native hosts', () => {
  it('gives focus back to the window and to the field that had it once the print dialog closes', async () => {
    asHost('desktop');
    host.answer = (command) => (command === 'plugin:window|set_focus' ? Promise.resolve(null) : undefined);
    render(<input aria-label="search" />);
    const field = screen.getByLabelText('search');
    field.focus();
    print.mockImplementation(() => { (document.activeElement as HTMLElement | null)?.blur(); });
    await printDocument(<p>x</p>, 'x');
    expect(document.activeElement).not.toBe(field);
    window.dispatchEvent(new Event('afterprint'));
    expect(host.calls).toContain('plugin:window|set_focus');
    expect(document.activeElement).toBe(field);
  });

  it('sends every print of the phone host through its bridge under the document title', async () => {
    const printPage = vi.fn();
    asHost('phone', { printPage });
    print.mockRestore();
    const pagePrint = Object.getOwnPropertyDescriptor(window, 'print');
    try {
      installMobilePrint();
      await printDocument(<p>x</p>, 'Receipt R-1');
      expect(printPage).toHaveBeenCalledWith('Receipt R-1');
    } finally {
      if (pagePrint) Object.defineProperty(window, 'print', pagePrint);
    }
  });
});

describe('shareDocument', () => {
  it('prints in a plain browser that cannot draw the page into a PDF', async () => {
    // This test browser has no canvas; a real one makes the PDF (a browser test downloads it).
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await shareDocument(<p>x</p>, 'Invoice 9');
    expect(logged.mock.calls.some(([text]) => text === '[print] browser PDF failed, falling back to print dialog:')).toBe(true);
    expect(print).toHaveBeenCalledOnce();
    expect(host.calls).toEqual([]);
  });

  it('falls back to the print dialog on the desktop when the page cannot be rendered to PDF', async () => {
    asHost('desktop');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await shareDocument(<p>x</p>, 'Invoice 9');
    // The loopback server has no window to render in and says so.
    expect(host.calls).toEqual(['render_pdf_to_bytes']);
    expect(logged.mock.calls[0]).toEqual(['[androidPrint] desktop PDF share failed, falling back to print dialog:', 'PDF render did not complete']);
    expect(print).toHaveBeenCalledOnce();
  });

  it('saves the PDF where the dialog says and shows it in its folder; a cancelled dialog does nothing', async () => {
    asHost('desktop');
    host.answer = (command) => (command === 'render_pdf_to_bytes' ? Promise.resolve([37, 80, 68, 70]) : undefined);
    await shareDocument(<p>x</p>, 'Invoice: 9');
    expect(host.calls).toEqual(['render_pdf_to_bytes', 'save_file_dialog', 'plugin:opener|reveal_item_in_dir']);
    expect(print).not.toHaveBeenCalled();

    host.calls = [];
    host.answer = (command) =>
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- commands reject with their error text
      command === 'render_pdf_to_bytes' ? Promise.resolve([37]) : command === 'save_file_dialog' ? Promise.reject('User cancelled') : undefined;
    await shareDocument(<p>x</p>, 'Invoice 9');
    expect(host.calls).toEqual(['render_pdf_to_bytes', 'save_file_dialog']);
    expect(print).not.toHaveBeenCalled();
  });

  it('hands the PDF to the phone bridge, to one WhatsApp app when a target is given', async () => {
    const bridge = { sharePdf: vi.fn(), sharePdfTo: vi.fn() };
    asHost('phone', bridge);
    await shareDocument(<p>x</p>, 'Invoice/9', { whatsapp: { pkg: 'com.whatsapp', phone: '923001234567' } });
    expect(bridge.sharePdfTo).toHaveBeenCalledWith('Invoice 9', 'com.whatsapp', '923001234567');
    await shareDocument(<p>x</p>, 'Invoice 10');
    expect(bridge.sharePdf).toHaveBeenCalledWith('Invoice 10');
    expect(print).not.toHaveBeenCalled();
  });
});

describe('WhatsApp sharing', () => {
  it.each([
    ['["com.whatsapp.w4b","com.whatsapp","org.other"]', ['com.whatsapp', 'com.whatsapp.w4b']],
    ['', []],
    ['not json', []],
  ])('installed apps from %s', (answer, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    asHost('phone', { whatsappApps: () => answer, sharePdfTo: vi.fn(), sharePdf: vi.fn() });
    expect(installedWhatsAppApps().map((a) => a.pkg)).toEqual(expected);
    asHost('phone', { whatsappApps: () => answer });
    expect(installedWhatsAppApps()).toEqual([]);
  });

  it('asks which app with two installed, goes straight to one, and shares generically otherwise', () => {
    useBusinessSettingsStore.setState({ business: { ...emptyBusiness, country: 'PK' } });
    useSettingsStore.setState({ textDisplayFormat: 'uppercase' });
    const onShare = vi.fn();
    const apps = (list: string[]) => { asHost('phone', { whatsappApps: () => JSON.stringify(list), sharePdfTo: vi.fn(), sharePdf: vi.fn() }); };

    apps(['com.whatsapp', 'com.whatsapp.w4b']);
    const { rerender } = render(<ShareButton onShare={onShare} party={{ name: 'Ali Raza', phone: '0300 1234567' }} />);
    fireEvent.click(screen.getByTitle('Share on WhatsApp'));
    expect(screen.getByRole('dialog').textContent).toContain('ALI RAZA • +92 300 1234567');
    act(() => { fireEvent.click(screen.getByRole('button', { name: 'WhatsApp Business' })); });
    expect(onShare).toHaveBeenLastCalledWith({ pkg: 'com.whatsapp.w4b', phone: '923001234567' });

    apps(['com.whatsapp']);
    rerender(<ShareButton onShare={onShare} party={{ name: 'Ali Raza', phone: '0300 1234567' }} />);
    fireEvent.click(screen.getByTitle('Share on WhatsApp'));
    expect(onShare).toHaveBeenLastCalledWith({ pkg: 'com.whatsapp', phone: '923001234567' });

    rerender(<ShareButton onShare={onShare} party={{ name: 'Walk-in', phone: '12' }} />);
    fireEvent.click(screen.getByTitle('Share'));
    expect(onShare).toHaveBeenLastCalledWith();
  });
});

const emptyBusiness = {
  name: null, logo_url: null, phone: null, email: null, address: null, country: null, iban: null,
  license_no: null, narcotics_license_no: null, tax_number: null, sales_tax_number: null,
};
