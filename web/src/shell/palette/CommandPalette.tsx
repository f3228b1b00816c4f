/**
 * The command palette: one dialog, reached from anywhere by the keyboard or
 * the title bar's search field, that runs commands (create, go to, settings,
 * reports, the latest record), searches every record of the business, and
 * shows the user's recent picks while nothing is typed.
 */
import * as DialogPrimitive from '@radix-ui/react-dialog';
import { CornerDownLeft, Loader2, Search, Settings, Sparkles, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useLocation, useNavigate, useSearchParams } from 'react-router';
import { useAuthStore } from '../../auth/store';
import { CameraScanButton } from '../../catalogue/CameraScan';
import { getOpenDialogId, hasDialogRender } from '../../dialogs';
import { backgroundOf, dialogLocation } from '../../dialogs/address';
import { useI18n } from '../../i18n';
import { useIsMobile } from '../../lib/useIsMobile';
import type { MessageKey } from '../../messages/types';
import { useToastStore } from '../../ui/toasts';
import { useSettingsStore } from '../../settings/store';
import { SEARCH_KINDS, allowedSearchKinds } from '../../search/kinds';
import { entityTarget, hitTarget, type HitTarget } from '../search/open';
import type { SearchHit } from '../../search/runtime';
import { recentSuggestions, type RecentPick } from '../search/store';
import { HitRow, RecentRow } from '../search/screens/HitRow';
import { Dialog, DialogContent } from '../../ui/dialog';
import { typedInBox } from '../../ui/typingTarget';
import { markerOf } from '../../ui/dialog/backHistory';
import { allowedCommands, commandLabel, filterCommands, type CommandGroup, type PaletteCommand } from './commands';
import { usePaletteStore } from './store';

const GROUP_HEADERS: [CommandGroup, MessageKey][] = [
  ['action', 'search.actions'],
  ['settings', 'search.settings'],
  ['report', 'search.reports'],
];

type PaletteRow =
  | { kind: 'header'; key: string; label: string }
  | { kind: 'command'; key: string; command: PaletteCommand }
  | { kind: 'hit'; key: string; hit: SearchHit }
  | { kind: 'recent'; key: string; pick: RecentPick };

/** The search runs this long after the last keystroke. */
const SEARCH_DELAY_MS = 120;

/** Ctrl/Cmd with F, K or G, or F3, toggles; "/" outside a field opens. */
export function paletteKeyAction(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'target'>, open: boolean): 'toggle' | 'open' | null {
  const key = e.key.toLowerCase();
  if ((e.ctrlKey || e.metaKey) && !e.altKey && (key === 'f' || key === 'k' || key === 'g')) return 'toggle';
  if (e.key === 'F3') return 'toggle';
  if (e.key === '/' && !e.ctrlKey && !e.metaKey && !open && !typedInBox(e)) return 'open';
  return null;
}

function usePaletteKeys(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const store = usePaletteStore.getState();
      const action = paletteKeyAction(e, store.open);
      if (!action) return;
      e.preventDefault();
      if (action === 'toggle') store.toggle();
      else store.setOpen(true);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
    };
  }, []);
}

export function CommandPalette() {
  const { t } = useI18n();
  const open = usePaletteStore((s) => s.open);
  const query = usePaletteStore((s) => s.query);
  const hits = usePaletteStore((s) => s.hits);
  const loading = usePaletteStore((s) => s.loading);
  const recents = usePaletteStore((s) => s.recents);
  const setOpen = usePaletteStore((s) => s.setOpen);
  const setQuery = usePaletteStore((s) => s.setQuery);
  const runSearch = usePaletteStore((s) => s.runSearch);
  const user = useAuthStore((s) => s.currentUser);
  const navigate = useNavigate();
  const location = useLocation();
  const [searchParams] = useSearchParams();
  const mobile = useIsMobile();
  const listRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  usePaletteKeys();

  useEffect(() => {
    if (!open) return;
    if (query.trim() === '') {
      void runSearch('');
      return;
    }
    const timer = setTimeout(() => void runSearch(query), SEARCH_DELAY_MS);
    return () => {
      clearTimeout(timer);
    };
  }, [open, query, runSearch]);

  const allowed = useMemo(() => (open ? allowedCommands(user) : []), [open, user]);

  const rows = useMemo<PaletteRow[]>(() => {
    if (!open) return [];
    const out: PaletteRow[] = [];
    if (query.trim() === '') {
      const kinds = new Set<string>(allowedSearchKinds(user).kinds);
      const picks = recentSuggestions(recents, { commands: new Set(allowed.map((c) => c.id)), kinds });
      if (picks.length > 0) out.push({ kind: 'header', key: 'h:recent', label: t('search.recent') });
      for (const pick of picks) out.push({ kind: 'recent', key: `r:${pick.key}`, pick });
      return out;
    }
    const matches = filterCommands(allowed, query, (c) => commandLabel(c, t));
    for (const [group, header] of GROUP_HEADERS) {
      const inGroup = matches.filter((c) => c.group === group);
      if (inGroup.length === 0) continue;
      out.push({ kind: 'header', key: `h:${group}`, label: t(header) });
      for (const command of inGroup) out.push({ kind: 'command', key: `cmd:${command.id}`, command });
    }
    for (const info of SEARCH_KINDS) {
      const ofKind = hits.filter((h) => h.kind === info.kind);
      if (ofKind.length === 0) continue;
      out.push({ kind: 'header', key: `h:kind:${info.kind}`, label: t(info.labelKey) });
      for (const hit of ofKind) out.push({ kind: 'hit', key: `${hit.kind}:${hit.id}`, hit });
    }
    return out;
  }, [open, query, hits, recents, allowed, user, t]);

  const firstSelectable = rows.findIndex((r) => r.kind !== 'header');
  const [selection, setSelection] = useState({ rows, index: firstSelectable });
  // The first row is selected again whenever the rows change.
  let selected = selection.index;
  if (selection.rows !== rows) {
    selected = firstSelectable;
    setSelection({ rows, index: firstSelectable });
  }

  useEffect(() => {
    listRef.current?.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: 'nearest' });
  }, [selected]);

  // Where a pick goes takes the place of the palette's own Back entry, so
  // Back from there returns to the page the palette was opened on.
  const go = (target: HitTarget, replace: boolean) => {
    if ('dialog' in target) {
      if (getOpenDialogId(searchParams) !== target.dialog || Object.keys(target.params).length > 0) {
        void navigate(dialogLocation(location, target.dialog, target.params), { state: { backgroundLocation: backgroundOf(location) }, replace });
      }
      return;
    }
    void navigate(target.path, { replace });
  };

  const runCommand = (command: PaletteCommand) => {
    const replace = markerOf(window.history.state) !== undefined;
    usePaletteStore.getState().recordPick({ key: `cmd:${command.id}`, query, kind: 'command', title: commandLabel(command, t) });
    setOpen(false);
    if (command.run) {
      void command.run({
        navigate: (path) => void navigate(path),
        openDialog: (dialog, params = {}) => {
          go({ dialog, params }, false);
        },
        openEntity: (kind, id) => {
          go(entityTarget(kind, id), false);
        },
        notify: (key, kind) => {
          useToastStore.getState().show(t(key), kind);
        },
      });
      return;
    }
    const section = command.path?.startsWith('/settings/') ? command.path.slice('/settings/'.length) : null;
    if (section) useSettingsStore.getState().setActiveTab(section);
    const wanted = !mobile && command.desktopDialog ? command.desktopDialog : command.dialog;
    // A dialog nobody can draw yet would open nothing: its page is shown instead.
    const dialog = wanted && hasDialogRender(wanted) ? wanted : undefined;
    if (dialog) {
      if (getOpenDialogId(searchParams) !== dialog) go({ dialog, params: {} }, replace);
      return;
    }
    if (command.path) void navigate(command.path, { replace });
  };

  const openHit = (hit: Pick<SearchHit, 'kind' | 'id' | 'title' | 'subtitle' | 'code' | 'extra'>) => {
    const replace = markerOf(window.history.state) !== undefined;
    usePaletteStore.getState().recordPick({ key: `${hit.kind}:${hit.id}`, query, kind: hit.kind, title: hit.title, subtitle: hit.subtitle });
    setOpen(false);
    go(hitTarget(hit), replace);
  };

  const activate = (row: PaletteRow | undefined) => {
    if (!row || row.kind === 'header') return;
    if (row.kind === 'command') runCommand(row.command);
    else if (row.kind === 'hit') openHit(row.hit);
    else if (row.pick.kind === 'command') {
      const command = allowed.find((c) => `cmd:${c.id}` === row.pick.key);
      if (command) runCommand(command);
    } else {
      const id = row.pick.key.slice(row.pick.kind.length + 1);
      openHit({ kind: row.pick.kind, id, title: row.pick.title, subtitle: row.pick.subtitle ?? null, code: null, extra: null });
    }
  };

  const move = (step: number) => {
    if (firstSelectable < 0) return;
    let i = selected;
    do {
      i = (i + step + rows.length) % rows.length;
    } while (rows[i]?.kind === 'header');
    setSelection({ rows, index: i });
  };

  const onKeyDown = (e: ReactKeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      move(e.key === 'ArrowDown' ? 1 : -1);
    } else if (e.key === 'Enter') {
      const row = rows[selected];
      if (row && row.kind !== 'header') {
        e.preventDefault();
        activate(row);
      }
    }
  };

  return (
    <Dialog open={open} onOpenChange={setOpen}>
      <DialogContent showCloseButton={false} className="gap-0 p-0 sm:top-[15%] sm:max-w-xl sm:translate-y-0 sm:p-0" onKeyDown={onKeyDown} data-command-palette>
        <DialogPrimitive.Title className="sr-only">{t('search.title')}</DialogPrimitive.Title>
        <DialogPrimitive.Description className="sr-only">{t('search.hint')}</DialogPrimitive.Description>
        <div className="flex items-center gap-2 border-b px-3">
          {loading ? <Loader2 className="size-4 shrink-0 animate-spin text-muted-foreground" data-palette-loading /> : <Search className="size-4 shrink-0 text-muted-foreground" />}
          <input
            ref={inputRef}
            autoFocus
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
            }}
            placeholder={t('search.placeholder')}
            autoComplete="off"
            autoCorrect="off"
            spellCheck={false}
            className="h-12 min-w-0 flex-1 bg-transparent text-sm outline-none"
            data-palette-input
          />
          {mobile && (
            <CameraScanButton
              title={t('search.scan')}
              className="text-muted-foreground"
              onScan={(code) => {
                setQuery(code.trim());
                void runSearch(code.trim());
                inputRef.current?.focus();
              }}
            />
          )}
          {query !== '' && (
            <button
              type="button"
              aria-label={t('common.clear')}
              title={t('common.clear')}
              className="rounded-full p-1 text-muted-foreground hover:bg-muted"
              onClick={() => {
                setQuery('');
              }}
            >
              <X className="size-4" />
            </button>
          )}
        </div>
        <div ref={listRef} role="listbox" aria-label={t('search.title')} className="max-h-[60vh] overflow-y-auto p-2">
          {rows.length === 0 && !loading && (
            <div className="p-6 text-center text-sm text-muted-foreground" data-palette-empty>
              {query.trim() === '' ? (
                t('search.startTyping')
              ) : (
                <>
                  <p className="font-medium text-foreground">{t('search.noResults')}</p>
                  <p>{t('search.noResultsHint')}</p>
                </>
              )}
            </div>
          )}
          {rows.map((row, i) => {
            if (row.kind === 'header') {
              return (
                <div key={row.key} className="px-2 pt-2 pb-1 text-xs font-medium text-muted-foreground">
                  {row.label}
                </div>
              );
            }
            const optionProps = {
              role: 'option',
              'aria-selected': i === selected,
              className: 'flex cursor-pointer items-center gap-3 rounded-md px-2 py-2 text-sm aria-selected:bg-muted',
              onMouseMove: () => {
                if (i !== selected) setSelection({ rows, index: i });
              },
              onClick: () => {
                activate(row);
              },
            } as const;
            if (row.kind === 'hit') {
              return (
                <div key={row.key} {...optionProps} data-hit={row.key}>
                  <HitRow hit={row.hit} selected={i === selected} />
                </div>
              );
            }
            if (row.kind === 'recent') {
              return (
                <div key={row.key} {...optionProps} data-recent={row.pick.key}>
                  <RecentRow pick={row.pick} />
                </div>
              );
            }
            return (
              <div key={row.key} {...optionProps} data-command={row.command.id}>
                <span className={`flex size-7 shrink-0 items-center justify-center rounded-full ${row.command.accent ?? 'bg-muted'}`}>
                  {row.command.icon ? <row.command.icon className="size-3.5" /> : row.command.group === 'settings' ? <Settings className="size-3.5" /> : <Sparkles className="size-3.5" />}
                </span>
                <span className="min-w-0 flex-1 truncate">{commandLabel(row.command, t)}</span>
                {i === selected && <CornerDownLeft className="size-3.5 text-muted-foreground" />}
              </div>
            );
          })}
        </div>
        {!mobile && (
          <div className="flex items-center gap-4 border-t px-3 py-2 text-xs text-muted-foreground">
            <span>
              <kbd className="rounded border px-1">↑</kbd> <kbd className="rounded border px-1">↓</kbd> {t('search.hintNavigate')}
            </span>
            <span>
              <kbd className="rounded border px-1">Enter</kbd> {t('search.hintOpen')}
            </span>
            <span>
              <kbd className="rounded border px-1">Esc</kbd> {t('search.hintClose')}
            </span>
          </div>
        )}
      </DialogContent>
    </Dialog>
  );
}
