import type { ComponentProps } from 'react';
import { mergeClassNames } from '../../lib/classNames';

/** A pulsing block standing in for content that is loading. */
export function Skeleton({ className, ...props }: ComponentProps<'div'>) {
  return <div data-slot="skeleton" aria-hidden className={mergeClassNames('animate-pulse rounded-md bg-muted', className)} {...props} />;
}
