/**
 * The palette's open state and query live in the search store, with its hits
 * and recent picks; this name stays for the callers that only open or close it.
 */
export { useSearchStore as usePaletteStore } from '../search/store';
