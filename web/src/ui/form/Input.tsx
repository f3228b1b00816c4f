import * as LabelPrimitive from '@radix-ui/react-label';
import type { ComponentProps, WheelEvent } from 'react';
import { mergeClassNames } from '../../lib/classNames';

export const INPUT_CLASSES =
  'h-9 w-full min-w-0 rounded-md border border-input bg-transparent px-3 py-1 text-base shadow-xs outline-none transition-[color,box-shadow] selection:bg-primary selection:text-primary-foreground placeholder:text-muted-foreground file:inline-flex file:h-7 file:border-0 file:bg-transparent file:text-sm file:font-medium disabled:pointer-events-none disabled:cursor-not-allowed disabled:opacity-50 md:text-sm focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 aria-invalid:border-destructive aria-invalid:ring-destructive/20';

/**
 * A text input with autocomplete off. A number input lets go of the focus as
 * soon as the wheel turns over it, so scrolling a form never changes a number.
 */
export function Input({ className, type, onWheel, autoComplete = 'off', ...props }: ComponentProps<'input'>) {
  const blurNumberOnWheel = (event: WheelEvent<HTMLInputElement>) => {
    onWheel?.(event);
    if (type === 'number' && event.currentTarget === document.activeElement) event.currentTarget.blur();
  };
  return (
    <input
      data-slot="input"
      type={type}
      autoComplete={autoComplete}
      className={mergeClassNames(INPUT_CLASSES, className)}
      onWheel={blurNumberOnWheel}
      {...props}
    />
  );
}

export function Textarea({ className, autoComplete = 'off', ...props }: ComponentProps<'textarea'>) {
  return (
    <textarea
      data-slot="textarea"
      autoComplete={autoComplete}
      className={mergeClassNames(
        'flex field-sizing-content min-h-16 w-full rounded-md border border-input bg-transparent px-3 py-2 text-base shadow-xs outline-none transition-[color,box-shadow] placeholder:text-muted-foreground disabled:cursor-not-allowed disabled:opacity-50 md:text-sm focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 aria-invalid:border-destructive aria-invalid:ring-destructive/20',
        className,
      )}
      {...props}
    />
  );
}

export function Label({ className, ...props }: ComponentProps<typeof LabelPrimitive.Root>) {
  return (
    <LabelPrimitive.Root
      data-slot="label"
      className={mergeClassNames(
        'flex items-center gap-2 text-sm leading-none font-medium select-none group-data-[disabled=true]:pointer-events-none group-data-[disabled=true]:opacity-50 peer-disabled:cursor-not-allowed peer-disabled:opacity-50',
        className,
      )}
      {...props}
    />
  );
}
