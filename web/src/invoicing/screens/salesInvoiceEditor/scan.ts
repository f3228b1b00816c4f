/**
 * Scans on the invoice editor: a wedge scanner's code (or one typed or
 * read by the camera into a product box) fills the focused line, the first
 * empty one or a new one; the scan's keys are taken back out of the box they
 * landed in, a repeat of the same code is ignored, and a scan before the
 * catalogue is read waits for it.
 */
import { useEffect, useRef, type Dispatch, type RefObject, type SetStateAction } from 'react';
import { newId } from '../../../catalogue/context';
import type { CatalogVariant } from '../../../catalogue/products';
import { useVariantStore } from '../../../catalogue/stores';
import { findVariantByBarcode } from '../../../pos/devices/barcodeIndex';
import { playScanBeep } from '../../../pos/devices/scanBeep';
import { useBarcodeScanner } from '../../../pos/devices/scanner';
import { emptyRow, type EditorRow } from '../../editorLines';
import type { InvoiceForm } from './form';

/** The catalogue has not been read once yet: a code looked up now would not be found. */
const catalogueLoading = (): boolean => {
  const store = useVariantStore.getState();
  return store.loading && store.lastFetchedAt === 0;
};

/** A scan of the same code within this time is the scanner repeating itself. */
export const SCAN_REPEAT_MS = 800;

const nowMs = () => Date.now();

export interface InvoiceScanDeps {
  variants: readonly CatalogVariant[];
  form: InvoiceForm;
  setForm: Dispatch<SetStateAction<InvoiceForm>>;
  setRow: (index: number, next: (row: EditorRow) => EditorRow) => void;
  focusedRow: RefObject<number | null>;
  chooseVariant: (index: number, v: CatalogVariant, unit: string | null) => void;
  enabled: boolean;
}

export function useInvoiceScan({ variants, form, setForm, setRow, focusedRow, chooseVariant, enabled }: InvoiceScanDeps) {
  const lastScan = useRef<{ code: string; at: number } | null>(null);

  const applyCode = (index: number, code: string): boolean => {
    const hit = findVariantByBarcode(code, variants);
    if (hit) {
      playScanBeep('success');
      chooseVariant(index, hit.variant, hit.altUnit ?? null);
      return true;
    }
    playScanBeep('error');
    setRow(index, (r) => ({ ...emptyRow(r.key), scanned_barcode: code }));
    return false;
  };

  /** A scan's keys also landed in the focused box of a row: they are taken out of it again. */
  const stripScanned = (code: string) => {
    const cell = document.activeElement?.closest('[data-cell]')?.getAttribute('data-cell');
    const [key, name] = cell?.split(':') ?? [];
    if (!key || (name !== 'qty' && name !== 'price' && name !== 'discount' && name !== 'sku')) return;
    setForm((f) => ({ ...f, items: f.items.map((r) => (r.key === key && r[name].endsWith(code) ? { ...r, [name]: r[name].slice(0, -code.length) } : r)) }));
  };

  const repeated = (code: string, now: number) => {
    const prev = lastScan.current;
    return prev !== null && now - prev.at < SCAN_REPEAT_MS && (prev.code.endsWith(code) || code.endsWith(prev.code));
  };

  const onScan = (code: string) => {
    const now = nowMs();
    stripScanned(code);
    if (repeated(code, now)) return;
    lastScan.current = { code, at: now };
    let index = focusedRow.current ?? -1;
    const items = form.items;
    if (index < 0 || index >= items.length || (items[index]?.variant_id && index !== focusedRow.current)) {
      index = items.findIndex((r) => !r.product_name.trim() && !r.variant_id);
      if (index < 0) {
        const row = emptyRow(newId());
        setForm((f) => ({ ...f, items: [...f.items, row] }));
        index = items.length;
      }
    }
    const at = index;
    setTimeout(() => {
      // A scan in the first moments after the screen opens waits for the catalogue instead of failing.
      if (catalogueLoading()) pendingScan.current = { at, code };
      else applyCode(at, code);
    }, 0);
  };
  useBarcodeScanner({ onScan, enabled });
  const pendingScan = useRef<{ at: number; code: string } | null>(null);
  const variantsLoading = useVariantStore((s) => s.loading);
  useEffect(() => {
    const waiting = pendingScan.current;
    if (!waiting || variantsLoading) return;
    pendingScan.current = null;
    applyCode(waiting.at, waiting.code);
  });

  /** A code typed into line `index`'s product box (or read there by the camera): a known one is applied as a scan. */
  const typedCode = (index: number, text: string): boolean => {
    const known = text.length >= 3 ? findVariantByBarcode(text, variants) : null;
    if (!known) return false;
    const now = nowMs();
    if (!repeated(text, now)) applyCode(index, text);
    lastScan.current = { code: text, at: now };
    return true;
  };
  const cameraCode = (index: number, code: string) => { const at = nowMs(); lastScan.current = { code, at }; applyCode(index, code); };
  return { typedCode, cameraCode };
}
