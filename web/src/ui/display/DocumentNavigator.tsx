import { ChevronLeftIcon, ChevronRightIcon, ChevronsUpDownIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useI18n } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { Button } from '../Button';
import { Popover, PopoverContent, PopoverTrigger } from '../Popover';
import { matchesText, prepareQuery } from '../match/textMatch';
import { typedInBox } from '../typingTarget';

export interface DocumentEntry {
  id: string;
  label: string;
}

export interface DocumentNavigatorProps {
  entries: readonly DocumentEntry[];
  currentId: string | null | undefined;
  onNavigate: (id: string) => void;
  loading?: boolean;
  enableKeyboardNav?: boolean;
  placeholder?: string;
  prevLabel?: string;
  nextLabel?: string;
  emptyLabel?: string;
  className?: string;
}

/** The bar at the top of a document's detail: previous, a searchable picker, next, and the position. */
export function DocumentNavigator({
  entries,
  currentId,
  onNavigate,
  loading = false,
  enableKeyboardNav = true,
  placeholder,
  prevLabel,
  nextLabel,
  emptyLabel,
  className,
}: DocumentNavigatorProps) {
  const { t, dir } = useI18n();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const index = entries.findIndex((e) => e.id === currentId);
  const current = index >= 0 ? entries[index] : undefined;
  const prev = index > 0 ? entries[index - 1] : undefined;
  const next = index >= 0 && index < entries.length - 1 ? entries[index + 1] : undefined;

  const go = (entry: DocumentEntry | undefined) => {
    if (!entry || loading || entry.id === currentId) return;
    onNavigate(entry.id);
  };

  // The latest values for the key listener, which is installed once.
  const latest = useRef({ prev, next, loading, dir, go });
  useEffect(() => {
    latest.current = { prev, next, loading, dir, go };
  });

  useEffect(() => {
    if (!enableKeyboardNav) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      const { key } = event;
      if (key !== 'ArrowLeft' && key !== 'ArrowRight' && key !== '<' && key !== '>') return;
      // Typing "<" or ">" in a field is text, like the arrows moving its cursor.
      if (typedInBox(event)) return;
      const s = latest.current;
      if (s.loading) return;
      const leftward = key === 'ArrowLeft' || key === '<';
      const towardsPrev = s.dir === 'rtl' ? !leftward : leftward;
      const target = towardsPrev ? s.prev : s.next;
      if (!target) return;
      event.preventDefault();
      event.stopPropagation();
      s.go(target);
    };
    // Capture: caught before the dialog's own handlers.
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
    };
  }, [enableKeyboardNav]);

  const matches = useMemo(() => {
    const q = prepareQuery(query);
    return q.empty ? entries : entries.filter((e) => matchesText(e.label, q));
  }, [entries, query]);

  const PrevIcon = dir === 'rtl' ? ChevronRightIcon : ChevronLeftIcon;
  const NextIcon = dir === 'rtl' ? ChevronLeftIcon : ChevronRightIcon;

  return (
    <div data-slot="document-navigator" className={mergeClassNames('flex items-center gap-2', className)}>
      <Button
        variant="outline"
        size="icon-sm"
        aria-label={prevLabel ?? t('common.previous')}
        title={prevLabel ?? t('common.previous')}
        disabled={loading || !prev}
        onClick={() => {
          go(prev);
        }}
      >
        <PrevIcon />
      </Button>
      <Popover
        open={open}
        onOpenChange={(next) => {
          setOpen(next);
          if (!next) setQuery('');
        }}
      >
        <PopoverTrigger asChild>
          <Button variant="outline" size="sm" className="min-w-0 flex-1 justify-between font-mono" disabled={loading && !current}>
            <span className="truncate" dir="auto">
              {current?.label ?? '—'}
            </span>
            <ChevronsUpDownIcon className="opacity-50" />
          </Button>
        </PopoverTrigger>
        <PopoverContent className="w-64 p-1">
          <input
            autoFocus
            value={query}
            placeholder={placeholder ?? t('common.search')}
            aria-label={placeholder ?? t('common.search')}
            autoComplete="off"
            className="h-8 w-full rounded-md border border-input bg-transparent px-2 text-sm outline-none"
            onChange={(event) => {
              setQuery(event.target.value);
            }}
          />
          <div role="listbox" className="mt-1 flex max-h-60 flex-col overflow-y-auto">
            {matches.length === 0 ? (
              <div className="px-2 py-3 text-center text-sm text-muted-foreground">{emptyLabel ?? t('common.noResults')}</div>
            ) : (
              matches.map((entry) => (
                <button
                  key={entry.id}
                  type="button"
                  role="option"
                  aria-selected={entry.id === currentId}
                  className="truncate rounded-sm px-2 py-1.5 text-start font-mono text-sm outline-none hover:bg-accent focus-visible:bg-accent aria-selected:font-semibold"
                  dir="auto"
                  onClick={() => {
                    setOpen(false);
                    setQuery('');
                    go(entry);
                  }}
                >
                  {entry.label}
                </button>
              ))
            )}
          </div>
        </PopoverContent>
      </Popover>
      <Button
        variant="outline"
        size="icon-sm"
        aria-label={nextLabel ?? t('common.next')}
        title={nextLabel ?? t('common.next')}
        disabled={loading || !next}
        onClick={() => {
          go(next);
        }}
      >
        <NextIcon />
      </Button>
      <span data-slot="document-navigator-position" className="shrink-0 text-xs text-muted-foreground tabular-nums" dir="ltr">
        {index >= 0 ? index + 1 : '–'} / {entries.length}
      </span>
    </div>
  );
}
