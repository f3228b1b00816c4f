import type { ComponentProps } from 'react';
import { mergeClassNames } from '../lib/classNames';
import { nameColor, type Tone } from '../lib/colors';

export interface SeededBadgeProps extends ComponentProps<'span'> {
  seed: string;
  tone?: Tone;
}

/** A badge coloured by its seed, the same on every device: SKUs and serial numbers in lists. */
export function SeededBadge({ seed, tone = 'text', className, children, ...props }: SeededBadgeProps) {
  return (
    <span
      data-slot="badge"
      className={mergeClassNames(
        'inline-flex w-fit shrink-0 items-center rounded-md border border-transparent px-1.5 py-0.5 font-mono text-xs font-medium whitespace-nowrap',
        nameColor(seed, tone),
        className,
      )}
      {...props}
    >
      {children ?? seed}
    </span>
  );
}
