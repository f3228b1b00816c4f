/**
 * The lines of a document editor on a phone: each line a card, typed in a
 * dialog of its own (`PhoneLineDialog`). The editor's boxes carry
 * `data-cell="<line key>:<box>"`, on a wide screen in the table as on a
 * phone in the dialog, so a box is found and focused the same way in both
 * layouts. A window crossing the phone width swaps the table for the cards:
 * the box being typed in comes back in the other layout (on a phone, in its
 * line's dialog), not lost with the old one.
 */
import { useEffect, useRef, useState, type FocusEvent as ReactFocusEvent } from 'react';

/** The focusable box of a line (a search box's input inside its holder). */
export function lineCellElement(key: string, cell: string): HTMLElement | null {
  const el = document.querySelector<HTMLElement>(`[data-cell="${CSS.escape(`${key}:${cell}`)}"]`);
  return el instanceof HTMLInputElement ? el : (el?.querySelector('input') ?? el);
}

/** Focuses a line's box once it is drawn: a box in a line dialog that is opening may take a few frames. */
export function focusLineCell(key: string, cell: string, tries = 10): void {
  setTimeout(
    () => {
      const el = lineCellElement(key, cell);
      if (el) el.focus();
      else if (tries > 0) focusLineCell(key, cell, tries - 1);
    },
    tries === 10 ? 0 : 30,
  );
}

export interface PhoneLines {
  /** On a phone, the key of the line whose dialog is open. */
  openLine: string | null;
  setOpenLine: (key: string | null) => void;
  /** Shows a line's box with the focus in it: on a phone in the line's dialog, opened for it. */
  showCell: (key: string, cell: string) => void;
  /** On the focus of a line's box (the table row's or the dialog's focus event): the box a layout swap hands back. */
  trackLineFocus: (e: ReactFocusEvent) => void;
  /** On the focus leaving a line for a box outside the lines: nothing to hand back. */
  forgetLineFocus: (e: ReactFocusEvent) => void;
}

/** `hasLine` answers whether a line of that key is still on the document. */
export function usePhoneLines(phone: boolean, hasLine: (key: string) => boolean): PhoneLines {
  const [openLine, setOpenLine] = useState<string | null>(null);
  const lineFocus = useRef<{ key: string; cell: string } | null>(null);
  const showCell = (key: string, cell: string) => {
    if (phone) setOpenLine(key);
    focusLineCell(key, cell);
  };
  const trackLineFocus = (e: ReactFocusEvent) => {
    const el = e.target instanceof HTMLElement ? e.target.closest<HTMLElement>('[data-cell]') : null;
    const [key, cell] = (el?.dataset.cell ?? '').split(':');
    if (key && cell) lineFocus.current = { key, cell };
  };
  const forgetLineFocus = (e: ReactFocusEvent) => {
    if (e.relatedTarget instanceof HTMLElement && !e.relatedTarget.closest('[data-cell]')) lineFocus.current = null;
  };
  // The swap below reads the lines as they are at that moment (this effect runs before it).
  const current = useRef({ showCell, hasLine });
  useEffect(() => { current.current = { showCell, hasLine }; });
  const wasPhone = useRef(phone);
  useEffect(() => {
    if (wasPhone.current === phone) return;
    wasPhone.current = phone;
    const at = lineFocus.current;
    const timer = setTimeout(() => {
      if (!phone) setOpenLine(null);
      if (at && current.current.hasLine(at.key)) current.current.showCell(at.key, at.cell);
    }, 0);
    return () => { clearTimeout(timer); };
  }, [phone]);
  return { openLine, setOpenLine, showCell, trackLineFocus, forgetLineFocus };
}
