/** Small pieces the catalogue's editors share: a labelled field with its error, a switch row, the base-unit choice, an error text of a failure. */
import type { ReactNode } from 'react';
import { useI18n } from '../../i18n';
import { Label, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Switch } from '../../ui/form';
import { unitLabel, UNITS_OF_MEASURE } from '../units';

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

/** The base unit of an item: pieces first, then every unit of measure with its description. */
export function BaseUnitSelect({ id, value, onChange, disabled }: { id: string; value: string; onChange: (unit: string) => void; disabled?: boolean }) {
  const { t } = useI18n();
  return (
    <Select value={value} onValueChange={onChange} disabled={disabled}>
      <SelectTrigger id={id} aria-label={t('products.variant.baseUnit')}>
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        <SelectItem value="pcs">{unitLabel('pcs')}</SelectItem>
        {UNITS_OF_MEASURE.filter((u) => u.value !== 'pcs').map((u) => (
          <SelectItem key={u.value} value={u.value}>
            {u.label} · {t(u.description)}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

/** The message of a failure, or the fallback when it has none. */
export function failureText(err: unknown, fallback: string): string {
  return err instanceof Error && err.message ? err.message : fallback;
}
