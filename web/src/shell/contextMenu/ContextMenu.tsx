/**
 * The application's own context menu on desktop: cut, copy, paste and
 * select all in text fields, copy for selected text, and whatever entries a
 * component gives for its own elements. On phones the native menu stays.
 */
import { useCallback, useEffect, useRef, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { create } from 'zustand';
import { isMobileUserAgent } from '../../diagnostics/platform';
import { useI18n } from '../../i18n';
import { asTextField, cutSelection, isPassword, isWritable, pasteInto, selectedText } from './fieldEdits';

export interface ContextMenuEntry {
  label: string;
  icon?: ReactNode;
  keys?: string[];
  disabled?: boolean;
  hidden?: boolean;
  separatorBefore?: boolean;
  tone?: 'default' | 'destructive' | 'on' | 'off';
  onClick?: () => void;
}

interface MenuState {
  open: boolean;
  x: number;
  y: number;
  entries: ContextMenuEntry[];
  close: () => void;
}

const useMenuStore = create<MenuState>()((set) => ({
  open: false,
  x: 0,
  y: 0,
  entries: [],
  close: () => {
    set({ open: false, entries: [] });
  },
}));

/** Opens the menu at a point; false (and nothing shown) when no entry is visible. */
export function showContextMenu(point: { x: number; y: number }, entries: ContextMenuEntry[]): boolean {
  const visible = entries.filter((e) => !e.hidden);
  if (visible.length === 0) return false;
  useMenuStore.setState({ open: true, x: point.x, y: point.y, entries: visible });
  return true;
}

/** Marks an event as handled by a component, so the page-wide listener leaves it alone. */
const HANDLED = Symbol('quillmer-context-menu-handled');

/** For components with their own entries: the handler to attach on desktop, nothing on phones. */
export function useContextMenuActions(
  entriesFor: () => ContextMenuEntry[],
): ((event: ReactMouseEvent) => void) | undefined {
  const handler = useCallback(
    (event: ReactMouseEvent) => {
      if (showContextMenu({ x: event.clientX, y: event.clientY }, entriesFor())) {
        event.preventDefault();
        (event.nativeEvent as unknown as Record<symbol, boolean>)[HANDLED] = true;
      }
    },
    [entriesFor],
  );
  return isMobileUserAgent() ? undefined : handler;
}

type Translate = (key: 'common.cut' | 'common.copy' | 'common.paste' | 'common.selectAll') => string;

/** The entries for what was right-clicked; empty for no menu. */
export function entriesForTarget(target: EventTarget | null, t: Translate): ContextMenuEntry[] {
  const field = asTextField(target);
  if (field) {
    const selection = selectedText(field);
    const secret = isPassword(field);
    const writable = isWritable(field);
    return [
      { label: t('common.cut'), keys: ['Ctrl', 'X'], disabled: !selection || secret || !writable, onClick: () => void cutSelection(field) },
      {
        label: t('common.copy'),
        keys: ['Ctrl', 'C'],
        disabled: !selection || secret,
        onClick: () => void navigator.clipboard.writeText(selection),
      },
      { label: t('common.paste'), keys: ['Ctrl', 'V'], disabled: !writable, onClick: () => void pasteInto(field) },
      {
        label: t('common.selectAll'),
        keys: ['Ctrl', 'A'],
        separatorBefore: true,
        disabled: field.value === '',
        onClick: () => {
          field.focus();
          field.select();
        },
      },
    ];
  }
  const selection = window.getSelection();
  const text = selection?.toString() ?? '';
  const node = target instanceof Node ? target : null;
  const touches = node !== null && selection !== null && selection.rangeCount > 0 && selection.containsNode(node, true);
  if (text.trim() === '' || !touches) return [];
  return [{ label: t('common.copy'), keys: ['Ctrl', 'C'], onClick: () => void navigator.clipboard.writeText(text) }];
}

const TONES: Record<NonNullable<ContextMenuEntry['tone']>, string> = {
  default: '',
  destructive: 'text-red-600',
  on: 'text-emerald-600',
  off: 'text-rose-600',
};

/** Mounted once by the frame. */
export function AppContextMenu() {
  const { t } = useI18n();
  const { open, x, y, entries, close } = useMenuStore();
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (isMobileUserAgent()) return;
    const onContextMenu = (event: MouseEvent) => {
      if ((event as unknown as Record<symbol, boolean>)[HANDLED]) return;
      event.preventDefault();
      showContextMenu({ x: event.clientX, y: event.clientY }, entriesForTarget(event.target, t));
    };
    document.addEventListener('contextmenu', onContextMenu);
    return () => {
      document.removeEventListener('contextmenu', onContextMenu);
    };
  }, [t]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: Event) => {
      if (!menu.current?.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    window.addEventListener('pointerdown', onDown, true);
    window.addEventListener('keydown', onKey);
    window.addEventListener('blur', close);
    return () => {
      window.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('blur', close);
    };
  }, [open, close]);

  if (!open) return null;
  // At the pointer, on the inline-end side, aligned to its start.
  const rtl = document.documentElement.dir === 'rtl';
  const style = rtl ? { top: y + 2, right: window.innerWidth - x - 5 } : { top: y + 2, left: x - 5 };
  return (
    <div ref={menu} role="menu" className="fixed z-[10000] min-w-44 rounded-md border bg-background p-1 text-sm shadow-lg" style={style} data-context-menu>
      {entries.map((entry, i) => (
        <div key={`${entry.label}-${i}`}>
          {entry.separatorBefore && <hr className="my-1" />}
          <button
            type="button"
            role="menuitem"
            disabled={entry.disabled}
            className={`flex w-full items-center gap-3 rounded px-2 py-1.5 text-start hover:bg-accent disabled:opacity-40 ${TONES[entry.tone ?? 'default']}`}
            onMouseDown={(e) => {
              // Keeps the field's selection for the edit.
              e.preventDefault();
            }}
            onClick={() => {
              close();
              entry.onClick?.();
            }}
          >
            {entry.icon}
            <span className="flex-1">{entry.label}</span>
            {entry.keys && <span className="text-xs text-muted-foreground">{entry.keys.join(' ')}</span>}
          </button>
        </div>
      ))}
    </div>
  );
}
