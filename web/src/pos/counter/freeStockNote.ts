/**
 * The cart's last refusal of free goods the stock could not hold: which
 * item, and its stock. The counter sets it when it takes back the change
 * that earned them; the item's line shows it until the cart next changes.
 */
import { create } from 'zustand';
import type { FreeOverStock } from '../sale/cart';

export const useFreeStockNoteStore = create<{ note: FreeOverStock | null }>()(() => ({ note: null }));
