import type { ComponentProps } from 'react';
import { mergeClassNames } from '../../lib/classNames';

export interface ProgressBarProps extends Omit<ComponentProps<'div'>, 'children'> {
  /** 0 to 100; values outside are drawn at the nearest end. */
  value: number;
}

export function ProgressBar({ value, className, ...props }: ProgressBarProps) {
  const pct = Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
  return (
    <div
      data-slot="progress"
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(pct)}
      className={mergeClassNames('w-full', className)}
      {...props}
    >
      <div data-slot="progress-track" className="h-1.5 w-full overflow-hidden rounded-full bg-muted">
        <div
          data-slot="progress-indicator"
          className="h-full rounded-full bg-primary transition-[width] duration-300"
          style={{ width: `${pct}%` }}
        />
      </div>
    </div>
  );
}
