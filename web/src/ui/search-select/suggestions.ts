/**
 * What a search select lists for a typed text, and the numbers that place
 * its list. Kept apart from the component so the rules read on their own.
 */
import type { ReactNode } from 'react';
import { MATCH_FLOOR, prepareQuery, scoreFields, type WeightedValue } from '../match/textMatch';

export type TrailingTone = 'neutral' | 'danger' | 'success';

export interface SuggestionItem {
  id: string;
  name: string;
  /** Secondary text. */
  meta?: string;
  /** Shown instead of the name. */
  label?: string;
  icon?: ReactNode;
  /** Text at the end of the row. */
  trailing?: string;
  trailingTone?: TrailingTone;
}

/** The id of an item proposed for creation that is only created when the form is saved. */
export const NEW_ITEM_ID = '__new__';

export function isNewItem(item: SuggestionItem | null | undefined): boolean {
  return item?.id === NEW_ITEM_ID;
}

export const LIST_MAX_HEIGHT = 216;
export const ROW_HEIGHT = 36;
export const ROW_HEIGHT_TWO_LINES = 50;
export const LIST_MIN_WIDTH = 260;
export const SELECT_ALL_LIMIT = 200;
const EDGE = 8;

interface Scored<T> {
  entry: T;
  score: number;
}

/**
 * Entries matching the text, best first; an empty text lists every entry in
 * its own order. Each entry is scored over its extra fields, then the item's
 * name, meta and label.
 */
export function rankSuggestions<T>(
  entries: readonly T[],
  text: string,
  itemOf: (entry: T) => SuggestionItem,
  extraFields: (entry: T) => readonly unknown[] = () => [],
): SuggestionItem[] {
  const query = prepareQuery(text);
  if (text.trim() === '') return entries.map(itemOf);
  // Names written in Urdu or Arabic script have no Latin compact form: they are found by the text itself.
  if (query.empty) return rankByScript(entries, text, itemOf, extraFields);
  const scored: Scored<SuggestionItem>[] = [];
  for (const entry of entries) {
    const item = itemOf(entry);
    const values: WeightedValue[] = [
      ...extraFields(entry).map((value) => ({ value })),
      { value: item.name },
      { value: item.meta },
      { value: item.label },
    ];
    const score = scoreFields(values, query);
    if (score >= MATCH_FLOOR) scored.push({ entry: item, score });
  }
  return scored.sort((a, b) => b.score - a.score).map((s) => s.entry);
}

/** Lower case, diacritics and Arabic vowel marks (harakat, tatweel) removed, blanks joined. */
function scriptKey(value: unknown): string {
  if (typeof value !== 'string' && typeof value !== 'number') return '';
  return String(value)
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f\u064b-\u065f\u0670\u0640]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

/** Entries whose fields hold the typed text: a field starting with it first, then one word starting with it, then anywhere. */
function rankByScript<T>(
  entries: readonly T[],
  text: string,
  itemOf: (entry: T) => SuggestionItem,
  extraFields: (entry: T) => readonly unknown[],
): SuggestionItem[] {
  const wanted = scriptKey(text);
  const scored: Scored<SuggestionItem>[] = [];
  for (const entry of entries) {
    const item = itemOf(entry);
    let best = 0;
    for (const value of [...extraFields(entry), item.name, item.meta, item.label]) {
      const key = scriptKey(value);
      const at = key.indexOf(wanted);
      if (at < 0) continue;
      best = Math.max(best, key === wanted ? 3 : at === 0 ? 2 : key.charAt(at - 1) === ' ' ? 1.5 : 1);
    }
    if (best > 0) scored.push({ entry: item, score: best });
  }
  return scored.sort((a, b) => b.score - a.score).map((s) => s.entry);
}

/** Whether a create proposal is offered: a non-blank text that no item of the whole source is named. */
export function canProposeCreate(text: string, source: readonly SuggestionItem[]): boolean {
  const wanted = text.trim().toLowerCase();
  if (!wanted) return false;
  return !source.some((item) => item.name.trim().toLowerCase() === wanted);
}

/** "Select all" is offered for more than one and at most 200 listed items; it adds the unchosen ones. */
export function selectAllCount(listed: readonly SuggestionItem[], chosen: readonly SuggestionItem[]): number | undefined {
  if (listed.length <= 1 || listed.length > SELECT_ALL_LIMIT) return undefined;
  const ids = new Set(chosen.map((c) => c.id));
  return listed.filter((item) => !ids.has(item.id)).length;
}

export interface PlacementInput {
  box: { left: number; right: number; top: number; bottom: number; width: number };
  viewport: { width: number; height: number };
  rtl: boolean;
  hasCreate: boolean;
  multiple: boolean;
  hasValues: boolean;
  wideList: boolean;
}

export interface Placement {
  above: boolean;
  /** Which edge of the box the list is aligned to. */
  align: 'left' | 'right';
  width: number;
}

/**
 * Below the box unless the room below is short of the list and the room
 * above is larger; aligned to the box's left edge in left-to-right pages and
 * its right edge in right-to-left ones, unless only the other side fits.
 */
export function placeList({ box, viewport, rtl, hasCreate, multiple, hasValues, wideList }: PlacementInput): Placement {
  const needed = LIST_MAX_HEIGHT + (hasCreate ? 56 : 12) + (multiple ? 44 : 0) + (multiple && hasValues ? 72 : 0);
  const below = viewport.height - box.bottom;
  const aboveRoom = box.top;
  const above = below < needed && aboveRoom > below;
  const width = Math.max(LIST_MIN_WIDTH, box.width * (wideList ? 2 : 1));
  const leftFits = box.left + width <= viewport.width - EDGE;
  const rightFits = box.right - width >= EDGE;
  let align: 'left' | 'right';
  if (rtl) align = rightFits || !leftFits ? 'right' : 'left';
  else align = !leftFits && rightFits ? 'right' : 'left';
  return { above, align, width };
}
