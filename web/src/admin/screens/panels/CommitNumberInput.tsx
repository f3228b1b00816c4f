/**
 * A number box that keeps its own text while typing and commits when it is
 * left: unparsable text counts as 0, then `commit` fixes the range.
 */
import { useState } from 'react';
import { Input } from '../../../ui/form';
import { parseBoxNumber } from '../../featureNumbers';

export interface CommitNumberInputProps {
  label: string;
  value: number;
  commit: (typed: number) => number;
  onCommit: (value: number) => void;
  step?: number;
  min?: number;
  max?: number;
}

export function CommitNumberInput({ label, value, commit, onCommit, step, min, max }: CommitNumberInputProps) {
  const [text, setText] = useState<string | null>(null);
  return (
    <Input
      aria-label={label}
      inputMode="decimal"
      type="number"
      step={step}
      min={min}
      max={max}
      className="w-28"
      value={text ?? String(value)}
      onChange={(e) => { setText(e.target.value); }}
      onBlur={() => {
        if (text === null) return;
        const next = commit(parseBoxNumber(text));
        setText(null);
        if (next !== value) onCommit(next);
      }}
    />
  );
}
