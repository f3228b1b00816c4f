/**
 * The table's footer: the row count, and in the page mode the page size,
 * the page it stands on and the buttons to the others.
 */
import { ChevronFirstIcon, ChevronLastIcon, ChevronLeftIcon, ChevronRightIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { useI18n } from '../../i18n';
import { Button } from '../Button';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../form/Select';
import { pageSizesFor, type TableStore, type ViewMode } from './tableState';

export interface TableFooterProps {
  state: TableStore;
  actions: TableStore;
  view: ViewMode;
  virtual: boolean;
  rowCount: number;
  pageIndex: number;
  pageCount: number;
}

export function TableFooter({ state, actions, view, virtual, rowCount, pageIndex, pageCount }: TableFooterProps) {
  const { t } = useI18n();
  const sizes = pageSizesFor(view);
  const rowCountTitle = `${rowCount} ${t(rowCount === 1 ? 'dataTable.row' : 'dataTable.rows')}`;
  return (
    <div data-slot="data-table-footer" className="flex flex-wrap items-center justify-end gap-3 py-1 text-sm text-muted-foreground print:hidden">
      {virtual ? (
        <span title={rowCountTitle} className="tabular-nums">
          {rowCount}
        </span>
      ) : (
        <>
          <div title={t(view === 'grid' ? 'dataTable.cardsPerPage' : 'dataTable.rowsPerPage')}>
            <Select
              value={String(state.pageSize)}
              onValueChange={(value) => {
                actions.setPagination({ pageIndex: 0, pageSize: Number(value) });
              }}
            >
              <SelectTrigger size="sm" aria-label={t(view === 'grid' ? 'dataTable.cardsPerPage' : 'dataTable.rowsPerPage')}>
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {(sizes.includes(state.pageSize) ? sizes : [...sizes, state.pageSize].sort((a, b) => a - b)).map((size) => (
                  <SelectItem key={size} value={String(size)}>
                    {size}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
          <span data-slot="data-table-count" title={rowCountTitle} className="tabular-nums">
            {rowCount}
          </span>
          <span
            data-slot="data-table-page"
            title={`${t('dataTable.page')} ${pageIndex + 1} ${t('dataTable.of')} ${pageCount}`}
            className="tabular-nums"
            // "1 / 3" reads the same in right-to-left pages.
            dir="ltr"
          >
            {pageIndex + 1} / {pageCount}
          </span>
          <div className="flex items-center gap-1">
            <PageButton label={t('dataTable.firstPage')} disabled={pageIndex === 0} onClick={() => { actions.setPageIndex(0); }}>
              <ChevronFirstIcon className="rtl:-scale-x-100" />
            </PageButton>
            <PageButton label={t('dataTable.previousPage')} disabled={pageIndex === 0} onClick={() => { actions.setPageIndex(pageIndex - 1); }}>
              <ChevronLeftIcon className="rtl:-scale-x-100" />
            </PageButton>
            <PageButton label={t('dataTable.nextPage')} disabled={pageIndex >= pageCount - 1} onClick={() => { actions.setPageIndex(pageIndex + 1); }}>
              <ChevronRightIcon className="rtl:-scale-x-100" />
            </PageButton>
            <PageButton label={t('dataTable.lastPage')} disabled={pageIndex >= pageCount - 1} onClick={() => { actions.setPageIndex(pageCount - 1); }}>
              <ChevronLastIcon className="rtl:-scale-x-100" />
            </PageButton>
          </div>
        </>
      )}
    </div>
  );
}

function PageButton({ label, disabled, onClick, children }: { label: string; disabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <Button variant="outline" size="icon-sm" title={label} aria-label={label} disabled={disabled} onClick={onClick}>
      {children}
    </Button>
  );
}
