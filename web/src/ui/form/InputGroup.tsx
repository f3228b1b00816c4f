import type { ComponentProps, MouseEvent } from 'react';
import { mergeClassNames } from '../../lib/classNames';
import { Button } from '../Button';
import { Input } from './Input';

/** An input with addons (a currency symbol, an icon, a button) drawn as one box. */
export function InputGroup({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div
      data-slot="input-group"
      role="group"
      className={mergeClassNames(
        'group/input-group relative flex w-full min-w-0 items-center rounded-md border border-input shadow-xs transition-[color,box-shadow] outline-none',
        'has-[>[data-align=block-start]]:h-auto has-[>[data-align=block-start]]:flex-col has-[>[data-align=block-end]]:h-auto has-[>[data-align=block-end]]:flex-col',
        'has-[[data-slot=input-group-control]:focus-visible]:border-ring has-[[data-slot=input-group-control]:focus-visible]:ring-[3px] has-[[data-slot=input-group-control]:focus-visible]:ring-ring/50',
        'has-[[data-slot][aria-invalid=true]]:border-destructive has-[[data-slot][aria-invalid=true]]:ring-destructive/20',
        'h-9 has-[textarea]:h-auto',
        className,
      )}
      {...props}
    />
  );
}

export type InputGroupAlign = 'inline-start' | 'inline-end' | 'block-start' | 'block-end';

const ALIGN: Readonly<Record<InputGroupAlign, string>> = {
  'inline-start': 'order-first ps-3',
  'inline-end': 'order-last pe-3',
  'block-start': 'order-first w-full justify-start px-3 pt-3',
  'block-end': 'order-last w-full justify-start px-3 pb-3',
};

export interface InputGroupAddonProps extends ComponentProps<'div'> {
  align?: InputGroupAlign;
}

/** A click on the addon (not on one of its buttons) puts the cursor into the group's input. */
export function InputGroupAddon({ className, align = 'inline-start', onClick, ...props }: InputGroupAddonProps) {
  const focusInput = (event: MouseEvent<HTMLDivElement>) => {
    onClick?.(event);
    if (event.defaultPrevented) return;
    if (event.target instanceof Element && event.target.closest('button')) return;
    event.currentTarget.parentElement?.querySelector<HTMLElement>('input, textarea')?.focus();
  };
  return (
    <div
      role="group"
      data-slot="input-group-addon"
      data-align={align}
      className={mergeClassNames(
        'flex h-auto cursor-text items-center justify-center gap-2 py-1.5 text-sm font-medium text-muted-foreground select-none [&>svg:not([class*=size-])]:size-4',
        ALIGN[align],
        className,
      )}
      onClick={focusInput}
      {...props}
    />
  );
}

export type InputGroupButtonSize = 'xs' | 'sm' | 'icon-xs' | 'icon-sm';

export interface InputGroupButtonProps extends Omit<ComponentProps<typeof Button>, 'size'> {
  size?: InputGroupButtonSize;
}

const BUTTON_SIZE: Readonly<Record<InputGroupButtonSize, string>> = {
  xs: 'h-6 gap-1 px-2 text-xs',
  sm: 'h-8 gap-1.5 px-2.5',
  'icon-xs': 'size-6 p-0',
  'icon-sm': 'size-8 p-0',
};

export function InputGroupButton({ className, variant = 'ghost', size = 'xs', type = 'button', ...props }: InputGroupButtonProps) {
  return (
    <Button
      data-size={size}
      type={type}
      variant={variant}
      size={size === 'icon-xs' ? 'icon-xs' : size === 'icon-sm' ? 'icon-sm' : size}
      className={mergeClassNames('shadow-none', BUTTON_SIZE[size], className)}
      {...props}
    />
  );
}

export function InputGroupText({ className, ...props }: ComponentProps<'span'>) {
  return (
    <span
      data-slot="input-group-text"
      className={mergeClassNames('flex items-center gap-2 text-sm text-muted-foreground [&_svg]:pointer-events-none', className)}
      {...props}
    />
  );
}

export function InputGroupInput({ className, ...props }: ComponentProps<typeof Input>) {
  return (
    <Input
      data-slot="input-group-control"
      className={mergeClassNames('flex-1 rounded-none border-0 bg-transparent shadow-none focus-visible:ring-0', className)}
      {...props}
    />
  );
}
