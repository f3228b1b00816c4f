/**
 * One filter of the special reports page: a searchable picker that opens
 * on focus even when empty. Choosing sets the filter; erasing the text
 * clears it; a filter cleared from elsewhere empties the box.
 */
import type { LucideIcon } from 'lucide-react';
import { useMemo, useState } from 'react';
import { SearchSelect, type SuggestionItem } from '../../../ui/search-select';

export interface FilterPickerItem {
  id: string;
  name: string;
  meta?: string;
  phone?: string;
}

export function FilterPicker({
  label,
  icon: Icon,
  items,
  value,
  onChange,
  searchKeys,
  'data-filter': dataFilter,
}: {
  label: string;
  icon: LucideIcon;
  items: readonly FilterPickerItem[];
  value: string | null;
  onChange: (id: string | null) => void;
  searchKeys?: readonly string[];
  'data-filter': string;
}) {
  const chosen = useMemo(() => items.find((i) => i.id === (value ?? '')) ?? null, [items, value]);
  const chosenName = chosen?.name ?? '';
  const [text, setText] = useState(chosenName);
  const [shownFor, setShownFor] = useState(chosenName);
  // The box follows the chosen item's name, and empties when the filter is cleared elsewhere.
  if (shownFor !== chosenName) {
    setShownFor(chosenName);
    setText(chosenName);
  }
  const item: SuggestionItem | null = chosen ? { id: chosen.id, name: chosen.name } : null;
  return (
    <label className="flex min-w-48 flex-1 flex-col gap-1 text-xs text-muted-foreground sm:max-w-64" data-filter={dataFilter}>
      <span className="flex items-center gap-1">
        <Icon className="size-3.5" aria-hidden />
        {label}
      </span>
      <SearchSelect<FilterPickerItem>
        aria-label={label}
        rawItems={items}
        toItem={(r) => ({ id: r.id, name: r.name, ...(r.meta ? { meta: r.meta } : {}) })}
        searchKeys={searchKeys}
        value={item}
        inputValue={text}
        onInputChange={(next) => {
          setText(next);
          if (next.trim() === '' && value) onChange(null);
        }}
        onSelect={(picked) => {
          setText(picked?.name ?? '');
          onChange(picked ? picked.id : null);
        }}
        openOnEmpty
        placeholder={label}
      />
    </label>
  );
}
