import type { ReactNode } from 'react';
import { mergeClassNames } from '../../lib/classNames';

export interface StatTileProps {
  label: ReactNode;
  value: ReactNode;
  icon?: ReactNode;
  /** Text before the value (a currency symbol, a sign). */
  prefix?: ReactNode;
  valueClass?: string;
  /** Classes of the icon disc (its colours). */
  accent?: string;
  className?: string;
}

/** A small tile: an icon disc, a label and a large value. */
export function StatTile({ label, value, icon, prefix, valueClass, accent, className }: StatTileProps) {
  return (
    <div data-slot="stat-tile" className={mergeClassNames('flex items-center gap-3 rounded-xl border bg-card p-3', className)}>
      {icon ? (
        <div
          data-slot="stat-tile-icon"
          className={mergeClassNames('flex size-10 shrink-0 items-center justify-center rounded-full bg-muted [&_svg]:size-5', accent)}
        >
          {icon}
        </div>
      ) : null}
      <div className="min-w-0">
        <div data-slot="stat-tile-label" className="truncate text-xs text-muted-foreground">
          {label}
        </div>
        <div data-slot="stat-tile-value" className={mergeClassNames('truncate text-xl font-semibold tabular-nums', valueClass)}>
          {prefix ? <span className="me-0.5 text-muted-foreground">{prefix}</span> : null}
          {value}
        </div>
      </div>
    </div>
  );
}
