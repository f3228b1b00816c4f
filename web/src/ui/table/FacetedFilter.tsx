import { CirclePlusIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { useI18n } from '../../i18n';
import { useIsMobile } from '../../lib/useIsMobile';
import { Button } from '../Button';
import { Badge } from '../display/Badge';
import { DropdownMenu, DropdownMenuCheckboxItem, DropdownMenuContent, DropdownMenuSeparator, DropdownMenuTrigger, DropdownMenuItem } from '../DropdownMenu';
import { Separator } from '../Separator';
import type { DataTableColumn } from './engine';

export interface FacetOption {
  value: string;
  label: string;
  icon?: ReactNode;
}

export interface FacetedFilterProps<T> {
  column: DataTableColumn<T> | undefined;
  title: string;
  options: readonly FacetOption[];
}

function chosenValues(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

/** A menu of check boxes; the column filter holds the checked values, or nothing when none is checked. */
export function FacetedFilter<T>({ column, title, options }: FacetedFilterProps<T>) {
  const { t } = useI18n();
  const mobile = useIsMobile();
  if (!column) return null;
  const chosen = chosenValues(column.getFilterValue());
  const counts = column.getFacetedUniqueValues();

  const toggle = (value: string, on: boolean) => {
    const next = on ? [...chosen.filter((v) => v !== value), value] : chosen.filter((v) => v !== value);
    column.setFilterValue(next.length > 0 ? next : undefined);
  };

  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="outline" size="sm" className="border-dashed" data-slot="faceted-filter">
          <CirclePlusIcon />
          {title}
          {chosen.length > 0 ? (
            <>
              <Separator orientation="vertical" className="mx-0.5 h-4" />
              {mobile || chosen.length > 2 ? (
                <Badge variant="secondary" base="chip">
                  {mobile ? chosen.length : `${chosen.length} ${t('dataTable.selected')}`}
                </Badge>
              ) : (
                options
                  .filter((o) => chosen.includes(o.value))
                  .map((o) => (
                    <Badge key={o.value} variant="secondary" base="chip">
                      {o.label}
                    </Badge>
                  ))
              )}
            </>
          ) : null}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent className="w-56">
        {options.map((option) => (
          <DropdownMenuCheckboxItem
            key={option.value}
            checked={chosen.includes(option.value)}
            onSelect={(event) => {
              // Several values are usually checked in a row: keep the menu open.
              event.preventDefault();
            }}
            onCheckedChange={(on) => {
              toggle(option.value, on);
            }}
          >
            {option.icon}
            <span className="flex-1">{option.label}</span>
            {counts.get(option.value) !== undefined ? (
              <span className="font-mono text-xs text-muted-foreground">{counts.get(option.value)}</span>
            ) : null}
          </DropdownMenuCheckboxItem>
        ))}
        {chosen.length > 0 ? (
          <>
            <DropdownMenuSeparator />
            <DropdownMenuItem
              className="justify-center"
              onSelect={() => {
                column.setFilterValue(undefined);
              }}
            >
              {t('common.clear')}
            </DropdownMenuItem>
          </>
        ) : null}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
