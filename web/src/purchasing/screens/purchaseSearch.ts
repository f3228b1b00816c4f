/**
 * Gives the purchase store the shell's global search, so the return picker
 * finds a purchase by its number, its supplier's name or phone, or its
 * amount, as the search box does. Installed once at start-up.
 */
import { runGlobalSearch } from '../../search/runtime';
import { setPurchaseSearch } from '../store';

export function installPurchaseSearch(): void {
  setPurchaseSearch(async (text, limit) => (await runGlobalSearch(text, { kinds: ['purchase'], limit })).map((hit) => hit.id));
}
