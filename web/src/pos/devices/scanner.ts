/**
 * Keyboard-wedge barcode scanners type a code and Enter far faster than a
 * person can. The burst tracker (one per page) watches every key so that
 * editors can tell a scan is arriving; a detector collects the keys of one
 * screen and reports each finished code.
 */
import { useEffect, useRef } from 'react';

export const BURST_GAP_MS = 1_000;
export const SCAN_MIN_LENGTH = 3;
export const SCAN_MAX_GAP_MS = 50;
export const BURST_WINDOW_MS = 250;
/** At most this many stray leading characters of a field are taken back into a scanned code. */
export const MAX_RECOVERED_PREFIX = 4;

export interface KeyLike {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  repeat?: boolean;
}

export type MsClock = () => number;

/**
 * When a key was pressed: the time the browser took it in (`timeStamp`, on the clock of `performance.now()`), not
 * when the page got round to it. A page busy drawing (a long list redrawn, a sale's receipt) hands over a scanner's
 * keys late and all at once; timed as handed over, a stall inside a code would split it, and keys held back behind a
 * slow draw would look like a person's.
 */
const pressedAt = (e: Event): number => {
  const now = performance.now();
  return Number.isFinite(e.timeStamp) && e.timeStamp > 0 && e.timeStamp <= now ? e.timeStamp : now;
};

let monotonic: MsClock = () => performance.now();
let keyTime: (e: Event) => number = pressedAt;

/**
 * Replaces the clocks (tests drive them): the burst tracker's, and the one that times a key for the detector (by
 * default the key's own time stamp). No argument puts the real ones back.
 */
export function setScannerClocks(mono?: MsClock, keyClock?: MsClock): void {
  monotonic = mono ?? (() => performance.now());
  keyTime = keyClock ? () => keyClock() : pressedAt;
}

export const isCharKey = (e: KeyLike): boolean => e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey;

/** Whether a key starts a code of its own: none is open (none yet, or an Enter closed it), or the last key came longer ago than a burst's pause. */
export const startsCode = (open: boolean, gapMs: number): boolean => !open || gapMs > BURST_GAP_MS;

export class BurstTracker {
  count = 0;
  first = 0;
  last = 0;
  id = 0;
  /** An Enter closed the code the burst's keys made: the next key starts a burst of its own. */
  private closed = false;
  private lastEvent: KeyLike | null = null;

  /** Counts a key event once, however many detectors hand it over. */
  see(e: KeyLike, now: number): void {
    if (e === this.lastEvent || e.repeat) return;
    this.lastEvent = e;
    // Enter closes a code but not the burst: an editor's own Enter handler
    // (running after this) must still see that a scan is arriving.
    if (e.key === 'Enter') {
      this.id += 1;
      this.closed = true;
      return;
    }
    if (!isCharKey(e)) return;
    // Keys after a scan's Enter (the next scan, or the cashier typing into what the scan opened) are never counted
    // with the scan's: that would make a person's first keys after a scan look like a scanner's.
    if (startsCode(this.count > 0 && !this.closed, now - this.last)) {
      this.count = 1;
      this.first = now;
      this.id += 1;
    } else this.count += 1;
    this.closed = false;
    this.last = now;
  }

  isBurst(now: number, minKeys = SCAN_MIN_LENGTH, windowMs = BURST_WINDOW_MS): boolean {
    if (this.count < minKeys || now - this.last > windowMs) return false;
    return this.last - this.first <= SCAN_MAX_GAP_MS * (this.count - 1);
  }

  reset(): void {
    this.count = 0;
    this.first = 0;
    this.last = 0;
    this.closed = false;
    this.lastEvent = null;
  }
}

export const pageBurst = new BurstTracker();

export const scanBurstId = (): number => pageBurst.id;

export const isScanBurst = (minKeys = SCAN_MIN_LENGTH, windowMs = BURST_WINDOW_MS): boolean => pageBurst.isBurst(monotonic(), minKeys, windowMs);

/** The field's text when the scanner's first keys landed in it before the code was caught. */
export function recoverScannedCode(code: string, inputText: string): string {
  const text = inputText.trim();
  const extra = text.length - code.length;
  return extra >= 1 && extra <= MAX_RECOVERED_PREFIX && text.endsWith(code) ? text : code;
}

export interface DetectorOptions {
  minLength?: number;
  maxGapMs?: number;
}

/** One screen's buffer of keys; `key` answers a finished scan, or null. */
export class ScanDetector {
  buffer = '';
  first = 0;
  last = 0;
  largest = 0;

  private readonly options: DetectorOptions;

  constructor(options: DetectorOptions = {}) {
    this.options = options;
  }

  /** Forgets the keys so far (a press of the pointer: no scanner clicks). */
  reset(): void {
    this.buffer = '';
    this.first = 0;
    this.last = 0;
    this.largest = 0;
  }

  /**
   * A key inside a dialog is the dialog's: it is not collected, and it ends the code the page's keys so far were
   * making, so that they never join the next scan's keys (nor its Enter close them as a code).
   */
  key(e: KeyLike, now: number, inDialog: boolean): string | null {
    if (inDialog) {
      if (isCharKey(e) || e.key === 'Enter') this.reset();
      return null;
    }
    const gap = now - this.last;
    if (e.key === 'Enter') {
      // A scanner ends its code with a plain Enter; Ctrl+Enter and the like are the user's shortcuts.
      const shortcut = e.ctrlKey === true || e.metaKey === true || e.altKey === true;
      const code = shortcut ? '' : this.buffer;
      const total = now - this.first;
      const largest = Math.max(this.largest, gap);
      this.reset();
      const { minLength = SCAN_MIN_LENGTH, maxGapMs = SCAN_MAX_GAP_MS } = this.options;
      return code.length >= minLength && gap <= BURST_GAP_MS && total - largest <= maxGapMs * code.length ? code : null;
    }
    if (!isCharKey(e)) return null;
    if (startsCode(this.buffer !== '', gap)) {
      this.buffer = e.key;
      this.first = now;
      this.largest = 0;
    } else {
      this.buffer += e.key;
      this.largest = Math.max(this.largest, gap);
    }
    this.last = now;
    return null;
  }
}

/**
 * Keys typed in an open dialog are the dialog's, unless it hands them to the page ("data-page-scans": a line of the
 * page's own form). A dialog that is closing ("data-state" closed, fading out with the focus still inside it) has
 * given the keys back: a scan that starts while a picker or the payment fades is the page's, first key and all.
 */
const inOpenDialog = (target: EventTarget | null): boolean => {
  const dialog = target instanceof Element ? target.closest('[role="dialog"], [role="alertdialog"]') : null;
  return dialog !== null && dialog.getAttribute('data-state') !== 'closed' && !dialog.hasAttribute('data-page-scans');
};

export interface BarcodeScannerOptions extends DetectorOptions {
  onScan: (code: string) => void;
  enabled?: boolean;
}

/** Reports scans typed anywhere on the page, ahead of the page's own key handlers. */
export function useBarcodeScanner({ onScan, minLength = SCAN_MIN_LENGTH, maxGapMs = SCAN_MAX_GAP_MS, enabled = true }: BarcodeScannerOptions): void {
  const onScanRef = useRef(onScan);
  useEffect(() => {
    onScanRef.current = onScan;
  });
  useEffect(() => {
    if (!enabled) return;
    const detector = new ScanDetector({ minLength, maxGapMs });
    const handler = (e: KeyboardEvent) => {
      pageBurst.see(e, monotonic());
      const code = detector.key(e, keyTime(e), inOpenDialog(e.target));
      if (code === null) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      onScanRef.current(code);
    };
    // A scanner never presses the pointer: the keys after a click are the user's,
    // however soon they follow a fast burst (cash typed, the total clicked, its tender
    // key), and no Enter after them closes the keys before the click as a code.
    const endBurst = () => {
      pageBurst.reset();
      detector.reset();
    };
    document.addEventListener('keydown', handler, true);
    document.addEventListener('pointerdown', endBurst, true);
    return () => {
      document.removeEventListener('keydown', handler, true);
      document.removeEventListener('pointerdown', endBurst, true);
    };
  }, [enabled, minLength, maxGapMs]);
}
