import { CheckIcon, PencilIcon, PlusIcon, XIcon } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { useI18n } from '../../i18n';
import { mergeClassNames } from '../../lib/classNames';
import { nameColor } from '../../lib/colors';
import { useIsMobile } from '../../lib/useIsMobile';
import { useTextDisplayFormat } from '../../settings/store';
import { INPUT_CLASSES } from '../form/Input';
import {
  canProposeCreate,
  LIST_MAX_HEIGHT,
  NEW_ITEM_ID,
  placeList,
  rankSuggestions,
  selectAllCount,
  type Placement,
  type SuggestionItem,
} from './suggestions';

export interface SearchSelectProps<R = unknown> {
  // single choice
  value?: SuggestionItem | null;
  onSelect?: (item: SuggestionItem | null) => void;
  // several
  multiple?: boolean;
  values?: readonly SuggestionItem[];
  onValuesChange?: (items: SuggestionItem[]) => void;
  // the typed text, owned by the caller
  inputValue: string;
  onInputChange: (text: string) => void;
  // the source: one of items, rawItems with toItem, or searchFn
  items?: readonly SuggestionItem[];
  rawItems?: readonly R[];
  toItem?: (record: R) => SuggestionItem;
  /** Fields of the record searched besides the item's texts (default "name"). */
  searchKeys?: readonly string[];
  searchFn?: (text: string) => Promise<SuggestionItem[]>;
  debounceMs?: number;
  /** Also ask for an empty text, and open the list on focus. */
  openOnEmpty?: boolean;
  /** What an empty list says while nothing is typed: that there is nothing to choose from at all. */
  emptyText?: string;
  // creating
  creatable?: boolean;
  onCreate?: (text: string) => Promise<SuggestionItem | null>;
  createHint?: ReactNode;
  // behaviour and look
  placeholder?: string;
  autoFocus?: boolean;
  disabled?: boolean;
  readOnly?: boolean;
  error?: boolean;
  onBlur?: () => void;
  /** Called after a choice instead of moving the focus on. */
  onAfterSelect?: (item: SuggestionItem) => void;
  onEnterNoMatch?: (text: string) => void;
  /** Drawn as the input of an `InputGroup`. */
  inputGroup?: boolean;
  kbdHint?: ReactNode;
  endLabel?: ReactNode;
  metaPosition?: 'before' | 'after';
  metaSeeded?: boolean;
  labelSeeded?: boolean;
  labelMono?: boolean;
  /** Draw the list above everything, following the box on scroll. */
  portalDropdown?: boolean;
  /** A list twice as wide as the box. */
  wideList?: boolean;
  onItemEdit?: (item: SuggestionItem) => void;
  itemEditable?: (item: SuggestionItem) => boolean;
  /** Trailing text stays on the same line on narrow screens too. */
  inlineTrailing?: boolean;
  id?: string;
  className?: string;
  'aria-label'?: string;
}

type Row = { kind: 'item'; item: SuggestionItem; chosen: boolean } | { kind: 'create' };

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** The next focusable element of the page after the box, outside the box's own parts. */
function focusNextAfter(container: HTMLElement): void {
  const all = [...document.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !el.hasAttribute('hidden') && el.getAttribute('aria-hidden') !== 'true' && el.tabIndex >= 0,
  );
  const next = all.find((el) => !container.contains(el) && container.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING);
  next?.focus();
}

const TRAILING_TONE = {
  neutral: 'text-muted-foreground',
  danger: 'text-destructive',
  success: 'text-emerald-600 dark:text-emerald-400',
} as const;

/** The text box with a suggestion list through which a record is picked or created, alone or several at once. */
export function SearchSelect<R = unknown>(props: SearchSelectProps<R>) {
  const {
    value = null,
    onSelect,
    multiple = false,
    values = [],
    onValuesChange,
    inputValue,
    onInputChange,
    items,
    rawItems,
    toItem,
    searchKeys = ['name'],
    searchFn,
    debounceMs = 0,
    openOnEmpty = false,
    emptyText,
    creatable = false,
    onCreate,
    createHint,
    placeholder,
    autoFocus,
    disabled = false,
    readOnly = false,
    error = false,
    onBlur,
    onAfterSelect,
    onEnterNoMatch,
    inputGroup = false,
    kbdHint,
    endLabel,
    metaPosition = 'after',
    metaSeeded = false,
    labelSeeded = false,
    labelMono = false,
    portalDropdown = false,
    wideList = false,
    onItemEdit,
    itemEditable,
    inlineTrailing = false,
    id,
    className,
  } = props;
  const { t, dir } = useI18n();
  const mobile = useIsMobile();
  const display = useTextDisplayFormat();
  const listId = useId();
  const containerRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [focused, setFocused] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [lastAnswer, setAnswer] = useState<{ text: string; items: SuggestionItem[] } | null>(null);
  const [pending, setSearching] = useState(false);
  const [placement, setPlacement] = useState<Placement & { rect?: DOMRect }>({ above: false, align: 'left', width: 260 });

  const text = inputValue;
  const trimmed = text.trim();

  // ---- asking searchFn, after the debounce; only the latest answer counts

  const wantsAnswer = searchFn !== undefined && (trimmed !== '' || (openOnEmpty && focused));
  // Without a question (an empty text) the list is empty, whatever answer is still on its way.
  const answer = useMemo(() => (wantsAnswer ? lastAnswer : { text, items: [] }), [wantsAnswer, lastAnswer, text]);
  const searching = wantsAnswer && pending;

  // ---- the source

  const sourceItems = useMemo(() => {
    if (rawItems && toItem) return rawItems.map(toItem);
    return items ?? [];
  }, [rawItems, toItem, items]);

  const listed = useMemo((): SuggestionItem[] => {
    if (searchFn) return answer?.items ?? [];
    if (rawItems && toItem) {
      return rankSuggestions(rawItems, text, toItem, (record) =>
        searchKeys.map((key) => (typeof record === 'object' && record !== null ? (record as Record<string, unknown>)[key] : undefined)),
      );
    }
    return rankSuggestions(items ?? [], text, (item) => item);
  }, [searchFn, answer, rawItems, toItem, items, text, searchKeys]);

  const wholeSource = searchFn ? (answer?.items ?? []) : sourceItems;
  const listIsForText = searchFn ? answer?.text === text && !searching : true;
  const canCreate = creatable && !readOnly && !disabled && canProposeCreate(text, wholeSource);

  const searchFnRef = useRef(searchFn);
  useEffect(() => {
    searchFnRef.current = searchFn;
  });
  const askedFor = useRef(0);
  useEffect(() => {
    if (!wantsAnswer) return;
    const ask = searchFnRef.current;
    if (!ask) return;
    const n = ++askedFor.current;
    const timer = setTimeout(() => {
      setSearching(true);
      void ask(text)
        .catch((err: unknown) => {
          console.warn('[search-select] search failed:', err);
          return [] as SuggestionItem[];
        })
        .then((found) => {
          if (n !== askedFor.current) return;
          setAnswer({ text, items: found });
          setSearching(false);
        });
    }, debounceMs);
    return () => {
      clearTimeout(timer);
    };
  }, [text, wantsAnswer, debounceMs]);

  // ---- rows of the open list

  const chosenIds = useMemo(() => new Set(values.map((v) => v.id)), [values]);
  const rows: Row[] = useMemo(() => {
    const out: Row[] = [];
    if (multiple) {
      for (const item of values) out.push({ kind: 'item', item, chosen: true });
      for (const item of listed) if (!chosenIds.has(item.id)) out.push({ kind: 'item', item, chosen: false });
    } else {
      for (const item of listed) out.push({ kind: 'item', item, chosen: value?.id === item.id });
    }
    if (canCreate) out.push({ kind: 'create' });
    return out;
  }, [multiple, values, listed, chosenIds, value, canCreate]);

  // A list that has nothing at all to offer says so when it has words for it.
  const showsSomething = rows.length > 0 || searching || trimmed !== '' || (openOnEmpty && (searchFn !== undefined || emptyText !== undefined));
  const visible = open && focused && !disabled && !readOnly && showsSomething;

  // The highlight goes back to the first row whenever the list changes shape.
  const shape = `${rows.length}|${canCreate}|${visible}`;
  const [lastShape, setLastShape] = useState(shape);
  if (lastShape !== shape) {
    setLastShape(shape);
    setHighlight(0);
  }

  useEffect(() => {
    if (!visible) return;
    const el = listRef.current?.querySelector(`[data-index="${highlight}"]`);
    if (el instanceof HTMLElement && typeof el.scrollIntoView === 'function') el.scrollIntoView({ block: 'nearest' });
  }, [highlight, visible]);

  // ---- placement

  const measure = useCallback(() => {
    const box = containerRef.current?.getBoundingClientRect();
    if (!box) return;
    const next = placeList({
      box,
      viewport: { width: window.innerWidth, height: window.innerHeight },
      rtl: dir === 'rtl',
      hasCreate: canCreate,
      multiple,
      hasValues: values.length > 0,
      wideList,
    });
    setPlacement({ ...next, rect: box });
  }, [dir, canCreate, multiple, values.length, wideList]);

  useLayoutEffect(() => {
    if (!visible) return;
    measure();
    window.addEventListener('resize', measure);
    if (portalDropdown) window.addEventListener('scroll', measure, true);
    return () => {
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure, true);
    };
  }, [visible, measure, portalDropdown]);

  // A mouse press outside the box and the list closes it.
  useEffect(() => {
    if (!visible) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (target && (containerRef.current?.contains(target) || listRef.current?.contains(target))) return;
      setOpen(false);
    };
    document.addEventListener('mousedown', onPress, true);
    return () => {
      document.removeEventListener('mousedown', onPress, true);
    };
  }, [visible]);

  // ---- keeping the cursor where it was when the display format rewrites the text

  const caret = useRef<[number, number] | null>(null);
  const shown = display(text);
  useLayoutEffect(() => {
    const el = inputRef.current;
    const at = caret.current;
    caret.current = null;
    if (!el || !at || document.activeElement !== el) return;
    el.setSelectionRange(Math.min(at[0], el.value.length), Math.min(at[1], el.value.length));
  }, [shown]);

  // ---- choosing

  const choose = useCallback(
    (item: SuggestionItem) => {
      if (multiple) {
        const next = chosenIds.has(item.id) ? values.filter((v) => v.id !== item.id) : [...values, item];
        onValuesChange?.(next);
        inputRef.current?.focus();
        return;
      }
      onSelect?.(item);
      onInputChange(item.name);
      setOpen(false);
      if (onAfterSelect) onAfterSelect(item);
      else if (containerRef.current) focusNextAfter(containerRef.current);
    },
    [multiple, chosenIds, values, onValuesChange, onSelect, onInputChange, onAfterSelect],
  );

  /** A click on a listed item: its position rides on the row. */
  const pickRow = (event: ReactMouseEvent<HTMLElement>) => {
    const row = rows[Number(event.currentTarget.dataset.index)];
    if (row?.kind === 'item') choose(row.item);
  };

  const create = async () => {
    const name = trimmed;
    if (!name) return;
    if (!onCreate) {
      // Created when the form is saved.
      choose({ id: NEW_ITEM_ID, name });
      return;
    }
    let created: SuggestionItem | null = null;
    try {
      created = await onCreate(name);
    } catch (err) {
      console.warn('[search-select] create failed:', err);
    }
    if (created) choose(created);
    else setOpen(false);
  };

  const clear = () => {
    if (multiple) onValuesChange?.([]);
    else onSelect?.(null);
    onInputChange('');
    inputRef.current?.focus();
    setOpen(true);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const { key } = event;
    if (key === 'ArrowDown' || key === 'ArrowUp') {
      event.preventDefault();
      if (!visible) {
        if (key === 'ArrowDown') setOpen(true);
        return;
      }
      if (rows.length === 0) return;
      setHighlight((h) => (key === 'ArrowDown' ? (h + 1) % rows.length : (h - 1 + rows.length) % rows.length));
      return;
    }
    if (key === 'Enter' && !event.ctrlKey && !event.metaKey) {
      if (!visible) return;
      event.preventDefault();
      const row = rows[highlight];
      if (row?.kind === 'create') void create();
      else if (row?.kind === 'item' && listIsForText) choose(row.item);
      else if (canCreate) void create();
      else onEnterNoMatch?.(text);
      return;
    }
    if (key === 'Escape' && visible) {
      // Only the list closes, not the dialog around the box.
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
      return;
    }
    if (key === 'Tab') {
      setOpen(false);
      return;
    }
    if (key === 'Backspace' && multiple && text === '' && values.length > 0) {
      onValuesChange?.(values.slice(0, -1));
    }
  };

  // ---- drawing

  const canClear = !disabled && !readOnly && (text !== '' || (multiple ? values.length > 0 : value !== null));
  const chipLimit = mobile ? 1 : 2;
  const chips = multiple ? values.slice(0, chipLimit) : [];
  const rest = multiple ? values.slice(chipLimit) : [];
  const selectAll = multiple ? selectAllCount(listed, values) : undefined;
  const activeId = visible && rows[highlight] ? `${listId}-${highlight}` : undefined;

  const rowLabel = (item: SuggestionItem) => {
    const name = item.label ?? item.name;
    return (
      <span
        className={mergeClassNames('truncate', (labelSeeded || labelMono) && 'font-mono', labelSeeded && nameColor(name))}
        dir="auto"
      >
        {labelSeeded || labelMono ? name : display(name)}
      </span>
    );
  };

  const rowMeta = (item: SuggestionItem) =>
    item.meta ? (
      <span className={mergeClassNames('shrink-0 truncate text-xs text-muted-foreground', metaSeeded && ['font-mono', nameColor(item.meta)])} dir="auto">
        {item.meta}
      </span>
    ) : null;

  const list = visible ? (
    <div
      ref={listRef}
      data-slot="search-select-list"
      className={mergeClassNames(
        'z-[70] overflow-hidden rounded-lg border bg-popover text-popover-foreground shadow-md',
        portalDropdown ? 'fixed' : 'absolute',
      )}
      style={listStyle(placement, portalDropdown)}
      onMouseDown={(event) => {
        // Keep the focus (and the typed text) in the box while clicking in the list.
        event.preventDefault();
      }}
    >
      <div
        id={listId}
        role="listbox"
        aria-multiselectable={multiple || undefined}
        // The text the drawn rows answer; none while they still answer an earlier one.
        data-options-for={listIsForText ? trimmed : undefined}
        className="overflow-y-auto p-1"
        style={{ maxHeight: LIST_MAX_HEIGHT }}
      >
        {searching ? (
          <div className="px-2 py-2 text-sm text-muted-foreground">{t('common.searching')}</div>
        ) : rows.length === 0 ? (
          <div className="px-2 py-2 text-sm text-muted-foreground">{emptyText && text.trim() === '' ? emptyText : t('common.noResults')}</div>
        ) : (
          rows.map((row, index) => {
            const highlighted = index === highlight;
            if (row.kind === 'create') {
              return (
                <div
                  key="__create"
                  id={`${listId}-${index}`}
                  data-index={index}
                  role="option"
                  aria-selected={highlighted}
                  data-highlighted={highlighted || undefined}
                  data-slot="search-select-create"
                  className="flex cursor-pointer flex-col justify-center rounded-md px-2 py-1.5 text-sm data-[highlighted]:bg-accent"
                  onMouseEnter={() => {
                    setHighlight(index);
                  }}
                  onClick={() => {
                    void create();
                  }}
                >
                  <span className="flex items-center gap-2">
                    <PlusIcon className="size-4 shrink-0" />
                    <span className="truncate">
                      {t('common.create')} “{trimmed}”
                    </span>
                  </span>
                  {createHint !== undefined || !onCreate ? (
                    <span className="ps-6 text-xs text-muted-foreground">{createHint ?? t('common.onSave')}</span>
                  ) : null}
                </div>
              );
            }
            const { item, chosen } = row;
            const twoLines = mobile && item.trailing !== undefined && !inlineTrailing;
            const editable = onItemEdit !== undefined && (itemEditable?.(item) ?? true);
            return (
              <div
                key={`${chosen ? 'c' : 'l'}:${item.id}`}
                id={`${listId}-${index}`}
                data-index={index}
                role="option"
                aria-selected={multiple ? chosen : highlighted}
                data-highlighted={highlighted || undefined}
                data-chosen={chosen || undefined}
                className={mergeClassNames(
                  'flex cursor-pointer items-center gap-2 rounded-md px-2 text-sm data-[highlighted]:bg-accent',
                  twoLines ? 'h-[50px] flex-wrap content-center gap-y-0' : 'h-9',
                )}
                onMouseEnter={() => {
                  setHighlight(index);
                }}
                onClick={pickRow}
              >
                {multiple ? (
                  <span className="flex size-4 shrink-0 items-center justify-center">{chosen ? <CheckIcon className="size-4" /> : null}</span>
                ) : null}
                {item.icon ? <span className="shrink-0 [&_svg]:size-4">{item.icon}</span> : null}
                <span className="flex min-w-0 flex-1 items-center gap-2">
                  {metaPosition === 'before' ? rowMeta(item) : null}
                  {rowLabel(item)}
                  {metaPosition === 'after' ? rowMeta(item) : null}
                </span>
                {item.trailing !== undefined ? (
                  <span
                    className={mergeClassNames(
                      'shrink-0 font-mono text-xs tabular-nums',
                      TRAILING_TONE[item.trailingTone ?? 'neutral'],
                      twoLines && 'w-full ps-6',
                    )}
                  >
                    {item.trailing}
                  </span>
                ) : null}
                {editable ? (
                  <button
                    type="button"
                    tabIndex={-1}
                    aria-label={t('common.edit')}
                    title={t('common.edit')}
                    className="shrink-0 rounded p-1 text-muted-foreground hover:bg-muted hover:text-foreground"
                    onClick={(event) => {
                      event.stopPropagation();
                      setOpen(false);
                      onItemEdit(item);
                    }}
                  >
                    <PencilIcon className="size-3.5" />
                  </button>
                ) : null}
              </div>
            );
          })
        )}
      </div>
      {multiple ? (
        <div data-slot="search-select-footer" className="flex items-center gap-1 border-t px-2 py-1.5 text-xs">
          <span className="me-auto text-muted-foreground tabular-nums">
            {values.length} {t('dataTable.selected')}
          </span>
          {selectAll !== undefined ? (
            <button
              type="button"
              className="rounded px-2 py-1 hover:bg-muted disabled:opacity-50"
              disabled={selectAll === 0}
              onClick={() => {
                onValuesChange?.([...values, ...listed.filter((item) => !chosenIds.has(item.id))]);
                inputRef.current?.focus();
              }}
            >
              {t('common.selectAll')} ({selectAll})
            </button>
          ) : null}
          <button
            type="button"
            className="rounded px-2 py-1 hover:bg-muted disabled:opacity-50"
            disabled={values.length === 0}
            onClick={() => {
              onValuesChange?.([]);
              inputRef.current?.focus();
            }}
          >
            {t('common.clear')}
          </button>
          <button
            type="button"
            className="rounded px-2 py-1 font-medium hover:bg-muted"
            onClick={() => {
              setOpen(false);
            }}
          >
            {t('common.done')}
          </button>
        </div>
      ) : null}
    </div>
  ) : null;

  return (
    <div
      ref={containerRef}
      data-slot="search-select"
      className={mergeClassNames('relative flex min-w-0 items-center', inputGroup ? 'flex-1 self-stretch' : 'w-full', className)}
      onBlur={(event) => {
        const next = event.relatedTarget;
        if (next instanceof Node && (containerRef.current?.contains(next) || listRef.current?.contains(next))) return;
        setFocused(false);
        setOpen(false);
        onBlur?.();
      }}
    >
      <div
        className={mergeClassNames(
          inputGroup ? 'flex h-full w-full min-w-0 flex-1 items-center gap-1 px-2' : [INPUT_CLASSES, 'flex h-auto min-h-9 items-center gap-1 px-2 py-1'],
          'has-[input:focus-visible]:border-ring has-[input:focus-visible]:ring-[3px] has-[input:focus-visible]:ring-ring/50',
          inputGroup && 'border-0 shadow-none has-[input:focus-visible]:ring-0',
          disabled && 'pointer-events-none opacity-50',
        )}
        aria-invalid={error || undefined}
        data-invalid={error || undefined}
      >
        {chips.map((item) => (
          <span key={item.id} data-slot="search-select-chip" className="inline-flex max-w-32 shrink-0 items-center gap-1 rounded-md bg-muted px-1.5 py-0.5 text-xs">
            <span className="truncate" dir="auto">
              {display(item.label ?? item.name)}
            </span>
            {!disabled && !readOnly ? (
              <button
                type="button"
                tabIndex={-1}
                aria-label={`${t('common.remove')} ${item.name}`}
                className="rounded-sm text-muted-foreground hover:text-foreground"
                onMouseDown={(event) => {
                  event.preventDefault();
                }}
                onClick={() => {
                  onValuesChange?.(values.filter((v) => v.id !== item.id));
                }}
              >
                <XIcon className="size-3" />
              </button>
            ) : null}
          </span>
        ))}
        {rest.length > 0 ? (
          <span data-slot="search-select-more" title={rest.map((v) => v.name).join(', ')} className="shrink-0 rounded-md bg-muted px-1.5 py-0.5 text-xs">
            +{rest.length}
          </span>
        ) : null}
        <input
          ref={inputRef}
          id={id}
          role="combobox"
          aria-label={props['aria-label']}
          aria-expanded={visible}
          aria-controls={visible ? listId : undefined}
          aria-autocomplete="list"
          aria-activedescendant={activeId}
          aria-invalid={error || undefined}
          data-slot={inputGroup ? 'input-group-control' : 'search-select-input'}
          autoComplete="off"
          autoFocus={autoFocus}
          disabled={disabled}
          readOnly={readOnly}
          placeholder={placeholder ?? t('common.searchEllipsis')}
          value={shown}
          // Typed text follows its own script; an empty box (its placeholder) follows the page.
          dir={shown ? 'auto' : undefined}
          className="h-7 min-w-16 flex-1 bg-transparent text-base outline-none placeholder:text-muted-foreground md:text-sm"
          onFocus={() => {
            setFocused(true);
            if (!readOnly) setOpen(true);
          }}
          onMouseDown={() => {
            if (!readOnly) setOpen(true);
          }}
          onChange={(event) => {
            const el = event.target;
            caret.current = [el.selectionStart ?? el.value.length, el.selectionEnd ?? el.value.length];
            onInputChange(el.value);
            if (!multiple && value !== null) onSelect?.(null);
            setOpen(true);
          }}
          onKeyDown={onKeyDown}
        />
        {endLabel !== undefined ? <span className="shrink-0 text-xs text-muted-foreground">{endLabel}</span> : null}
        {kbdHint !== undefined && !canClear ? (
          <kbd className="hidden shrink-0 rounded border bg-muted px-1 font-mono text-[10px] text-muted-foreground sm:inline">{kbdHint}</kbd>
        ) : null}
        {canClear ? (
          <button
            type="button"
            aria-label={t('common.clear')}
            title={t('common.clear')}
            className="shrink-0 rounded-full p-0.5 text-muted-foreground hover:text-foreground"
            onMouseDown={(event) => {
              event.preventDefault();
            }}
            onClick={clear}
          >
            <XIcon className="size-3.5" />
          </button>
        ) : null}
      </div>
      {portalDropdown && list ? createPortal(list, document.body) : list}
    </div>
  );
}

function listStyle(placement: Placement & { rect?: DOMRect }, fixed: boolean): CSSProperties {
  const { above, align, width, rect } = placement;
  if (!fixed || !rect) {
    return {
      width,
      ...(above ? { bottom: 'calc(100% + 4px)' } : { top: 'calc(100% + 4px)' }),
      ...(align === 'left' ? { left: 0 } : { right: 0 }),
    };
  }
  return {
    width,
    ...(above ? { bottom: window.innerHeight - rect.top + 4 } : { top: rect.bottom + 4 }),
    ...(align === 'left' ? { left: rect.left } : { right: window.innerWidth - rect.right }),
  };
}

