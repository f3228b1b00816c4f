/**
 * The purchase editor's keys and scans: a wedge scanner's code fills the
 * focused line or the first empty one (or a new one); Enter in a line's
 * boxes starts the next line; Ctrl+Enter saves and Ctrl+D removes a line.
 */
import { useRef, type Dispatch, type KeyboardEvent as ReactKeyboardEvent, type RefObject, type SetStateAction } from 'react';
import type { CatalogVariant } from '../../catalogue/products';
import { findVariantByBarcode } from '../../pos/devices/barcodeIndex';
import { playScanBeep } from '../../pos/devices/scanBeep';
import { isScanBurst, useBarcodeScanner } from '../../pos/devices/scanner';
import { focusLineCell as focusCell } from '../../ui/phoneLines';
import { emptyRow, type PurchaseForm, type PurchaseRow } from './editorForm';

/** A scan of the same code within this time is the scanner repeating itself. */
const SCAN_REPEAT_MS = 800;
const nowMs = () => Date.now();

export interface LineScanDeps {
  variants: readonly CatalogVariant[];
  form: PurchaseForm;
  setForm: Dispatch<SetStateAction<PurchaseForm>>;
  focusedRow: RefObject<number | null>;
  chooseVariant: (index: number, v: CatalogVariant, unit: string | null) => void;
  setRow: (index: number, next: (r: PurchaseRow) => PurchaseRow) => void;
  enabled: boolean;
}

/**
 * Scans while `enabled`: a known code picks its product on the line, an unknown one is kept for the new product typed there.
 * A wedge scanner's code goes to the focused line (or the first empty one, or a new one); the function answered takes a
 * camera's code for the line whose button asked for it.
 */
export function useLineScan({ variants, form, setForm, focusedRow, chooseVariant, setRow, enabled }: LineScanDeps): (line: number, code: string) => void {
  const lastScan = useRef<{ code: string; at: number } | null>(null);
  const apply = (code: string, asking: number | null) => {
    const now = nowMs();
    const prev = lastScan.current;
    if (prev && now - prev.at < SCAN_REPEAT_MS && prev.code === code) return;
    lastScan.current = { code, at: now };
    const hit = findVariantByBarcode(code, variants);
    playScanBeep(hit ? 'success' : 'error');
    let index = asking ?? focusedRow.current ?? -1;
    if (asking === null && (index < 0 || index >= form.items.length || form.items[index]?.variant_id)) index = form.items.findIndex((r) => !r.variant_id && !r.product_name.trim());
    let key = index >= 0 ? (form.items[index]?.key ?? '') : '';
    if (index < 0 || index >= form.items.length) {
      const row = emptyRow();
      index = form.items.length;
      key = row.key;
      setForm((f) => ({ ...f, items: [...f.items, row] }));
    }
    const at = index;
    if (hit) {
      setTimeout(() => { chooseVariant(at, hit.variant, hit.altUnit ?? null); }, 0);
      return;
    }
    // A code nothing matches is kept for the new product typed on this line.
    setTimeout(() => {
      setRow(at, (r) => ({ ...r, variant_id: null, product_id: null, product_name: '', barcode: code }));
      focusCell(key, 'product');
    }, 0);
  };
  useBarcodeScanner({ onScan: (code) => { apply(code, null); }, enabled });
  return (line, code) => {
    const trimmed = code.trim();
    if (trimmed) apply(trimmed, line);
  };
}

/** Enter in a line's boxes starts the next line. */
export function rowKey(e: ReactKeyboardEvent, addRow: () => void): void {
  // The Enter that ends a scanner's burst is the scan's, not a request for the next line.
  if (e.key === 'Enter' && !e.ctrlKey && !e.metaKey && !e.nativeEvent.isComposing && !isScanBurst() && !(e.target instanceof HTMLElement && e.target.closest('[aria-expanded="true"]')) && !(e.target instanceof HTMLButtonElement)) {
    e.preventDefault();
    addRow();
  }
}

export interface EditorKeyDeps {
  loaded: boolean;
  saving: boolean;
  short: readonly unknown[];
  draftLabel: string | null;
  hasSerials: boolean;
  save: (status: 'draft' | 'received') => Promise<void>;
  removeRow: (index: number) => boolean;
}

/** Ctrl+Enter presses the first button (the draft's when there are two), Ctrl+Shift+Enter the receiving one; Ctrl+D removes the line. */
export function editorKey(e: ReactKeyboardEvent<HTMLFormElement>, { loaded, saving, short, draftLabel, hasSerials, save, removeRow }: EditorKeyDeps): void {
  // Keys typed in a dialog opened from the page (serial entry, a confirmation) are that dialog's.
  if (!(e.target instanceof Node) || !e.currentTarget.contains(e.target) || e.nativeEvent.isComposing) return;
  const mod = e.ctrlKey || e.metaKey;
  if (mod && e.key === 'Enter') {
    e.preventDefault();
    if (!loaded || saving || short.length) return;
    if (e.shiftKey || !draftLabel) void save('received');
    else if (!hasSerials) void save('draft');
    return;
  }
  if (mod && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'd') {
    const row = e.target instanceof HTMLElement ? e.target.closest<HTMLElement>('tr[data-row]') : null;
    if (!row) return;
    e.preventDefault();
    removeRow(Number(row.dataset.row));
  }
}
