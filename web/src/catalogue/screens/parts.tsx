/** Small pieces the catalogue's editors share: a labelled field with its error, a switch row, an error text of a failure. */
import type { ReactNode } from 'react';
import { Label, Switch } from '../../ui/form';

export function FormField({
  label,
  htmlFor,
  error,
  hint,
  children,
  className,
  field,
}: {
  label: ReactNode;
  htmlFor?: string;
  error?: string | null;
  hint?: ReactNode;
  children: ReactNode;
  className?: string;
  /** Names the field for the error line, so a reader can tell which field it belongs to. */
  field?: string;
}) {
  return (
    <div className={className ? `grid content-start gap-1.5 ${className}` : 'grid content-start gap-1.5'}>
      <Label htmlFor={htmlFor}>{label}</Label>
      {children}
      {hint && !error ? <p className="text-xs text-muted-foreground">{hint}</p> : null}
      {error ? (
        <p role="alert" className="text-xs text-destructive" data-error-for={field}>
          {error}
        </p>
      ) : null}
    </div>
  );
}

export function SwitchRow({
  label,
  description,
  checked,
  onChange,
  disabled,
  name,
}: {
  label: ReactNode;
  description?: ReactNode;
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  name: string;
}) {
  return (
    <label className="flex items-start justify-between gap-3 rounded-md border p-3 text-sm has-disabled:opacity-60" data-switch={name}>
      <span className="grid gap-0.5">
        <span className="font-medium">{label}</span>
        {description ? <span className="text-xs text-muted-foreground">{description}</span> : null}
      </span>
      <Switch checked={checked} onCheckedChange={onChange} disabled={disabled} aria-label={typeof label === 'string' ? label : name} />
    </label>
  );
}

/** The message of a failure, or the fallback when it has none. */
export function failureText(err: unknown, fallback: string): string {
  return err instanceof Error && err.message ? err.message : fallback;
}
