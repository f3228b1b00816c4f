/**
 * Selection on the table: what may be done with the selected rows, the menu
 * that offers it, and the ids a selection holds.
 */
import type { ReactNode } from 'react';
import type { Translator } from '../../i18n';
import type { DataTableRow } from './engine';
import type { TableStore } from './tableState';
import { Button, type ButtonVariant } from '../Button';
import { Badge } from '../display/Badge';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger } from '../DropdownMenu';

export interface BulkAction<T> {
  label: string;
  icon?: ReactNode;
  variant?: ButtonVariant;
  disabled?: boolean | ((rows: T[]) => boolean);
  onClick: (rows: T[], clearSelection: () => void) => void;
}

export function defaultRowId(row: unknown, index: number): string {
  if (typeof row === 'object' && row !== null) {
    const id = (row as Record<string, unknown>).id;
    if (typeof id === 'string' || typeof id === 'number') return String(id);
  }
  return String(index);
}

export function withIds(selection: Record<string, boolean>, ids: readonly string[]): Record<string, boolean> {
  const next = { ...selection };
  for (const id of ids) next[id] = true;
  return next;
}

export function withoutIds(selection: Record<string, boolean>, ids: readonly string[]): Record<string, boolean> {
  const drop = new Set(ids);
  return Object.fromEntries(Object.entries(selection).filter(([id]) => !drop.has(id)));
}

export function BulkActionMenu<T>({
  t,
  count,
  actions,
  rows,
  clear,
}: {
  t: Translator;
  count: number;
  actions: readonly BulkAction<T>[];
  rows: T[];
  clear: () => void;
}) {
  const title = `${count} ${t('dataTable.selected')}`;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="secondary" size="sm" title={title} aria-label={title} data-slot="bulk-actions">
          <Badge variant="default" base="rounded">
            {count}
          </Badge>
          {t('dataTable.selected')}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuLabel>{t('dataTable.bulkActions')}</DropdownMenuLabel>
        <DropdownMenuSeparator />
        {actions.map((action) => {
          const disabled = typeof action.disabled === 'function' ? action.disabled(rows) : (action.disabled ?? false);
          return (
            <DropdownMenuItem
              key={action.label}
              disabled={disabled}
              variant={action.variant === 'destructive' ? 'destructive' : 'default'}
              onSelect={() => {
                action.onClick(rows, clear);
              }}
            >
              {action.icon}
              {action.label}
            </DropdownMenuItem>
          );
        })}
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={clear}>{t('dataTable.clearSelection')}</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

/** The select-all box of the page's rows, and the toggles of the page and of one row. */
export function pageSelection<T>(page: readonly DataTableRow<T>[], state: TableStore, actions: TableStore) {
  const pageSelected = page.filter((r) => state.rowSelection[r.id]).length;
  const headerChecked: boolean | 'indeterminate' =
    page.length > 0 && pageSelected === page.length ? true : pageSelected > 0 ? 'indeterminate' : false;

  const togglePage = () => {
    const ids = page.map((row) => row.id);
    actions.setRowSelection((selection) => (headerChecked === true ? withoutIds(selection, ids) : withIds(selection, ids)));
  };

  const toggleRow = (id: string, on: boolean) => {
    actions.setRowSelection((selection) => (on ? withIds(selection, [id]) : withoutIds(selection, [id])));
  };
  return { headerChecked, togglePage, toggleRow };
}
