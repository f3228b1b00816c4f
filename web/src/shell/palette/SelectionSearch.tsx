/**
 * A floating button over selected text that searches for it in the command
 * palette. A double click on interface text selects the word under the
 * pointer (the page otherwise keeps double clicks from selecting words).
 */
import { Search } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { useIsMobile } from '../../lib/useIsMobile';
import { usePaletteStore } from './store';

const CHECK_DELAY_MS = 140;
const EDITABLE = "input, textarea, [contenteditable=''], [contenteditable='true']";
const WORD_CHAR = /[\p{L}\p{N}\-_/.#@]/u;

/** The text worth searching for in a selection, or null. */
export function searchableSelection(raw: string): string | null {
  const text = raw.replace(/\s+/g, ' ').replace(/^[-_/.#\s]+|[-_/.#\s]+$/g, '');
  if (text.length < 2 || text.length > 60) return null;
  return /[\p{L}\p{N}]/u.test(text) ? text : null;
}

function insideEditable(node: Node | null): boolean {
  const el = node instanceof Element ? node : node?.parentElement;
  return Boolean(el?.closest(EDITABLE));
}

/** The start and end of the word around an offset of a text. */
export function wordAround(text: string, offset: number): [number, number] {
  let start = offset;
  let end = offset;
  while (start > 0 && WORD_CHAR.test(text.charAt(start - 1))) start--;
  while (end < text.length && WORD_CHAR.test(text.charAt(end))) end++;
  return [start, end];
}

function caretAt(x: number, y: number): { node: Node; offset: number } | null {
  // Older web views only have the range form.
  const legacy = document as unknown as { caretRangeFromPoint?: (x: number, y: number) => Range | null };
  if (typeof document.caretPositionFromPoint !== 'function' && legacy.caretRangeFromPoint) {
    const r = legacy.caretRangeFromPoint(x, y);
    return r ? { node: r.startContainer, offset: r.startOffset } : null;
  }
  const p = document.caretPositionFromPoint(x, y);
  return p ? { node: p.offsetNode, offset: p.offset } : null;
}

interface Shown {
  text: string;
  rect: { top: number; bottom: number; left: number; width: number };
}

export function SelectionSearch() {
  const { t } = useI18n();
  const mobile = useIsMobile();
  const paletteOpen = usePaletteStore((s) => s.open);
  const [shown, setShown] = useState<Shown | null>(null);
  const pointerDown = useRef(false);
  const dismissed = useRef(false);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const check = () => {
      const selection = window.getSelection();
      if (!selection || selection.isCollapsed || selection.rangeCount === 0) {
        dismissed.current = false;
        setShown(null);
        return;
      }
      if (pointerDown.current || dismissed.current || usePaletteStore.getState().open) return;
      if (insideEditable(selection.anchorNode) || insideEditable(selection.focusNode)) return;
      const text = searchableSelection(selection.toString());
      const box = selection.getRangeAt(0).getBoundingClientRect();
      if (!text || (box.width === 0 && box.height === 0)) {
        setShown(null);
        return;
      }
      setShown({ text, rect: { top: box.top, bottom: box.bottom, left: box.left, width: box.width } });
    };
    const onSelection = () => {
      clearTimeout(timer);
      timer = setTimeout(check, CHECK_DELAY_MS);
    };
    const onPointerDown = (e: PointerEvent) => {
      pointerDown.current = true;
      dismissed.current = false;
      if (!(e.target instanceof Node && button.current?.contains(e.target))) setShown(null);
    };
    const onPointerUp = () => {
      pointerDown.current = false;
      onSelection();
    };
    const hide = () => {
      setShown(null);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || !button.current) return;
      e.stopPropagation();
      dismissed.current = true;
      setShown(null);
    };
    const onDoubleClick = (e: MouseEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      if (!target || target.closest(EDITABLE) || getComputedStyle(target).userSelect === 'none') return;
      const caret = caretAt(e.clientX, e.clientY);
      const node = caret?.node;
      if (!caret || node?.nodeType !== Node.TEXT_NODE) return;
      const [start, end] = wordAround(node.textContent ?? '', caret.offset);
      if (end <= start) return;
      const range = document.createRange();
      range.setStart(node, start);
      range.setEnd(node, end);
      const selection = window.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(range);
    };
    document.addEventListener('selectionchange', onSelection);
    document.addEventListener('pointerdown', onPointerDown, true);
    document.addEventListener('pointerup', onPointerUp, true);
    document.addEventListener('dblclick', onDoubleClick);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('scroll', hide, true);
    window.addEventListener('resize', hide);
    window.addEventListener('blur', hide);
    window.addEventListener('hashchange', hide);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('selectionchange', onSelection);
      document.removeEventListener('pointerdown', onPointerDown, true);
      document.removeEventListener('pointerup', onPointerUp, true);
      document.removeEventListener('dblclick', onDoubleClick);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('scroll', hide, true);
      window.removeEventListener('resize', hide);
      window.removeEventListener('blur', hide);
      window.removeEventListener('hashchange', hide);
    };
  }, []);

  if (!shown || paletteOpen) return null;
  const label = `${t('search.searchSelection')} “${shown.text}”`;
  const style = mobile ? { bottom: 'calc(var(--mobile-nav-height, 80px) + 12px)', left: '50%', transform: 'translateX(-50%)' } : desktopPlace(shown.rect);
  return (
    <button
      ref={button}
      type="button"
      className="fixed z-[90] flex max-w-[90vw] items-center gap-1.5 truncate rounded-full border bg-popover px-3 py-1.5 text-xs text-popover-foreground shadow-lg print:hidden"
      style={style}
      onMouseDown={(e) => {
        // The selection stays where it is.
        e.preventDefault();
      }}
      onClick={() => {
        setShown(null);
        usePaletteStore.getState().openWith(shown.text);
      }}
      data-selection-search
    >
      <Search className="size-3.5 shrink-0" />
      <span className="truncate">{label}</span>
    </button>
  );
}

const BUTTON_HEIGHT = 30;

function desktopPlace(rect: Shown['rect']) {
  const top0 = Number.parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--app-titlebar-h')) || 0;
  const above = rect.top - 8 - BUTTON_HEIGHT;
  const top = above >= top0 + 8 ? above : Math.min(rect.bottom + 8, window.innerHeight - 8 - BUTTON_HEIGHT);
  const centre = Math.min(Math.max(rect.left + rect.width / 2, 8), window.innerWidth - 8);
  return { top, left: centre, transform: 'translateX(-50%)' };
}
