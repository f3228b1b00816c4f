import { ArrowDownIcon, ArrowUpIcon, ChevronsUpDownIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { mergeClassNames } from '../../lib/classNames';
import type { DataTableColumn } from './engine';

export interface SortableHeaderProps<T> {
  column: DataTableColumn<T>;
  title: ReactNode;
  className?: string;
}

/** A click sorts ascending, or descending when already ascending. */
export function SortableHeader<T>({ column, title, className }: SortableHeaderProps<T>) {
  if (!column.getCanSort()) return <span className={className}>{title}</span>;
  const sorted = column.getIsSorted();
  const Icon = sorted === 'asc' ? ArrowUpIcon : sorted === 'desc' ? ArrowDownIcon : ChevronsUpDownIcon;
  return (
    <button
      type="button"
      data-slot="sortable-header"
      className={mergeClassNames(
        '-ms-2 inline-flex h-8 items-center gap-1 rounded-md px-2 text-start font-medium hover:bg-muted focus-visible:ring-[3px] focus-visible:ring-ring/50 focus-visible:outline-none',
        className,
      )}
      onClick={() => {
        column.toggleSorting(sorted === 'asc');
      }}
    >
      {title}
      <Icon aria-hidden className={mergeClassNames('size-3.5', !sorted && 'opacity-40')} />
    </button>
  );
}
