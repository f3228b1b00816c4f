// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setMemoryLocale } from '../i18n';
import { DIALOG_HISTORY_KEY } from '../ui/dialog';
import { BARCODE_SCAN_HISTORY_MARK, CameraScanButton, CameraScannerOverlay, SCANNER_ACTIVE_CLASS } from './CameraScan';
import { CAMERA_SCAN_OPTIONS, loadCameraScannerService, setCameraScannerLoader, useCameraScanner, type CameraScannerService } from './cameraScanner';

interface FakeScanner extends CameraScannerService {
  calls: string[];
  /** Settles the scan that is waiting. */
  answer(text: string | null): void;
  fail(error: Error): void;
}

/** A scanner service whose permission answers are given and whose scan waits until answered. */
function fakeScanner(permission: { check: string; request?: string } = { check: 'granted' }): FakeScanner {
  let settle: { resolve: (text: string | null) => void; reject: (e: Error) => void } | null = null;
  const calls: string[] = [];
  return {
    calls,
    checkPermission: () => {
      calls.push('check');
      return Promise.resolve(permission.check);
    },
    requestPermission: () => {
      calls.push('request');
      return Promise.resolve(permission.request ?? 'denied');
    },
    scan: (options) => {
      calls.push(`scan ${JSON.stringify(options)}`);
      return new Promise((resolve, reject) => {
        settle = { resolve, reject };
      });
    },
    cancel: () => {
      calls.push('cancel');
      return Promise.reject(new Error('camera already closed'));
    },
    answer(text) {
      settle?.resolve(text);
    },
    fail(error) {
      settle?.reject(error);
    },
  };
}

const flush = () => act(async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
});

/** A hook over the given service with one scan started and let run up to the camera. */
async function startedScan(service: FakeScanner) {
  setCameraScannerLoader(() => Promise.resolve(service));
  const onScan = vi.fn();
  const { result } = renderHook(() => useCameraScanner(onScan));
  let done: Promise<void> = Promise.resolve();
  act(() => {
    done = result.current.scan();
  });
  await flush();
  return { result, onScan, done };
}

beforeEach(() => {
  window.history.replaceState({ page: 'pos' }, '');
});

afterEach(() => {
  cleanup();
  setCameraScannerLoader();
  setMemoryLocale('en');
});

describe('useCameraScanner', () => {
  it('without a scanner service (this desktop) a scan ends with no result', async () => {
    expect(await loadCameraScannerService()).toBeNull();
    const onScan = vi.fn();
    const { result } = renderHook(() => useCameraScanner(onScan));
    await act(() => result.current.scan());
    expect(onScan).not.toHaveBeenCalled();
    expect(result.current.scanning).toBe(false);
  });

  const scanCall = `scan ${JSON.stringify(CAMERA_SCAN_OPTIONS)}`;
  it.each([
    ['refused on asking', { check: 'prompt', request: 'denied' }, ['check', 'request'], false],
    ['granted on asking', { check: 'prompt', request: 'granted' }, ['check', 'request', scanCall], true],
    ['already granted', { check: 'granted' }, ['check', scanCall], true],
  ])('permission %s: the service is asked %j', async (_, permission, calls, scans) => {
    const service = fakeScanner(permission);
    const { result, onScan, done } = await startedScan(service);
    expect(service.calls).toEqual(calls);
    expect(result.current.scanning).toBe(scans);
    service.answer('8964000123456');
    await act(() => done);
    // A refused permission ends quietly: no code and no message.
    expect(onScan.mock.calls).toEqual(scans ? [['8964000123456']] : []);
    expect(result.current.scanning).toBe(false);
  });

  it.each([
    ['an error', (s: FakeScanner) => { s.fail(new Error('camera busy')); }],
    ['nothing read', (s: FakeScanner) => { s.answer(null); }],
    ['only blanks read', (s: FakeScanner) => { s.answer('   '); }],
  ])('%s ends the scan with no result and scanning cleared', async (_, end) => {
    const service = fakeScanner();
    const { result, onScan, done } = await startedScan(service);
    expect(result.current.scanning).toBe(true);
    end(service);
    await act(() => done);
    expect(onScan).not.toHaveBeenCalled();
    expect(result.current.scanning).toBe(false);
  });

  it('does nothing while disabled or while a scan is already running', async () => {
    const service = fakeScanner();
    setCameraScannerLoader(() => Promise.resolve(service));
    const { result, rerender } = renderHook(({ enabled }) => useCameraScanner(vi.fn(), enabled), { initialProps: { enabled: false } });
    await act(() => result.current.scan());
    expect(service.calls).toEqual([]);
    rerender({ enabled: true });
    act(() => {
      void result.current.scan();
      // The second tap comes before the first has even reached the camera.
      void result.current.scan();
    });
    await flush();
    expect(result.current.scanning).toBe(true);
    act(() => {
      void result.current.scan();
    });
    await flush();
    expect(service.calls.filter((c) => c.startsWith('scan'))).toHaveLength(1);
  });

  it('cancel asks the service to stop, ignores its error, clears scanning and drops a late answer', async () => {
    const service = fakeScanner();
    const { result, onScan, done } = await startedScan(service);
    act(() => {
      result.current.cancel();
    });
    expect(service.calls.at(-1)).toBe('cancel');
    expect(result.current.scanning).toBe(false);
    service.answer('123');
    await act(() => done);
    expect(onScan).not.toHaveBeenCalled();
    // A new scan can start at once.
    act(() => {
      void result.current.scan();
    });
    await flush();
    expect(result.current.scanning).toBe(true);
  });
});

const stateOf = () => window.history.state as Record<string, unknown>;

describe('CameraScannerOverlay', () => {
  it('makes the page transparent behind it with a history entry of its own, and takes all of it away on closing', async () => {
    const page = document.createElement('main');
    document.body.appendChild(page);
    const { unmount } = render(<CameraScannerOverlay onCancel={vi.fn()} />);
    expect(document.documentElement.classList.contains(SCANNER_ACTIVE_CLASS)).toBe(true);
    expect(document.body.classList.contains(SCANNER_ACTIVE_CLASS)).toBe(true);
    const style = document.head.querySelector('style[data-scanner-style]');
    expect(style?.textContent).toContain('background: transparent');
    expect(style?.textContent).toContain('body.scanner-active > :not([data-scanner-overlay])');
    const overlay = document.querySelector<HTMLElement>('[data-scanner-overlay]');
    // A child of the body itself, or the style would hide it with the page.
    expect(overlay?.parentElement).toBe(document.body);
    expect(overlay?.style.zIndex).toBe('9999');
    expect(document.querySelector<HTMLElement>('[data-scanner-window]')?.style.height).toBe('160px');
    expect(overlay?.textContent).toContain('Point camera at a barcode or QR code');
    expect(stateOf()).toMatchObject({ page: 'pos', [BARCODE_SCAN_HISTORY_MARK]: true });

    const landed = new Promise<void>((resolve) => {
      window.addEventListener('popstate', () => { resolve(); }, { once: true });
    });
    unmount();
    expect(document.documentElement.classList.contains(SCANNER_ACTIVE_CLASS)).toBe(false);
    expect(document.body.classList.contains(SCANNER_ACTIVE_CLASS)).toBe(false);
    expect(document.head.querySelector('style[data-scanner-style]')).toBeNull();
    await act(() => landed);
    expect(window.history.state).toEqual({ page: 'pos' });
    page.remove();
  });

  it('Back and the Cancel button both cancel the scan', async () => {
    const onCancel = vi.fn();
    render(<CameraScannerOverlay onCancel={onCancel} />);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onCancel).toHaveBeenCalledOnce();
    const landed = new Promise<void>((resolve) => {
      window.addEventListener('popstate', () => { resolve(); }, { once: true });
    });
    window.history.back();
    await act(() => landed);
    expect(onCancel).toHaveBeenCalledTimes(2);
    expect(stateOf()[DIALOG_HISTORY_KEY]).toBeUndefined();
  });
});

describe('CameraScanButton', () => {
  it('spins and shows the overlay while the camera is open, then hands over the code', async () => {
    const service = fakeScanner();
    setCameraScannerLoader(() => Promise.resolve(service));
    const onScan = vi.fn();
    render(<CameraScanButton title="Scan with camera" onScan={onScan} />);
    const button = screen.getByRole('button', { name: 'Scan with camera' });
    fireEvent.click(button);
    await flush();
    expect(button.querySelector('[data-scan-spinner]')).not.toBeNull();
    expect(document.querySelector('[data-scanner-overlay]')).not.toBeNull();
    service.answer('4006381333931');
    await flush();
    expect(onScan).toHaveBeenCalledWith('4006381333931');
    expect(button.querySelector('[data-scan-spinner]')).toBeNull();
    expect(document.querySelector('[data-scanner-overlay]')).toBeNull();
  });

  it('the overlay\'s Cancel stops the camera and gives no code', async () => {
    const service = fakeScanner();
    setCameraScannerLoader(() => Promise.resolve(service));
    const onScan = vi.fn();
    render(<CameraScanButton title="Scan with camera" onScan={onScan} />);
    fireEvent.click(screen.getByRole('button', { name: 'Scan with camera' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(service.calls.at(-1)).toBe('cancel');
    service.answer('123');
    await flush();
    expect(onScan).not.toHaveBeenCalled();
    expect(document.querySelector('[data-scanner-overlay]')).toBeNull();
  });
});
