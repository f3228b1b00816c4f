import { Slot } from '@radix-ui/react-slot';
import type { ComponentProps } from 'react';
import { mergeClassNames } from '../../lib/classNames';

export const BADGE_VARIANTS = {
  default: 'border-transparent bg-primary text-primary-foreground',
  secondary: 'border-transparent bg-secondary text-secondary-foreground',
  destructive: 'border-transparent bg-destructive/10 text-destructive',
  outline: 'border-border text-foreground',
  ghost: 'border-transparent text-foreground hover:bg-muted',
  link: 'border-transparent text-primary underline-offset-4 hover:underline',
  info: 'border-sky-500/30 bg-sky-500/15 text-sky-700 dark:text-sky-400',
  warning: 'border-amber-500/30 bg-amber-500/15 text-amber-700 dark:text-amber-400',
  success: 'border-emerald-500/30 bg-emerald-500/15 text-emerald-700 dark:text-emerald-400',
  // The caller passes the colours (see SeededBadge).
  seeded: 'border',
  none: '',
} as const;

export const BADGE_BASES = {
  rounded: 'h-5 rounded-full border px-2 text-xs font-medium',
  default: 'rounded-md border px-2 py-0.5 text-xs font-medium',
  custom: 'rounded-md border px-1.5 py-[1.5px] text-xs font-medium',
  chip: 'rounded-md border px-1.5 py-[1.5px] text-xs font-medium',
  none: 'text-xs',
} as const;

export type BadgeVariant = keyof typeof BADGE_VARIANTS;
export type BadgeBase = keyof typeof BADGE_BASES;

export interface BadgeProps extends ComponentProps<'span'> {
  variant?: BadgeVariant;
  base?: BadgeBase;
  asChild?: boolean;
}

/** An inline label. */
export function Badge({ className, variant = 'default', base = 'rounded', asChild = false, ...props }: BadgeProps) {
  const Component = asChild ? Slot : 'span';
  return (
    <Component
      data-slot="badge"
      data-variant={variant}
      className={mergeClassNames(
        'inline-flex w-fit shrink-0 items-center justify-center gap-1 whitespace-nowrap [&>svg]:pointer-events-none [&>svg]:size-3',
        BADGE_BASES[base],
        BADGE_VARIANTS[variant],
        className,
      )}
      {...props}
    />
  );
}
