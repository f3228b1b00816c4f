/**
 * The one text field of a setup step (the business name, the administrator's
 * name), with its message under it; typing clears the message.
 */
import type { Ref } from 'react';
import { Input, Label } from '../ui/form';

export interface NameFieldProps {
  id: string;
  label: string;
  placeholder: string;
  value: string;
  error: string;
  disabled?: boolean;
  inputRef?: Ref<HTMLInputElement>;
  onChange: (value: string) => void;
}

export function NameField({ id, label, placeholder, value, error, disabled, inputRef, onChange }: NameFieldProps) {
  const errorId = `${id}-error`;
  return (
    <>
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        ref={inputRef}
        value={value}
        placeholder={placeholder}
        aria-invalid={error ? true : undefined}
        aria-describedby={error ? errorId : undefined}
        disabled={disabled}
        onChange={(e) => {
          onChange(e.target.value);
        }}
      />
      {error && (
        <p id={errorId} className="text-sm text-rose-600 dark:text-rose-400" role="alert">
          {error}
        </p>
      )}
    </>
  );
}
