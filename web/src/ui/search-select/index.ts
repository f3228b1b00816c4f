export { SearchSelect } from './SearchSelect';
export type { SearchSelectProps } from './SearchSelect';
export {
  canProposeCreate,
  isNewItem,
  LIST_MAX_HEIGHT,
  LIST_MIN_WIDTH,
  NEW_ITEM_ID,
  placeList,
  rankSuggestions,
  selectAllCount,
} from './suggestions';
export type { Placement, SuggestionItem, TrailingTone } from './suggestions';
