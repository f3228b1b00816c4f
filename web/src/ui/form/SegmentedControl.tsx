import type { ReactNode } from 'react';
import { mergeClassNames } from '../../lib/classNames';

export interface SegmentedOption<V extends string> {
  value: V;
  label?: ReactNode;
  /** Tooltip; also the button's name when it has no label. */
  title?: string;
  icon?: ReactNode;
}

export interface SegmentedControlProps<V extends string> {
  options: readonly SegmentedOption<V>[];
  value: V;
  onChange: (value: V) => void;
  className?: string;
  disabled?: boolean;
}

/** A row of buttons, the chosen one pressed. */
export function SegmentedControl<V extends string>({ options, value, onChange, className, disabled }: SegmentedControlProps<V>) {
  return (
    <div data-slot="segmented-control" role="group" className={mergeClassNames('inline-flex items-center gap-0.5 rounded-full bg-muted p-0.5', className)}>
      {options.map((option) => {
        const pressed = option.value === value;
        const hasLabel = option.label !== undefined && option.label !== null && option.label !== '';
        return (
          <button
            key={option.value}
            type="button"
            data-slot="segmented-control-item"
            aria-pressed={pressed}
            aria-label={hasLabel ? undefined : option.title}
            title={option.title}
            disabled={disabled}
            className={mergeClassNames(
              'inline-flex h-7 items-center justify-center gap-1.5 rounded-full px-3 text-sm font-medium text-muted-foreground transition-colors outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:opacity-50 [&_svg]:size-4',
              !hasLabel && 'w-7 px-0',
              pressed && 'bg-background text-foreground shadow-sm',
            )}
            onClick={() => {
              if (!pressed) onChange(option.value);
            }}
          >
            {option.icon}
            {hasLabel ? option.label : null}
          </button>
        );
      })}
    </div>
  );
}
