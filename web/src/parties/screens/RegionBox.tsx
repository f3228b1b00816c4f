/**
 * The region field of the party forms: a box over the regions, searchable
 * by name, that may name a new one (created when the form is saved).
 * Leaving it with a typed name that equals a region's, ignoring case,
 * picks that region.
 */
import { useMemo } from 'react';
import { useI18n } from '../../i18n';
import { SearchSelect, type SuggestionItem } from '../../ui/search-select';
import type { Region } from '../regions';

export interface RegionChoice {
  /** The chosen region, a new one to create (`isNewItem`), or none. */
  item: SuggestionItem | null;
  text: string;
}

export const NO_REGION: RegionChoice = { item: null, text: '' };

const folded = (text: string) => text.trim().toLocaleLowerCase();

export function regionChoiceOf(regions: readonly Region[], regionId: string | null | undefined): RegionChoice {
  const region = regionId ? regions.find((r) => r.id === regionId) : undefined;
  return region ? { item: { id: region.id, name: region.name }, text: region.name } : NO_REGION;
}

/** The existing region a typed name means, if any. */
export function regionNamed(regions: readonly Region[], text: string): Region | undefined {
  const wanted = folded(text);
  return wanted ? regions.find((r) => folded(r.name) === wanted) : undefined;
}

export function RegionBox({
  id,
  regions,
  value,
  onChange,
}: {
  id?: string;
  regions: readonly Region[];
  value: RegionChoice;
  onChange: (choice: RegionChoice) => void;
}) {
  const { t } = useI18n();
  const items = useMemo(() => regions.map((r) => ({ id: r.id, name: r.name })), [regions]);
  return (
    <SearchSelect
      id={id}
      items={items}
      value={value.item}
      inputValue={value.text}
      onInputChange={(text) => {
        onChange({ item: value.item?.name === text ? value.item : null, text });
      }}
      onSelect={(item) => {
        onChange({ item, text: item?.name ?? '' });
      }}
      creatable
      createHint={t('customers.newRegionHint')}
      openOnEmpty
      placeholder={t('customers.regionPlaceholder')}
      onBlur={() => {
        if (value.item) return;
        const match = regionNamed(regions, value.text);
        if (match) onChange({ item: { id: match.id, name: match.name }, text: match.name });
      }}
    />
  );
}
