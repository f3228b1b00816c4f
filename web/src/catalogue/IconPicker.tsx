/**
 * Icons addressed by name (categories store the name), the picker that
 * chooses one, and the small component that draws a stored name.
 */
import * as Lucide from 'lucide-react';
import { createElement, useMemo, useState, type ComponentType } from 'react';
import { substitute, useI18n } from '../i18n';
import { AlertDialog, AlertDialogCancel, AlertDialogContent, AlertDialogDescription, AlertDialogFooter, AlertDialogHeader, AlertDialogTitle } from '../ui/AlertDialog';
import { Button } from '../ui/Button';

export const ICON_PICKER_LIMIT = 200;

type IconComponent = ComponentType<{ size?: number; className?: string; 'aria-hidden'?: boolean }>;

const isComponent = (v: unknown): boolean => typeof v === 'function' || (typeof v === 'object' && v !== null && '$$typeof' in v);

/**
 * The icon names of a module namespace: capitalised exports, without the
 * "…Icon" aliases and the set's own "Lucide…" prefixed aliases, sorted.
 */
export function iconNames(namespace: Readonly<Record<string, unknown>>): string[] {
  return Object.keys(namespace)
    .filter((name) => /^[A-Z]/.test(name) && !name.endsWith('Icon') && !name.startsWith('Lucide') && isComponent(namespace[name]))
    .sort();
}

let allIcons: string[] | undefined;

/** Every icon name, computed once. */
export function allIconNames(): string[] {
  allIcons ??= iconNames(Lucide);
  return allIcons;
}

/** The names a search shows: the first 200, or those containing the text (any case), at most 200. */
export function filterIconNames(names: readonly string[], search: string): string[] {
  const text = search.trim().toLowerCase();
  const found = text ? names.filter((n) => n.toLowerCase().includes(text)) : names;
  return found.slice(0, ICON_PICKER_LIMIT);
}

/** "LibraryBig" reads as "Library Big". */
export function spacedIconName(name: string): string {
  return name.replace(/(?!^)([A-Z])/g, ' $1');
}

export function iconComponent(name: string | null | undefined): IconComponent | null {
  if (!name || !/^[A-Z]/.test(name)) return null;
  const found = (Lucide as unknown as Record<string, unknown>)[name];
  return isComponent(found) ? (found as IconComponent) : null;
}

/** Draws a stored icon name; a name the set does not know shows as its text. */
export function CategoryIcon({ name, size = 16, className }: { name: string | null | undefined; size?: number; className?: string }) {
  const Icon = iconComponent(name);
  if (!Icon) return name ? <span className={className}>{name}</span> : null;
  return createElement(Icon, { size, className, 'aria-hidden': true });
}

export interface IconPickerProps {
  value: string | null;
  onChange: (name: string | null) => void;
  placeholder?: string;
}

export function IconPicker({ value, onChange, placeholder }: IconPickerProps) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const names = allIconNames();
  const shown = useMemo(() => filterIconNames(names, search), [names, search]);
  const choose = (name: string) => {
    onChange(name);
    setOpen(false);
    setSearch('');
  };
  const hint = search.trim()
    ? substitute(t(shown.length === 1 ? 'iconPicker.resultSingular' : 'iconPicker.resultPlural'), { n: shown.length })
    : substitute(t('iconPicker.showingOfHint'), { shown: shown.length, total: names.length });
  return (
    <div className="flex items-center gap-2">
      <Button variant="outline" className="flex-1 justify-start" onClick={() => { setOpen(true); }} aria-haspopup="dialog">
        {value ? <CategoryIcon name={value} /> : null}
        <span className={value ? '' : 'text-muted-foreground'}>{value ? spacedIconName(value) : (placeholder ?? t('iconPicker.chooseIcon'))}</span>
      </Button>
      {value ? (
        <Button variant="ghost" size="icon-sm" aria-label={t('common.clear')} onClick={() => { onChange(null); }}>
          <Lucide.X />
        </Button>
      ) : null}
      <AlertDialog open={open} onOpenChange={setOpen}>
        <AlertDialogContent className="sm:max-w-2xl">
          <AlertDialogHeader>
            <AlertDialogTitle>{t('iconPicker.selectIcon')}</AlertDialogTitle>
            <AlertDialogDescription>{hint}</AlertDialogDescription>
          </AlertDialogHeader>
          <input
            className="h-9 w-full rounded-md border border-input bg-transparent px-3 text-sm"
            placeholder={t('iconPicker.searchIcons')}
            value={search}
            onChange={(e) => { setSearch(e.target.value); }}
            autoFocus
          />
          <div className="grid max-h-80 grid-cols-10 gap-1 overflow-y-auto" role="listbox" aria-label={t('iconPicker.selectIcon')}>
            {shown.map((name) => (
              <button
                key={name}
                type="button"
                role="option"
                aria-selected={name === value}
                title={spacedIconName(name)}
                aria-label={spacedIconName(name)}
                className={`flex size-9 items-center justify-center rounded-md hover:bg-muted ${name === value ? 'bg-primary text-primary-foreground' : ''}`}
                onClick={() => { choose(name); }}
              >
                <CategoryIcon name={name} size={18} />
              </button>
            ))}
          </div>
          {!search.trim() && names.length > ICON_PICKER_LIMIT ? (
            <p className="text-xs text-muted-foreground">{substitute(t('iconPicker.typeToSearchAll'), { n: names.length })}</p>
          ) : null}
          <AlertDialogFooter>
            <AlertDialogCancel>{t('common.cancel')}</AlertDialogCancel>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </div>
  );
}
