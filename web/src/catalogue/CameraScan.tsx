/**
 * What the screen shows while the camera scans: the page turns transparent
 * so the camera picture behind it shows through a clear window, with a
 * hint and a Cancel button; and the icon button that starts a scan.
 */
import { LoaderCircleIcon, ScanBarcodeIcon } from 'lucide-react';
import { useEffect } from 'react';
import { createPortal } from 'react-dom';
import { useI18n } from '../i18n';
import { Button, type ButtonSize, type ButtonVariant } from '../ui/Button';
import { useBackHistory } from '../ui/dialog/backHistory';
import { useCameraScanner } from './cameraScanner';

export const SCANNER_ACTIVE_CLASS = 'scanner-active';
/** The history entry of an open scan: Back cancels it. */
export const BARCODE_SCAN_HISTORY_MARK = 'barcodeScan';
export const SCAN_WINDOW_HEIGHT_PX = 160;

const SCANNER_STYLE = `html.${SCANNER_ACTIVE_CLASS}, body.${SCANNER_ACTIVE_CLASS} { background: transparent !important; }
body.${SCANNER_ACTIVE_CLASS} > :not([data-scanner-overlay]) { visibility: hidden !important; }`;

const CORNERS = [
  'top-0 start-6 border-t-4 border-s-4 rounded-ss-md',
  'top-0 end-6 border-t-4 border-e-4 rounded-se-md',
  'bottom-0 start-6 border-b-4 border-s-4 rounded-es-md',
  'bottom-0 end-6 border-b-4 border-e-4 rounded-ee-md',
];

export interface CameraScannerOverlayProps {
  onCancel: () => void;
}

export function CameraScannerOverlay({ onCancel }: CameraScannerOverlayProps) {
  const { t } = useI18n();
  useBackHistory(true, 'always', onCancel, BARCODE_SCAN_HISTORY_MARK);

  useEffect(() => {
    const style = document.createElement('style');
    style.dataset.scannerStyle = '';
    style.textContent = SCANNER_STYLE;
    document.head.appendChild(style);
    document.documentElement.classList.add(SCANNER_ACTIVE_CLASS);
    document.body.classList.add(SCANNER_ACTIVE_CLASS);
    return () => {
      document.documentElement.classList.remove(SCANNER_ACTIVE_CLASS);
      document.body.classList.remove(SCANNER_ACTIVE_CLASS);
      style.remove();
    };
  }, []);

  return createPortal(
    <div
      data-scanner-overlay=""
      role="dialog"
      aria-modal="true"
      aria-label={t('pos.scanCameraHint')}
      // Above every dialog, and clickable even while a modal dialog holds the page.
      style={{ zIndex: 9999, pointerEvents: 'auto' }}
      className="fixed inset-0 flex flex-col text-white"
    >
      <div className="flex-1 bg-black/70" />
      <div className="relative shrink-0" style={{ height: SCAN_WINDOW_HEIGHT_PX }} data-scanner-window="">
        {CORNERS.map((place) => (
          <span key={place} aria-hidden className={`absolute size-8 border-white ${place}`} />
        ))}
      </div>
      <div className="flex flex-1 flex-col items-center gap-4 bg-black/70 px-6 pt-6 pb-[max(1.5rem,var(--android-sab,env(safe-area-inset-bottom,0px)))]">
        <p className="text-center text-sm">{t('pos.scanCameraHint')}</p>
        <Button variant="secondary" onClick={onCancel} data-scanner-cancel="">
          {t('common.cancel')}
        </Button>
      </div>
    </div>,
    document.body,
  );
}

export interface CameraScanButtonProps {
  onScan: (code: string) => void;
  disabled?: boolean;
  /** The tooltip; also the button's name unless `label` gives another. */
  title: string;
  label?: string;
  variant?: ButtonVariant;
  size?: ButtonSize;
  className?: string;
}

/** Scans one code with the camera; a spinner while the camera is open, and the scan overlay over everything. */
export function CameraScanButton({ onScan, disabled = false, title, label, variant = 'ghost', size = 'icon-sm', className }: CameraScanButtonProps) {
  const { scan, cancel, scanning } = useCameraScanner(onScan, !disabled);
  return (
    <>
      <Button
        variant={variant}
        size={size}
        className={className}
        title={title}
        aria-label={label ?? title}
        aria-busy={scanning || undefined}
        disabled={disabled}
        data-camera-scan=""
        onClick={() => {
          void scan();
        }}
      >
        {scanning ? <LoaderCircleIcon className="animate-spin" data-scan-spinner="" /> : <ScanBarcodeIcon />}
      </Button>
      {scanning ? <CameraScannerOverlay onCancel={cancel} /> : null}
    </>
  );
}
