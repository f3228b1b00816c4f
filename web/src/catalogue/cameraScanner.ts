/**
 * Scanning a barcode with the camera of a small-screen device, over the
 * platform's scanner service: a permission check and request, one scan with
 * the page behind a clear window, and a cancel. Where the platform has no
 * such service (this desktop build) a scan ends without a result.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

export interface CameraScanOptions {
  /** The camera picture shows behind the page, through a transparent window. */
  windowed: true;
  /** Every symbology the service reads. */
  formats: 'all';
}

export interface CameraScannerService {
  /** "granted", or anything else when the camera may not be used. */
  checkPermission(): Promise<string>;
  requestPermission(): Promise<string>;
  /** One scan: the code's text, or null when nothing was read. */
  scan(options: CameraScanOptions): Promise<string | null>;
  cancel(): Promise<void>;
}

export type CameraScannerLoader = () => Promise<CameraScannerService | null>;

// The desktop host offers no mobile scanner service.
const noScannerService: CameraScannerLoader = () => Promise.resolve(null);

let loader: CameraScannerLoader = noScannerService;

/** Replaces where the scanner service comes from (a platform host, a test); no argument puts the default back. */
export function setCameraScannerLoader(next?: CameraScannerLoader): void {
  loader = next ?? noScannerService;
}

export function loadCameraScannerService(): Promise<CameraScannerService | null> {
  return loader();
}

export const CAMERA_SCAN_OPTIONS: CameraScanOptions = { windowed: true, formats: 'all' };

export interface CameraScanner {
  scan: () => Promise<void>;
  cancel: () => void;
  scanning: boolean;
}

/**
 * One camera scan at a time: a read code goes to `onScan`; a refused
 * permission, a cancel or a service error ends the scan with no result and
 * no message.
 */
export function useCameraScanner(onScan: (code: string) => void, enabled = true): CameraScanner {
  const [scanning, setScanning] = useState(false);
  const onScanRef = useRef(onScan);
  // Each scan has its own number: a cancel (or unmount) retires it, so its late answer is dropped.
  const current = useRef(0);
  const busy = useRef(false);
  const service = useRef<CameraScannerService | null>(null);

  useEffect(() => {
    onScanRef.current = onScan;
  });

  const scan = useCallback(async () => {
    // Busy covers the permission steps too, so a second tap starts no second scan.
    if (!enabled || busy.current) return;
    busy.current = true;
    current.current += 1;
    const mine = current.current;
    const live = () => current.current === mine;
    try {
      const found = await loadCameraScannerService();
      if (!found || !live()) return;
      service.current = found;
      let permission = await found.checkPermission();
      if (permission !== 'granted' && live()) permission = await found.requestPermission();
      if (permission !== 'granted' || !live()) return;
      setScanning(true);
      const text = await found.scan(CAMERA_SCAN_OPTIONS);
      if (live() && typeof text === 'string' && text.trim()) onScanRef.current(text);
    } catch {
      // A failed scan says nothing; the user can simply try again.
    } finally {
      if (live()) {
        busy.current = false;
        service.current = null;
        setScanning(false);
      }
    }
  }, [enabled]);

  const cancel = useCallback(() => {
    const running = service.current;
    current.current += 1;
    busy.current = false;
    service.current = null;
    setScanning(false);
    if (!running) return;
    try {
      void running.cancel().catch(() => undefined);
    } catch {
      // A service that cannot cancel has nothing left to stop.
    }
  }, []);

  // Leaving the screen mid-scan turns the camera off.
  useEffect(() => cancel, [cancel]);

  return { scan, cancel, scanning };
}
