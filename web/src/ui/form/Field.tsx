import type { ComponentProps, ReactNode } from 'react';
import { mergeClassNames } from '../../lib/classNames';
import { Separator } from '../Separator';
import { Label } from './Input';

export function FieldSet({ className, ...props }: ComponentProps<'fieldset'>) {
  return <fieldset data-slot="field-set" className={mergeClassNames('flex flex-col gap-6', className)} {...props} />;
}

export function FieldLegend({ className, ...props }: ComponentProps<'legend'>) {
  return <legend data-slot="field-legend" className={mergeClassNames('mb-3 font-medium', className)} {...props} />;
}

export function FieldGroup({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div data-slot="field-group" className={mergeClassNames('group/field-group @container/field-group flex w-full flex-col gap-6', className)} {...props} />
  );
}

export type FieldOrientation = 'vertical' | 'horizontal' | 'responsive';

const ORIENTATION: Readonly<Record<FieldOrientation, string>> = {
  vertical: 'flex-col [&>*]:w-full',
  horizontal: 'flex-row items-center [&>[data-slot=field-label]]:flex-auto',
  responsive: 'flex-col [&>*]:w-full @md/field-group:flex-row @md/field-group:items-center @md/field-group:[&>*]:w-auto',
};

export interface FieldProps extends ComponentProps<'div'> {
  orientation?: FieldOrientation;
}

/** One labelled control with its description and errors; announced as a group. */
export function Field({ className, orientation = 'vertical', ...props }: FieldProps) {
  return (
    <div
      role="group"
      data-slot="field"
      data-orientation={orientation}
      className={mergeClassNames('group/field flex w-full gap-3 data-[invalid=true]:text-destructive', ORIENTATION[orientation], className)}
      {...props}
    />
  );
}

export function FieldContent({ className, ...props }: ComponentProps<'div'>) {
  return <div data-slot="field-content" className={mergeClassNames('flex flex-1 flex-col gap-1.5 leading-snug', className)} {...props} />;
}

export function FieldLabel({ className, ...props }: ComponentProps<typeof Label>) {
  return <Label data-slot="field-label" className={mergeClassNames('w-fit leading-snug', className)} {...props} />;
}

export function FieldTitle({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div data-slot="field-title" className={mergeClassNames('flex w-fit items-center gap-2 text-sm leading-snug font-medium', className)} {...props} />
  );
}

export function FieldDescription({ className, ...props }: ComponentProps<'p'>) {
  return (
    <p
      data-slot="field-description"
      className={mergeClassNames('text-sm leading-normal font-normal text-muted-foreground [&>a]:underline [&>a]:underline-offset-4', className)}
      {...props}
    />
  );
}

/** A rule between fields, with optional text in its middle. */
export function FieldSeparator({ children, className, ...props }: ComponentProps<'div'>) {
  return (
    <div data-slot="field-separator" className={mergeClassNames('relative -my-2 h-5 text-sm', className)} {...props}>
      <Separator className="absolute inset-0 top-1/2" />
      {children ? (
        <span className="relative mx-auto block w-fit bg-background px-2 text-muted-foreground" data-slot="field-separator-content">
          {children}
        </span>
      ) : null}
    </div>
  );
}

/** A validation error as react-hook-form and zod report it. */
export interface FieldErrorLike {
  message?: string | undefined;
}

/** The distinct messages, in order. */
export function uniqueErrorMessages(errors: readonly (FieldErrorLike | null | undefined)[] | undefined): string[] {
  const seen = new Set<string>();
  for (const error of errors ?? []) {
    const message = error?.message?.trim();
    if (message) seen.add(message);
  }
  return [...seen];
}

export interface FieldErrorProps extends Omit<ComponentProps<'div'>, 'children'> {
  children?: ReactNode;
  errors?: readonly (FieldErrorLike | null | undefined)[];
}

/** The given text, else the validation messages without duplicates; nothing when there is none. */
export function FieldError({ className, children, errors, ...props }: FieldErrorProps) {
  let content: ReactNode = children;
  if (content === undefined || content === null || content === false) {
    const messages = uniqueErrorMessages(errors);
    if (messages.length === 0) return null;
    content =
      messages.length === 1 ? (
        messages[0]
      ) : (
        <ul className="ms-4 flex list-disc flex-col gap-1">
          {messages.map((message) => (
            <li key={message}>{message}</li>
          ))}
        </ul>
      );
  }
  return (
    <div role="alert" data-slot="field-error" className={mergeClassNames('text-sm font-normal text-destructive', className)} {...props}>
      {content}
    </div>
  );
}
