/**
 * Two boxes of an invoice line: the product search (with the camera beside
 * it on a phone) and a money box showing a computed Net or Total.
 */
import { useState } from 'react';
import { CameraScanButton } from '../../../catalogue/CameraScan';
import { Input } from '../../../ui/form';
import { SearchSelect, type SuggestionItem } from '../../../ui/search-select';
import { typedCents, type EditorRow } from '../../editorLines';

/** A money box showing a computed amount; what the user types is committed when the box is left. */
export function TypedMoney({ label, cents, onCommit, wide = false }: { label: string; cents: number; onCommit: (cents: number) => void; wide?: boolean }) {
  const [text, setText] = useState<string | null>(null);
  return (
    <Input
      aria-label={label}
      inputMode="decimal"
      dir="ltr"
      className={wide ? 'w-full text-end' : 'w-24 text-end'}
      value={text ?? String(cents / 100)}
      onFocus={() => { setText(String(cents / 100)); }}
      onChange={(e) => { setText(e.target.value); }}
      onBlur={() => {
        if (text !== null && text !== String(cents / 100)) onCommit(typedCents(text));
        setText(null);
      }}
    />
  );
}

export function ProductBox({
  row,
  cell,
  label,
  search,
  onText,
  onPick,
  error,
  inDialog,
  onCameraScan,
  cameraTitle = '',
  placeholder,
}: {
  row: EditorRow;
  cell: string;
  label: string;
  search: (text: string) => Promise<SuggestionItem[]>;
  onText: (text: string) => void;
  onPick: (item: SuggestionItem) => void;
  error?: string;
  inDialog: boolean;
  onCameraScan?: (code: string) => void;
  cameraTitle?: string;
  placeholder: string;
}) {
  return (
    <div data-cell={cell}>
      <div className="flex items-start gap-1">
      <div className="min-w-0 flex-1">
      <SearchSelect
        aria-label={label}
        placeholder={placeholder}
        inputValue={row.product_name}
        onInputChange={onText}
        searchFn={search}
        debounceMs={0}
        value={row.variant_id ? { id: row.variant_id, name: row.product_name } : null}
        onSelect={(item) => { if (item) onPick(item); }}
        onAfterSelect={() => undefined}
        portalDropdown={!inDialog}
        wideList
        error={Boolean(error)}
      />
      </div>
      {onCameraScan ? <CameraScanButton variant="outline" size="icon" title={cameraTitle} onScan={(code) => { onCameraScan(code.trim()); }} /> : null}
      </div>
      {error ? <p className="text-xs text-destructive">{error}</p> : null}
    </div>
  );
}
