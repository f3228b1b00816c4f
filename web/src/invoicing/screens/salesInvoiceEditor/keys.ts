/**
 * The invoice editor's keys: Ctrl+Enter saves and Ctrl+Shift+Enter saves and
 * prints (Cmd on Apple keyboards), wherever the focus is; in a line, Ctrl+D
 * removes it and Enter starts the next one.
 */
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { isScanBurst } from '../../../pos/devices/scanner';
import type { EditorRow } from '../../editorLines';

export const isMac = () => typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.userAgent);

/** Ctrl+Enter saves, Ctrl+Shift+Enter saves and prints. */
export function useSaveKeys(save: (print: boolean) => Promise<void>): void {
  const saveRef = useRef(save);
  useEffect(() => { saveRef.current = save; });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Enter' || !(isMac() ? e.metaKey : e.ctrlKey)) return;
      e.preventDefault();
      void saveRef.current(e.shiftKey);
    };
    document.addEventListener('keydown', onKey);
    return () => { document.removeEventListener('keydown', onKey); };
  }, []);
}

/** Keys in line `index`: Ctrl+D removes it; Enter on a named line starts the next. */
export function rowKey(e: ReactKeyboardEvent, index: number, row: EditorRow, removeRow: (index: number) => void, addRow: () => void): void {
  if ((e.key === 'd' || e.key === 'D') && (isMac() ? e.metaKey : e.ctrlKey)) {
    e.preventDefault();
    removeRow(index);
    return;
  }
  // The Enter that ends a scanner's burst is the scan's, not a request for the next line.
  if (e.key === 'Enter' && !e.ctrlKey && !e.metaKey && !isScanBurst() && (row.product_name.trim() || row.variant_id)) {
    e.preventDefault();
    addRow();
  }
}
